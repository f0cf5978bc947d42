// The benchmarks' reader inside the process, as the bottom layer of a stack.
// It answers the moment a command is sent:
//   Sys.GetInfo (0x0004, no parameters)       the 41 bytes 00 01 .. 28
//   Sys.CfgGetValue (0x0008, 3 parameters)    a 16-byte value that follows
//                                             from them, after its length
//   kEcho (0x0A0A, up to kMaxPayload bytes)   its parameters
// and every other command with status 0x41 (unsupported), in wire frames
// with a two-byte length field. It hands an answer up as a serial line
// would, as many bytes at a time as the frame checker asks for. No I/O and
// no allocation, so a benchmark over it measures the host side alone. It
// has an identity as a USB reader would ("USB/HID", serial 00012345), so
// that the traffic log forms its path as it does for a real one.
//
// It is made with the public interface only (a record of its own that
// starts with kox_protocol), so the same reader serves the benchmarks over
// the static library and those through the shared library as applications
// link it. A Front answers one command group in its place (the secure
// channel's Sec commands, bench_secure.cpp).
#pragma once

#include "kox_lib.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

namespace kox_bench {

struct InProcessReader;

// The commands of one command group, answered in front of the reader's own
// ones.
class Front {
  public:
    explicit Front(uint8_t group) : group_(group) {}
    virtual ~Front() = default;
    Front(const Front &) = delete;
    Front &operator=(const Front &) = delete;

    // The command group it answers (the high byte of their codes).
    uint8_t group() const { return group_; }

    // Answers a command of its group through `reader` (answer(),
    // answer_own(), replay()); false when the answer does not fit.
    virtual bool answer(InProcessReader &reader, uint16_t code,
                        std::span<const uint8_t> params) = 0;

  private:
    uint8_t group_;
};

// What a reader's answer frame carries.
struct Reply {
    uint8_t status; // 0: the frame has no status byte
    std::span<const uint8_t> payload;
};

struct alignas(64) InProcessReader {
    static constexpr uint16_t kGetInfo = 0x0004;
    static constexpr uint16_t kCfgGetValue = 0x0008;
    static constexpr uint16_t kEcho = 0x0A0A; // not a reader command: answered with its parameters
    static constexpr uint8_t kValueLen = 16;  // of the configuration values it holds
    static constexpr uint32_t kMaxPayload = 16384;
    // An answer frame: control, code, two length bytes, status, payload.
    static constexpr uint32_t kFrameCapacity = 6 + kMaxPayload;

    kox_protocol proto;
    Front *front; // owned; may be null
    uint32_t len; // of the answer in `bytes`
    uint32_t pos; // bytes of it handed up
    uint8_t bytes[kFrameCapacity];

    // New reader layer (protocol id KOX_PROTOCOL_CUSTOM + 2), closed, or
    // null when memory is short; it owns `front`, also then. Hand it to
    // kox_set_io, which owns it from then on.
    static kox_protocol *create(Front *front = nullptr) {
        auto *r = new (std::nothrow) InProcessReader{};
        if (!r) {
            delete front;
            return nullptr;
        }
        r->front = front;
        kox_protocol &p = r->proto;
        p.protocol_id = KOX_PROTOCOL_CUSTOM + 2;
        kox_frame_init(&p.send_frm);
        kox_frame_init(&p.recv_frm);
        p.send_frame = send_slot;
        p.recv_frame = recv_slot;
        p.recv_any_frame = recv_any_slot;
        p.flush = flush_slot;
        p.get_id = id_slot;
        p.destroy = destroy_slot;
        return &p;
    }

    static InProcessReader *of(kox_protocol *p) { return reinterpret_cast<InProcessReader *>(p); }

    // Writes the head of an answer to `code` with `payload_len` bytes after
    // `status` (0: none) into `out`; returns where the payload goes. The
    // length field takes two bytes (control bit 3), as the host's frames
    // do.
    static uint8_t *frame_head(uint8_t *out, uint16_t code, uint8_t status, uint32_t payload_len) {
        uint32_t length = payload_len + (status ? 1 : 0);
        out[0] = uint8_t((status ? 0x80 : 0) | 0x0C);
        out[1] = uint8_t(code >> 8);
        out[2] = uint8_t(code);
        out[3] = uint8_t(length);
        out[4] = uint8_t(length >> 8);
        uint8_t *at = out + 5;
        if (status) *at++ = status;
        return at;
    }

    // The reader's own answer to `code` with `params`, framed into `out`
    // (kFrameCapacity bytes): its length, or 0 when the reader cannot take
    // the command (an echo longer than kMaxPayload).
    static uint32_t own_answer(uint16_t code, std::span<const uint8_t> params, uint8_t *out) {
        static constexpr auto kInfo = [] {
            std::array<uint8_t, KOX_SYS_INFO_LEN> info{};
            for (size_t i = 0; i < info.size(); ++i) info[i] = uint8_t(i);
            return info;
        }();
        // Sys.GetInfo and the echo: one copy, of the length the command chose.
        bool info = code == kGetInfo && params.empty();
        if (info || (code == kEcho && params.size() <= kMaxPayload)) {
            const uint8_t *payload = info ? kInfo.data() : params.data();
            size_t n = info ? kInfo.size() : params.size();
            uint8_t *at = frame_head(out, code, 0, uint32_t(n));
            std::memcpy(at, payload, n);
            return uint32_t(at - out + n);
        }
        if (code == kCfgGetValue && params.size() == 3) {
            uint8_t *at = frame_head(out, code, 0, 1 + kValueLen);
            *at++ = kValueLen;
            for (uint8_t i = 0; i < kValueLen; ++i) *at++ = uint8_t(params[i % 3] + i);
            return uint32_t(at - out);
        }
        if (code == kEcho) return 0;
        return uint32_t(frame_head(out, code, 0x41, 0) - out);
    }

    // What the answer frame in `frame` (one whole frame) carries.
    static Reply reply_of(const uint8_t *frame) {
        bool two_bytes = (frame[0] & 0x08) != 0;
        uint32_t length = frame[3] | (two_bytes ? uint32_t(frame[4]) << 8 : 0);
        const uint8_t *at = frame + (two_bytes ? 5 : 4);
        if ((frame[0] & 0x80) == 0 || length == 0) return {0, {at, length}};
        return {at[0], {at + 1, length - 1}};
    }

    // The next answer: the reader's own to the command; false when it
    // cannot take it.
    bool answer_own(uint16_t code, std::span<const uint8_t> params) {
        len = own_answer(code, params, bytes);
        pos = 0;
        return len != 0;
    }

    // The next answer: `payload` after `status` (0: none); false when it
    // does not fit.
    bool answer(uint16_t code, uint8_t status, std::span<const uint8_t> payload) {
        if (payload.size() > kMaxPayload) return false;
        uint8_t *at = frame_head(bytes, code, status, uint32_t(payload.size()));
        std::memcpy(at, payload.data(), payload.size());
        len = uint32_t(at - bytes + payload.size());
        pos = 0;
        return true;
    }

    // The answer given last, once more.
    void replay() { pos = 0; }

    // What the answer given last carries.
    Reply last_reply() const { return reply_of(bytes); }

    static kox_errcode send_slot(kox_protocol *p) {
        InProcessReader *r = of(p);
        const kox_frame &f = p->send_frm;
        if (f.len < 5) return KOX_ERR_WRITE_IO;
        auto code = uint16_t((f.data[1] << 8) | f.data[2]);
        uint32_t params_len = f.data[3] | (uint32_t(f.data[4]) << 8);
        if (params_len != f.len - 5) return KOX_ERR_WRITE_IO;
        std::span<const uint8_t> params(f.data + 5, params_len);
        bool ok = r->front && (code >> 8) == r->front->group()
                      ? r->front->answer(*r, code, params)
                      : r->answer_own(code, params);
        return ok ? KOX_OK : KOX_ERR_WRITE_IO;
    }

    static kox_errcode recv_slot(kox_protocol *p, uint32_t /*timeout*/, kox_frame_checker checker,
                                 void *context) {
        InProcessReader *r = of(p);
        p->recv_time = 0;
        for (;;) {
            int need = checker(&p->recv_frm, context);
            if (need == 0) return KOX_OK;
            if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
            uint32_t left = r->len - r->pos;
            if (left == 0) return KOX_ERR_TIMEOUT;
            uint32_t n = uint32_t(need) < left ? uint32_t(need) : left;
            kox_frame_write(&p->recv_frm, r->bytes + r->pos, n);
            r->pos += n;
        }
    }

    static kox_errcode recv_any_slot(kox_protocol *p, uint32_t /*timeout*/) {
        InProcessReader *r = of(p);
        p->recv_time = 0;
        kox_frame_write_start(&p->recv_frm);
        if (r->pos == r->len) return KOX_ERR_TIMEOUT;
        kox_frame_write(&p->recv_frm, r->bytes + r->pos, r->len - r->pos);
        r->pos = r->len;
        return KOX_OK;
    }

    static kox_errcode flush_slot(kox_protocol *p) {
        InProcessReader *r = of(p);
        r->pos = r->len;
        return KOX_OK;
    }

    static kox_errcode id_slot(kox_protocol * /*p*/, const char **kind, kox_frame *id) {
        static constexpr char kSerial[] = "00012345";
        *kind = "USB/HID";
        kox_frame_write_start(id);
        kox_frame_write(id, kSerial, sizeof kSerial);
        return kox_frame_write_err(id) ? KOX_ERR_OUT_OF_MEMORY : KOX_OK;
    }

    static kox_errcode destroy_slot(kox_protocol *p) {
        InProcessReader *r = of(p);
        kox_frame_deinit(&p->send_frm);
        kox_frame_deinit(&p->recv_frm);
        kox_mempool_free(&p->mempool);
        delete r->front;
        delete r;
        return KOX_OK;
    }
};

// The record starts with its kox_protocol, so that `of` may cast.
static_assert(std::is_standard_layout_v<InProcessReader>);

} // namespace kox_bench
