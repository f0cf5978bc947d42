#include "model/wire.h"

#include "model/codes.h"

namespace kox::sim {

uint8_t mode_bits(Mode mode) {
    switch (mode) {
    case Mode::Continuous:
        return CtrlContinuous;
    case Mode::Repeat:
        return CtrlRepeat;
    case Mode::Normal:
        break;
    }
    return 0;
}

Mode HostFrame::mode() const {
    // 01 repeat, 10 continuous; 00 and 11 are plain commands.
    switch (control & 0x03) {
    case CtrlRepeat:
        return Mode::Repeat;
    case CtrlContinuous:
        return Mode::Continuous;
    default:
        return Mode::Normal;
    }
}

bool HostFrame::is_break() const {
    return code == BreakCode;
}

std::vector<uint8_t> encode_host_frame(Mode mode, uint16_t code, std::span<const uint8_t> params) {
    std::vector<uint8_t> out;
    out.reserve(5 + params.size());
    out.push_back(uint8_t(CtrlFrame | CtrlLongLength | mode_bits(mode)));
    out.push_back(uint8_t(code >> 8));
    out.push_back(uint8_t(code));
    out.push_back(uint8_t(params.size()));
    out.push_back(uint8_t(params.size() >> 8));
    out.insert(out.end(), params.begin(), params.end());
    return out;
}

std::vector<uint8_t> encode_break() {
    return encode_host_frame(Mode::Normal, BreakCode, {});
}

std::vector<uint8_t> encode_reader_frame(uint16_t code, uint8_t bits, bool with_status,
                                         uint8_t status, std::span<const uint8_t> payload) {
    // The status byte can tip the length into the long form: a 255-byte payload with status gives
    // 256, written as 00 01 after the code.
    size_t length = payload.size() + (with_status ? 1 : 0);
    bool long_length = length > 0xFF;
    std::vector<uint8_t> out;
    out.reserve(5 + length);
    out.push_back(uint8_t(CtrlFrame | (bits & 0x03) | (long_length ? CtrlLongLength : 0) |
                          (with_status ? CtrlStatus : 0)));
    out.push_back(uint8_t(code >> 8));
    out.push_back(uint8_t(code));
    out.push_back(uint8_t(length));
    if (long_length) out.push_back(uint8_t(length >> 8));
    if (with_status) out.push_back(status);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<ReaderFrame> decode_reader_frame(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    ReaderFrame f;
    f.control = bytes[0];
    // Bits 6 and 7 pass here, unlike in the host parser; bit 7 announces the status byte.
    if (!(f.control & CtrlFrame) || (f.control & 0x30)) return std::nullopt;
    size_t header = (f.control & CtrlLongLength) ? 5 : 4;
    if (bytes.size() < header) return std::nullopt;
    f.code = uint16_t(bytes[1] << 8 | bytes[2]);
    size_t length = bytes[3];
    if (header == 5) length |= size_t(bytes[4]) << 8;
    // Surplus bytes refuse the frame just as missing ones do, so a caller must cut the stream into
    // frames first.
    if (bytes.size() != header + length) return std::nullopt;
    auto body = bytes.subspan(header);
    if (f.control & CtrlStatus) {
        if (body.empty()) return std::nullopt;
        f.status = body[0];
        body = body.subspan(1);
    }
    f.payload.assign(body.begin(), body.end());
    return f;
}

void HostFrameParser::push(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<HostFrame> HostFrameParser::next() {
    for (;;) {
        if (buffer_.empty()) return std::nullopt;
        uint8_t control = buffer_[0];
        if (!(control & CtrlFrame) || (control & 0xF0)) {
            buffer_.erase(buffer_.begin());
            ++skipped_;
            continue;
        }
        size_t header = (control & CtrlLongLength) ? 5 : 4;
        // Nothing is removed until the whole frame is there, so the next call reads the same
        // header again. After 0C 00 04 02 00 the header takes 5 bytes and the length is 2, so the
        // parser waits for 7.
        if (buffer_.size() < header) return std::nullopt;
        size_t length = buffer_[3];
        if (header == 5) length |= size_t(buffer_[4]) << 8;
        if (buffer_.size() < header + length) return std::nullopt;
        HostFrame f;
        f.control = control;
        f.code = uint16_t(buffer_[1] << 8 | buffer_[2]);
        f.params.assign(buffer_.begin() + long(header), buffer_.begin() + long(header + length));
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(header + length));
        return f;
    }
}

} // namespace kox::sim
