// Commands through a standard stack whose monitor only passes frames on
// (KOX_LOGS=disabled): the command functions reach the reader protocol
// layer past the objects that hand frames on. What the transport below, a
// custom layer in between and the caller's object see stays as it was.
#include "reader_fixture.h"

#include "core/protocol.h"

#include <cstdlib>

using kox_test::Bytes;

namespace {

class PastPassThrough : public kox_test::ReaderStack {
  protected:
    void SetUp() override {
        setenv("KOX_LOGS", "disabled", 1);
        ReaderStack::SetUp();
        unsetenv("KOX_LOGS");
    }
};

// A custom layer that keeps a copy of every frame it is handed and passes
// them on with the library's pass-through slots.
struct Recorder {
    static inline std::vector<Bytes> g_sent, g_received;
    static kox_protocol *create() {
        g_sent.clear();
        g_received.clear();
        kox_protocol *p = kox_create_custom(4);
        p->send_frame = [](kox_protocol *self) {
            g_sent.push_back(bytes(self->send_frm));
            return kox::pass_send_frame(self);
        };
        p->recv_any_frame = [](kox_protocol *self, uint32_t timeout) {
            kox_errcode rc = kox::pass_recv_any_frame(self, timeout);
            g_received.push_back(bytes(self->recv_frm));
            return rc;
        };
        return p;
    }
    static Bytes bytes(const kox_frame &f) { return Bytes(f.data, f.data + f.len); }
};

const Bytes kEchoParams = {0x10, 0x20, 0x30};
const Bytes kEchoWire = {0x0C, 0x0A, 0x0A, 0x03, 0x00, 0x10, 0x20, 0x30};
const Bytes kEchoAnswer = {0x04, 0x0A, 0x0A, 0x03, 0x10, 0x20, 0x30};

} // namespace

TEST_F(PastPassThrough, TheMonitorOnlyHandsFramesOn) {
    kox_protocol *monitor = kox_get_layer(stack, KOX_LAYER_MONITOR);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->send_frame, &kox::pass_send_frame);
    EXPECT_EQ(kox::sending_object(stack), kox_get_layer(stack, KOX_LAYER_KOX));
    EXPECT_EQ(kox::receiving_object(stack), kox_get_layer(stack, KOX_LAYER_KOX));
}

TEST_F(PastPassThrough, ExecSendsTheSameWireFrameAndLeavesThePayloadInTheStack) {
    io.reply_in_pieces(kEchoAnswer, {2}, 30);
    uint8_t resp[8];
    uint32_t len = 0;
    ASSERT_EQ(kox_exec_cmd(stack, 0x0A0A, kEchoParams.data(), 3, resp, sizeof resp, &len, 500),
              KOX_OK);
    EXPECT_EQ(io.sent(), std::vector<Bytes>{kEchoWire});
    EXPECT_EQ(Bytes(resp, resp + len), kEchoParams);
    EXPECT_EQ(payload(), kEchoParams) << "the payload is in the caller's recv_frm";
    EXPECT_EQ(stack->send_frm.len, 0u);
    kox_protocol *reader = kox_get_layer(stack, KOX_LAYER_KOX);
    EXPECT_EQ(Bytes(reader->recv_frm.data, reader->recv_frm.data + reader->recv_frm.len),
              kEchoParams)
        << "and in the reader layer's own";
    // A receive with no command pending hands up what the layer holds: the
    // stack keeps the latest payload.
    EXPECT_EQ(kox_recv_any_frame(stack, 0), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(payload(), kEchoParams);
    EXPECT_GE(reader->recv_time, 30u);
    for (kox_protocol *q = stack; q != reader; q = q->base)
        EXPECT_EQ(q->recv_time, reader->recv_time) << "layer " << q->layer_id;
}

TEST_F(PastPassThrough, ACommandSentDirectlyIsReceivedThroughTheLayersAndTheOtherWayRound) {
    io.reply(kEchoAnswer);
    ASSERT_EQ(kox_send_cmd(stack, 0x0A0A, kEchoParams.data(), 3, 500, KOX_MODE_NORMAL), KOX_OK);
    ASSERT_EQ(kox_recv_any_frame(stack, KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(payload(), kEchoParams);

    io.reply(kEchoAnswer);
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0A0A, 500, kEchoParams), KOX_OK);
    uint8_t resp[8];
    uint32_t len = 0;
    ASSERT_EQ(kox_recv_cmd(stack, resp, sizeof resp, &len, KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(Bytes(resp, resp + len), kEchoParams);
    EXPECT_EQ(io.sent(), (std::vector<Bytes>{kEchoWire, kEchoWire}));
}

TEST_F(PastPassThrough, ACustomLayerInBetweenStillSeesEveryFrame) {
    ASSERT_EQ(kox_set_layer(stack, KOX_LAYER_MONITOR, Recorder::create()), KOX_OK);
    EXPECT_EQ(kox::sending_object(stack), kox_get_layer(stack, KOX_LAYER_MONITOR));
    io.reply(kEchoAnswer);
    uint8_t resp[8];
    uint32_t len = 0;
    ASSERT_EQ(kox_exec_cmd(stack, 0x0A0A, kEchoParams.data(), 3, resp, sizeof resp, &len, 500),
              KOX_OK);
    const Bytes command = {0x00, 0x0A, 0x0A, 0x00, 0x00, 0x01, 0xF4, 0x10, 0x20, 0x30};
    EXPECT_EQ(Recorder::g_sent, std::vector<Bytes>{command});
    EXPECT_EQ(Recorder::g_received, std::vector<Bytes>{kEchoParams});
    EXPECT_EQ(io.sent(), std::vector<Bytes>{kEchoWire});
    EXPECT_EQ(Bytes(resp, resp + len), kEchoParams);
}

TEST_F(PastPassThrough, AReaderLayerClosedAloneAnswersAsBefore) {
    kox_protocol *reader = kox_get_layer(stack, KOX_LAYER_KOX);
    reader->opened = 0; // as a layer closed on its own would be
    EXPECT_EQ(kox_exec_cmd(stack, 0x0A0A, nullptr, 0, nullptr, 0, nullptr, 500), KOX_ERR_CLOSED);
    EXPECT_TRUE(io.sent().empty());
    reader->opened = 1;
}
