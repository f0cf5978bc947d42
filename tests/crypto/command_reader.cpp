/*
 * Plays the bottom layer of a protocol stack: a command frame sent down is recorded and answered
 * at once, by the simulated secure session or by the replaceable runner, and the answer waits in
 * the CommandReader until the stack receives it. The layer object holds only a pointer back to
 * that reader, so all state lives there. Send stores answer and code and raises a flag that
 * receive lowers again, so one send gives at most one answer.
 */
#include "command_reader.h"

#include "core/protocol.h"

#include <string>

namespace kox_test {
namespace {

struct ReaderLayer {
    kox_protocol proto;
    CommandReader *reader;
};

CommandReader *reader_of(kox_protocol *p) {
    return kox::layer_of<ReaderLayer>(p)->reader;
}

kox::sim::Response plain_command(uint16_t code, std::span<const uint8_t> params) {
    switch (code) {
    case CommandReader::kEcho:
        return kox::sim::Response::ok({params.begin(), params.end()});
    case CommandReader::kGetInfo: {
        const char *t = CommandReader::kInfoText;
        return kox::sim::Response::ok(Bytes(t, t + std::char_traits<char>::length(t)));
    }
    case CommandReader::kFails05:
        return {0x05, {0xEE}, {}};
    default:
        return kox::sim::Response::error(0x41);
    }
}

} // namespace

CommandReader::CommandReader() : run(plain_command) {}

kox_protocol *CommandReader::make_layer() {
    auto *layer = kox::layer_new<ReaderLayer>(KOX_PROTOCOL_CUSTOM + 7);
    if (!layer) return nullptr;
    layer->reader = this;
    kox_protocol *p = &layer->proto;
    p->open = [](kox_protocol *self) {
        ++reader_of(self)->opens;
        return KOX_OK;
    };
    p->close = [](kox_protocol *self) {
        ++reader_of(self)->closes;
        return KOX_OK;
    };
    p->send_frame = send;
    p->recv_any_frame = recv;
    return p;
}

std::vector<uint16_t> CommandReader::sent_codes() const {
    std::vector<uint16_t> codes;
    for (const auto &f : sent) codes.push_back(f.code);
    return codes;
}

kox_errcode CommandReader::send(kox_protocol *p) {
    CommandReader *r = reader_of(p);
    const kox_frame &f = p->send_frm;
    // The header takes 7 bytes: mode, two of code, four of timeout, high byte first.
    if (f.len < 7) return KOX_ERR_CALLED_INVALID_FRAME;
    SentFrame s;
    s.mode = f.data[0];
    s.code = uint16_t((f.data[1] << 8) | f.data[2]);
    s.timeout = (uint32_t(f.data[3]) << 24) | (uint32_t(f.data[4]) << 16) |
                (uint32_t(f.data[5]) << 8) | f.data[6];
    s.params.assign(f.data + 7, f.data + f.len);
    s.raw.assign(f.data, f.data + f.len);
    // Recorded before the request hook runs, so `sent` keeps what the host really sent.
    r->sent.push_back(s);
    if (r->tamper_request) {
        auto tamper = std::move(r->tamper_request);
        r->tamper_request = nullptr;
        tamper(s.params);
    }
    // The high byte picks the group: 0x0704, 0x0705 and 0x0706 all go to the session.
    bool sec = !r->route_all && (s.code >> 8) == (kox::commands::code_named("Sec.Tunnel") >> 8);
    r->answer_ = sec ? r->session.handle(s.code, s.params, r->run) : r->run(s.code, s.params);
    r->answer_code_ = s.code;
    r->answered_ = true;
    return KOX_OK;
}

kox_errcode CommandReader::recv(kox_protocol *p, uint32_t) {
    CommandReader *r = reader_of(p);
    p->recv_time = 1;
    kox_frame_write_start(&p->recv_frm);
    // Receiving twice after one send, or without a send, is a timeout with an empty frame.
    if (!r->answered_) return KOX_ERR_TIMEOUT;
    r->answered_ = false;
    if (r->tamper) {
        auto tamper = std::move(r->tamper); // may arm the next one
        r->tamper = nullptr;
        tamper(r->answer_.payload);
    }
    // The payload goes up before the status is looked at, so an error answer carries its bytes
    // too: kFails05 delivers EE along with status 0x05.
    kox_frame_write(&p->recv_frm, r->answer_.payload.data(), uint32_t(r->answer_.payload.size()));
    if (kox_frame_write_err(&p->recv_frm)) return KOX_ERR_OUT_OF_MEMORY;
    if (r->answer_.status == 0) return KOX_OK;
    return KOX_ERR_STATUS(r->answer_code_, r->answer_.status);
}

kox_errcode run_command(kox_protocol *stack, uint16_t code, const Bytes &params) {
    kox_frame *f = &stack->send_frm;
    kox_frame_write_start(f);
    kox_frame_write_int8(f, 0);
    kox_frame_write_int16(f, code);
    kox_frame_write_int32(f, 500);
    kox_frame_write(f, params.data(), uint32_t(params.size()));
    kox_errcode rc = kox_send_frame(stack);
    return rc == KOX_OK ? kox_recv_any_frame(stack, 500) : rc;
}

} // namespace kox_test
