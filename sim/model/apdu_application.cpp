/*
 * Runs command APDUs against the files of a simulated card. process() parses the bytes, and a
 * SELECT by AID decides whether this object or one of its further applications takes the commands
 * that follow; the rest go by instruction byte to one handler each. The selection, the current
 * file and the PIN state last between calls, so SELECT has to come before file access or VERIFY.
 * Reading and updating share target_file(), which turns P1 and P2 into a file and an offset.
 */
#include "model/apdu_application.h"

#include <algorithm>
#include <cstring>

namespace kox::sim {
namespace {

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kNotFound = 0x6A82;
constexpr uint16_t kSecurity = 0x6982;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kWrongPin = 0x6300;
constexpr uint16_t kNoCurrentFile = 0x6986;
constexpr uint16_t kWrongOffset = 0x6B00;
constexpr uint16_t kWrongP1P2 = 0x6A86;
constexpr uint16_t kUnknownIns = 0x6D00;
constexpr uint16_t kUnknownCla = 0x6E00;

std::vector<uint8_t> status(uint16_t sw, std::vector<uint8_t> data = {}) {
    data.push_back(uint8_t(sw >> 8));
    data.push_back(uint8_t(sw));
    return data;
}

} // namespace

// A short command APDU split into its parts; `ok` is false for a length
// that fits none of the four cases.
struct ApduApplication::Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::span<const uint8_t> data;
    std::optional<size_t> le; // 0 on the wire means 256
    bool ok = false;

    // After the header, 02 01 02 gives two data bytes and no Le, while 02 01 02 00 gives the same
    // data and Le 256. A longer body starting with 00, or one with more than one byte after the
    // data, leaves `ok` false. `data` is a view into the caller's bytes.
    explicit Apdu(std::span<const uint8_t> b) {
        if (b.size() < 4) return;
        cla = b[0], ins = b[1], p1 = b[2], p2 = b[3];
        auto body = b.subspan(4);
        if (body.empty()) {
            ok = true;
        } else if (body.size() == 1) {
            le = body[0] ? body[0] : 256;
            ok = true;
        } else if (body[0] != 0 && body.size() >= size_t(1) + body[0]) {
            data = body.subspan(1, body[0]);
            size_t rest = body.size() - 1 - body[0];
            if (rest == 1) le = body[1 + body[0]] ? body[1 + body[0]] : 256;
            ok = rest <= 1;
        }
    }
};

ApduApplication ApduApplication::demo() {
    ApduApplication app;
    app.aid = {0xF0, 0x4B, 0x4F, 0x58, 0x01};
    ApduFile text{0x0101, 1, std::vector<uint8_t>(64, 0), true};
    const char *greeting = "KOX demo file";
    std::memcpy(text.data.data(), greeting, std::strlen(greeting));
    app.files.push_back(std::move(text));
    app.files.push_back(ApduFile{0x0102, 2, std::vector<uint8_t>(16, 0), false});
    app.pin = {'1', '2', '3', '4'};
    return app;
}

void ApduApplication::add_application(ApduApplication other) {
    others_.push_back(std::move(other));
}

void ApduApplication::reset() {
    for (auto &other : others_) other.reset();
    active_other_.reset();
    selected_ = false;
    current_.reset();
    pin_open_ = false;
}

std::vector<uint8_t> ApduApplication::process(std::span<const uint8_t> bytes) {
    Apdu a(bytes);
    if (a.ok && a.cla == 0x00 && a.ins == 0xA4 && a.p1 == 0x04) {
        for (size_t i = 0; i < others_.size(); ++i)
            if (std::ranges::equal(a.data, others_[i].aid)) {
                // reset() also clears active_other_, so the index must be set after it. The chosen
                // application then processes the same SELECT itself to record its own selection.
                reset();
                active_other_ = i;
                return others_[i].process(bytes);
            }
        // An AID that none of them has brings control back here, even when select() then refuses
        // it.
        active_other_.reset();
    }
    if (active_other_) return others_[*active_other_].process(bytes);
    if (!a.ok) return status(kWrongLength);
    // The two low class bits are ignored here, while the routing above wants class 00 exactly.
    if ((a.cla & 0xFC) != 0x00) return status(kUnknownCla);
    switch (a.ins) {
    case 0xA4:
        return select(a);
    case 0xB0:
        return read_binary(a);
    case 0xD6:
        return update_binary(a);
    case 0x84:
        return get_challenge(a);
    case 0x20:
        return verify(a);
    default:
        return status(kUnknownIns);
    }
}

std::vector<uint8_t> ApduApplication::select(const Apdu &a) {
    if (a.p1 == 0x04) {
        if (a.data.empty()) return status(kWrongLength);
        bool match = std::ranges::equal(a.data, aid);
        if (!match) return status(kNotFound);
        // Reached only on a match, so a refused AID keeps the current file and PIN state;
        // selecting the same AID again clears both.
        reset();
        selected_ = true;
        return status(kOk);
    }
    if (a.p1 != 0x00 && a.p1 != 0x02) return status(kWrongP1P2);
    if (a.data.size() != 2) return status(kWrongLength);
    if (!selected_) return status(kNotFound);
    uint16_t fid = uint16_t(a.data[0] << 8 | a.data[1]);
    auto it = std::ranges::find(files, fid, &ApduFile::fid);
    if (it == files.end()) return status(kNotFound);
    current_ = size_t(it - files.begin());
    return status(kOk);
}

ApduFile *ApduApplication::target_file(const Apdu &a, uint16_t &offset, uint16_t &sw) {
    if (!selected_) {
        sw = kNoCurrentFile;
        return nullptr;
    }
    if (a.p1 & 0x80) {
        if (a.p1 & 0x60) {
            sw = kWrongP1P2;
            return nullptr;
        }
        uint8_t sfi = a.p1 & 0x1F;
        auto it = std::ranges::find(files, sfi, &ApduFile::sfi);
        // Files without a short id carry 0, so P1 80 could find one of them if 0 were not refused.
        if (sfi == 0 || it == files.end()) {
            sw = kNotFound;
            return nullptr;
        }
        // The file stays current for later commands with a plain offset, even if the caller then
        // refuses this one.
        current_ = size_t(it - files.begin());
        offset = a.p2;
        return &*it;
    }
    if (!current_) {
        sw = kNoCurrentFile;
        return nullptr;
    }
    offset = uint16_t(a.p1 << 8 | a.p2);
    return &files[*current_];
}

std::vector<uint8_t> ApduApplication::read_binary(const Apdu &a) {
    if (!a.le || !a.data.empty()) return status(kWrongLength);
    uint16_t offset = 0, sw = kOk;
    ApduFile *file = target_file(a, offset, sw);
    if (!file) return status(sw);
    // An offset equal to the size passes and reads nothing. Le is an upper limit: 256 at offset 60
    // of a 64-byte file returns 4 bytes with 9000.
    if (offset > file->data.size()) return status(kWrongOffset);
    size_t n = std::min(*a.le, file->data.size() - offset);
    auto from = file->data.begin() + offset;
    return status(kOk, std::vector<uint8_t>(from, from + long(n)));
}

std::vector<uint8_t> ApduApplication::update_binary(const Apdu &a) {
    if (a.data.empty() || a.le) return status(kWrongLength);
    uint16_t offset = 0, sw = kOk;
    ApduFile *file = target_file(a, offset, sw);
    if (!file) return status(sw);
    if (file->write_needs_pin && !pin_open_) return status(kSecurity);
    // A write has to fit whole; the sum is taken in size_t so that it cannot wrap at 16 bits.
    if (size_t(offset) + a.data.size() > file->data.size()) return status(kWrongOffset);
    std::ranges::copy(a.data, file->data.begin() + offset);
    return status(kOk);
}

std::vector<uint8_t> ApduApplication::get_challenge(const Apdu &a) {
    if (!a.le || !a.data.empty()) return status(kWrongLength);
    if (a.p1 || a.p2) return status(kWrongP1P2);
    std::vector<uint8_t> out(*a.le);
    for (auto &b : out) b = uint8_t(random_());
    return status(kOk, std::move(out));
}

std::vector<uint8_t> ApduApplication::verify(const Apdu &a) {
    if (a.data.empty() || a.le) return status(kWrongLength);
    if (!selected_) return status(kNoCurrentFile);
    // A wrong PIN also closes the access an earlier right one opened.
    pin_open_ = std::ranges::equal(a.data, pin);
    return status(pin_open_ ? kOk : kWrongPin);
}

} // namespace kox::sim
