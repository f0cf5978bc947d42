// The Sec commands as installed in the reader model, reached through a
// secure channel whose layer below hands every command to the model.
#include "command_reader.h"
#include "kox_secure.h"
#include "model/codes.h"
#include "model/reader.h"
#include "model/secure_commands.h"

#include <gtest/gtest.h>

namespace {

using kox_test::Bytes;

// The one key the model gets. Level 1 stays without a key, which the last test relies on.
const std::array<uint8_t, 16> kKey2 = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                                       0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};

// The channel sits above a CommandReader that passes whole commands to the model, so two simulated
// parts share the work: `front` parses and records frames, `model` executes them. `session` is the
// model's own secure session, kept to look at its state.
class ModelChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        kox::sim::SecureKeys keys;
        keys[2] = kKey2;
        session = kox::sim::install_secure_commands(model, keys);
        // Every command, Sec ones included, goes to the model's command table.
        front.run = [this](uint16_t code, std::span<const uint8_t> params) {
            return model.execute(kox::sim::Command{code, kox::sim::Mode::Normal, params, {}});
        };
        front.route_all = true;
        stack = kox_create_composite();
        ASSERT_EQ(kox_set_io(stack, front.make_layer()), KOX_OK);
    }
    // The layer in the stack points to `front`, so the stack must go before the fixture's members
    // do.
    void TearDown() override { EXPECT_EQ(kox_destroy(stack), KOX_OK); }

    // Places a level 2 channel and opens the stack, which runs the authentication. A channel that
    // cannot be placed gives KOX_ERR_INTERNAL, apart from the key error a test may expect.
    kox_errcode open(uint32_t flags, const uint8_t *key = kKey2.data()) {
        return kox_set_crypto(stack, kox_create_secure_channel(2, key, flags)) == KOX_OK
                   ? kox_open(stack)
                   : KOX_ERR_INTERNAL;
    }
    kox_errcode exec(uint16_t code, const Bytes &params, Bytes *payload = nullptr) {
        kox_errcode rc = kox_test::run_command(stack, code, params);
        if (payload)
            payload->assign(stack->recv_frm.data, stack->recv_frm.data + stack->recv_frm.len);
        return rc;
    }

    kox::sim::Reader model;
    std::shared_ptr<kox::sim::SecureSession> session;
    kox_test::CommandReader front;
    kox_protocol *stack = nullptr;
};

TEST_F(ModelChannel, TunnelledCommandsReachTheModelInEveryForm) {
    // The stack is not closed between passes, so from the second one on the new channel goes into
    // an opened stack and kox_open must still return KOX_OK.
    for (uint32_t flags :
         {0u, KOX_SECURE_MAC_ONLY, KOX_SECURE_NO_AUTH, KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(open(flags), KOX_OK);
        Bytes info;
        ASSERT_EQ(exec(kox::commands::code_named("Sys.GetInfo"), {}, &info), KOX_OK);
        const auto &expected = model.state().info;
        EXPECT_EQ(info, Bytes(expected.begin(), expected.end()));
        // The model's own statuses come through, mapped to the command's group.
        EXPECT_EQ(exec(kox::commands::code_named("Sys.CfgGetValue"), {0x12, 0x34, 0x01}),
                  KOX_ERR_STATUS(0x0008, kox::sim::st::SysErrCfgNotFound));
        EXPECT_EQ(exec(0x3F01, {}), KOX_ERR_STATUS(0x3F01, kox::sim::st::Unsupported));
        // A refused command must not upset the chain: once the denial is lifted, the same command
        // succeeds in the same session.
        model.state().denied.insert(kox::commands::code_named("Sys.GetPort"));
        EXPECT_EQ(exec(kox::commands::code_named("Sys.GetPort"), {}),
                  KOX_ERR_STATUS(0x0006, kox::sim::st::Denied));
        model.state().denied.clear();
        EXPECT_EQ(exec(kox::commands::code_named("Sys.GetPort"), {}), KOX_OK);
    }
}

TEST_F(ModelChannel, ResetInsideTheTunnelEndsTheSessionAfterItsAnswer) {
    // Reset drops the reader's session only after its answer is protected. The host still holds
    // the old session key, so its next command is refused as a tunnel error until a reopening
    // authenticates both sides again.
    ASSERT_EQ(open(0), KOX_OK);
    EXPECT_TRUE(session->authenticated());
    EXPECT_EQ(exec(kox::commands::code_named("Sys.Reset"), {}), KOX_OK)
        << "the answer still verifies";
    EXPECT_FALSE(session->authenticated());
    EXPECT_EQ(exec(kox::commands::code_named("Sys.GetInfo"), {}),
              KOX_ERR_STATUS(kox::commands::code_named("Sec.Tunnel"), kox::sim::st::SecErrCrypto));
    ASSERT_EQ(kox_close(stack), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(exec(kox::commands::code_named("Sys.GetInfo"), {}), KOX_OK);
}

TEST_F(ModelChannel, WrongKeyIsRefusedByTheModel) {
    // The host finds the mismatch in the first answer and stops, so the model never reaches an
    // authenticated state.
    const uint8_t other[16] = {1};
    EXPECT_EQ(open(0, other), KOX_ERR_INVALID_KEY);
    EXPECT_FALSE(session->authenticated());
    EXPECT_EQ(model.commands_received(), 0u) << "commands went through execute, not the wire";
}

TEST_F(ModelChannel, FixedKeyTunnelOfALevelWithoutKeyIsRefused) {
    // No channel is placed here, so the hand-made tunnel frame goes straight to the reader.
    ASSERT_EQ(kox_open(stack), KOX_OK);
    const uint8_t level1_key[16] = {};
    // The send succeeds because the refusal is part of the answer and shows up on receiving.
    ASSERT_EQ(kox_secured_send_frm(stack, 1, KOX_SECURE_NO_AUTH, level1_key, nullptr,
                                   kox::commands::code_named("Sys.GetInfo"), nullptr, 0, 500, 0),
              KOX_OK);
    kox_frame a;
    kox_frame_init(&a);
    EXPECT_EQ(kox_secured_recv_frm(stack, KOX_SECURE_NO_AUTH, level1_key, nullptr,
                                   kox::commands::code_named("Sys.GetInfo"), &a, 500),
              KOX_ERR_STATUS(kox::commands::code_named("Sec.Tunnel"), kox::sim::st::SecErrCrypto));
    kox_frame_deinit(&a);
}

} // namespace
