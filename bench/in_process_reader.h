// A reader inside the process, as the bottom layer of a stack: it answers
// Sys.GetInfo and Sys.CfgGetValue with correct wire frames the moment they
// are sent, and every other command with status 0x41 (unsupported). No I/O
// and no allocation, so a benchmark over it measures the host side alone.
// It has an identity as a USB reader would ("USB/HID", serial 00012345), so
// that the traffic log forms its path as it does for a real one.
#pragma once

#include "core/protocol.h"

#include <cstdint>
#include <cstring>

namespace kox_bench {

struct InProcessReader {
    // Length of the configuration values it holds.
    static constexpr uint8_t kValueLen = 16;

    // New reader layer (protocol id KOX_PROTOCOL_CUSTOM + 2), closed;
    // hand it to kox_set_io, which owns it from then on.
    static kox_protocol *create() {
        auto *r = kox::layer_new<InProcessReader>(KOX_PROTOCOL_CUSTOM + 2);
        if (!r) return nullptr;
        r->proto.send_frame = send_slot;
        r->proto.recv_frame = recv_slot;
        r->proto.recv_any_frame = recv_any_slot;
        r->proto.flush = flush_slot;
        r->proto.get_id = id_slot;
        return &r->proto;
    }

    kox_protocol proto;
    uint8_t out_[64]; // the answer to the last command
    uint32_t out_len_;
    uint32_t out_pos_;

    static InProcessReader *of(kox_protocol *p) { return kox::layer_of<InProcessReader>(p); }

    void answer(uint16_t code, const uint8_t *payload, uint8_t len) {
        out_[0] = 0x04;
        out_[1] = uint8_t(code >> 8);
        out_[2] = uint8_t(code);
        out_[3] = len;
        std::memcpy(out_ + 4, payload, len);
        out_len_ = 4u + len;
        out_pos_ = 0;
    }

    void unsupported(uint16_t code) {
        const uint8_t frame[] = {0x84, uint8_t(code >> 8), uint8_t(code), 0x01, 0x41};
        std::memcpy(out_, frame, sizeof frame);
        out_len_ = sizeof frame;
        out_pos_ = 0;
    }

    static kox_errcode send_slot(kox_protocol *p) {
        InProcessReader *r = of(p);
        const kox_frame &f = p->send_frm;
        if (f.len < 5) return KOX_ERR_WRITE_IO;
        uint16_t code = uint16_t((f.data[1] << 8) | f.data[2]);
        uint32_t params_len = f.data[3] | (uint32_t(f.data[4]) << 8);
        if (params_len != f.len - 5) return KOX_ERR_WRITE_IO;
        if (code == 0x0004 && params_len == 0) {
            uint8_t info[41];
            for (uint8_t i = 0; i < sizeof info; ++i) info[i] = i;
            r->answer(code, info, sizeof info);
        } else if (code == 0x0008 && params_len == 3) {
            uint8_t value[1 + kValueLen];
            value[0] = kValueLen;
            for (uint8_t i = 0; i < kValueLen; ++i) value[1 + i] = uint8_t(f.data[5 + i % 3] + i);
            r->answer(code, value, sizeof value);
        } else {
            r->unsupported(code);
        }
        return KOX_OK;
    }

    static kox_errcode recv_slot(kox_protocol *p, uint32_t, kox_frame_checker checker,
                                 void *context) {
        InProcessReader *r = of(p);
        p->recv_time = 0;
        for (;;) {
            int need = checker(&p->recv_frm, context);
            if (need == 0) return KOX_OK;
            if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
            uint32_t left = r->out_len_ - r->out_pos_;
            if (left == 0) return KOX_ERR_TIMEOUT;
            uint32_t n = uint32_t(need) < left ? uint32_t(need) : left;
            kox_frame_write(&p->recv_frm, r->out_ + r->out_pos_, n);
            r->out_pos_ += n;
        }
    }

    static kox_errcode recv_any_slot(kox_protocol *p, uint32_t) {
        InProcessReader *r = of(p);
        p->recv_time = 0;
        kox_frame_write_start(&p->recv_frm);
        if (r->out_pos_ == r->out_len_) return KOX_ERR_TIMEOUT;
        kox_frame_write(&p->recv_frm, r->out_ + r->out_pos_, r->out_len_ - r->out_pos_);
        r->out_pos_ = r->out_len_;
        return KOX_OK;
    }

    static kox_errcode id_slot(kox_protocol *, const char **kind, kox_frame *id) {
        static constexpr char kSerial[] = "00012345";
        *kind = "USB/HID";
        kox_frame_write_start(id);
        kox_frame_write(id, kSerial, sizeof kSerial);
        return kox_frame_write_err(id) ? KOX_ERR_OUT_OF_MEMORY : KOX_OK;
    }

    static kox_errcode flush_slot(kox_protocol *p) {
        InProcessReader *r = of(p);
        r->out_pos_ = r->out_len_;
        return KOX_OK;
    }
};

} // namespace kox_bench
