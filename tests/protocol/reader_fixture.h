// A standard stack over a scripted reader connection, opened.
#pragma once

#include "kox_cmd.h"

#include "support/scripted_transport.h"

#include <gtest/gtest.h>

namespace kox_test {

inline Bytes payload_of(const kox_protocol *p) {
    return Bytes(p->recv_frm.data, p->recv_frm.data + p->recv_frm.len);
}

class ReaderStack : public ::testing::Test {
  protected:
    explicit ReaderStack(ScriptedTransport::Delivery delivery = ScriptedTransport::Delivery::Stream)
        : io(delivery) {}
    void SetUp() override {
        stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_NE(kox_get_layer(stack, KOX_LAYER_KOX), nullptr);
        ASSERT_EQ(kox_set_io(stack, io.release()), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
    }
    void TearDown() override { EXPECT_EQ(kox_destroy(stack), KOX_OK); }

    // Writes a command frame into the stack and sends it.
    kox_errcode send_frame(uint32_t mode, uint16_t code, uint32_t timeout,
                           const Bytes &params = {}) {
        return kox_send_cmd(stack, code, params.data(), uint32_t(params.size()), timeout, mode);
    }
    kox_errcode receive(uint32_t timeout) { return kox_recv_any_frame(stack, timeout); }
    Bytes payload() const { return payload_of(stack); }
    // Scripts `reply`, sends a normal command, then receives without limit.
    kox_errcode exchange(uint16_t code, const Bytes &reply) {
        io.reply(reply);
        kox_errcode rc = send_frame(KOX_MODE_NORMAL, code, 1000);
        return rc != KOX_OK ? rc : receive(KOX_TIMEOUT_INFINITE);
    }

    ScriptedTransport io;
    kox_protocol *stack = nullptr;
};

} // namespace kox_test
