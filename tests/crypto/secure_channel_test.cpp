/*
 * Checks the secure channel against CommandReader, whose simulated session verifies what the
 * channel sends and protects what comes back. The Channel fixture gives the reader keys for levels
 * 1 to 3 and stacks the channel above it; one derived fixture replaces the answers with bytes made
 * by hand, another opens a stack without a channel and calls the exported functions directly.
 * Expected bytes are computed with the AES primitives and compared with the reader's record of
 * sent frames. Tests that build a stack per pass destroy it and null the pointer, because TearDown
 * destroys whatever is left.
 */
#include "command_reader.h"
#include "core/protocol.h"
#include "crypto/aes.h"
#include "crypto/aes_key_linux.h"
#include "crypto/secure_channel.h"
#include "kox_secure.h"
#include "protocol/command_codes.h"
#include "support/alloc_guard.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <string>

using namespace kox::crypto;

namespace {

using kox_test::Bytes;
using kox_test::CommandReader;

// Indexed by level; slot 0 is a filler that keeps levels 1 to 3 at their own index.
const uint8_t kLevelKeys[4][16] = {
    {},
    {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
     0x1F},
    {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E,
     0x2F},
    {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
     0x3F},
};
const uint8_t kWrongKey[16] = {0xBA, 0xD0};

Bytes ecb(const uint8_t *key, const uint8_t *in) {
    AesKey *k = aes_key_new(key);
    Bytes out(16);
    EXPECT_EQ(aes_ecb_encrypt_block(k, in, out.data()), AesResult::Ok);
    aes_key_free(k);
    return out;
}

Bytes cbc_decrypt(const uint8_t *key, const Bytes &in, const uint8_t *iv) {
    AesKey *k = aes_key_new(key);
    Bytes out(in.size());
    EXPECT_EQ(aes_cbc_decrypt(k, in.data(), uint32_t(in.size()), out.data(), iv), AesResult::Ok);
    aes_key_free(k);
    return out;
}

// Adds no padding: the output is as long as the input, so callers pass whole blocks of 16 bytes.
Bytes cbc_encrypt(const uint8_t *key, const Bytes &in, const uint8_t *iv) {
    AesKey *k = aes_key_new(key);
    Bytes out(in.size());
    EXPECT_EQ(aes_cbc_encrypt(k, in.data(), uint32_t(in.size()), out.data(), iv), AesResult::Ok);
    aes_key_free(k);
    return out;
}

// The MAC buffer goes in holding the IV and comes out holding the full 16-byte MAC; frames carry
// only its first 8 bytes. The input need not be whole blocks, as the primitive pads it.
Bytes mac_padded(const uint8_t *key, const Bytes &in, const uint8_t *iv) {
    AesKey *k = aes_key_new(key);
    Bytes mac(iv, iv + 16);
    EXPECT_EQ(aes_cbc_mac_padded(k, in.data(), uint32_t(in.size()), mac.data()), AesResult::Ok);
    aes_key_free(k);
    return mac;
}

const uint8_t kZeroIv[16] = {};

// A composite with the secure channel directly above the command reader.
class Channel : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int level = 1; level <= 3; ++level)
            ASSERT_TRUE(reader.session.set_key(level, kLevelKeys[level]));
    }
    // The pointer is null when a test has already destroyed its last stack or never built one in
    // the fixture.
    void TearDown() override {
        if (stack) {
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
        }
    }

    // Builds the stack and places the channel; does not open.
    void build(int level, const uint8_t *key, uint32_t flags) {
        stack = kox_create_composite();
        // Fatal assertions work only in functions that return void, so this step is kept apart
        // from open, which returns the error code.
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
        channel = kox_create_secure_channel(level, key, flags);
        ASSERT_NE(channel, nullptr);
        // From here the stack owns the channel; `channel` is a borrowed pointer that is valid only
        // until the stack is destroyed.
        ASSERT_EQ(kox_set_crypto(stack, channel), KOX_OK);
    }
    kox_errcode open(int level, uint32_t flags) {
        build(level, kLevelKeys[level], flags);
        return kox_open(stack);
    }

    // One command and its answer through the whole stack. A failed send returns at once and leaves
    // `payload` as it was. After a receive the payload is copied even on an error, so tests can
    // check both the bytes that come with an error status and the empty frame after a rejected
    // answer.
    kox_errcode exchange(uint16_t code, const Bytes &params, Bytes *payload = nullptr,
                         uint8_t mode = 0) {
        kox_frame *f = &stack->send_frm;
        kox_frame_write_start(f);
        kox_frame_write_int8(f, mode);
        kox_frame_write_int16(f, code);
        kox_frame_write_int32(f, 1000);
        kox_frame_write(f, params.data(), uint32_t(params.size()));
        kox_errcode rc = kox_send_frame(stack);
        if (rc != KOX_OK) return rc;
        rc = kox_recv_any_frame(stack, 1000);
        if (payload)
            payload->assign(stack->recv_frm.data, stack->recv_frm.data + stack->recv_frm.len);
        return rc;
    }

    // Gives access to the channel's own state, such as the chain value and the cipher contexts.
    kox::crypto::SecureChannel *record() {
        return kox::layer_of<kox::crypto::SecureChannel>(channel);
    }

    CommandReader reader;
    kox_protocol *stack = nullptr;
    kox_protocol *channel = nullptr;
};

// A recognisable run that starts at A0: counting(3) is A0 A1 A2. It stays free of zero bytes up to
// 96 bytes, so parameters cannot be mistaken for the zero run after them.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0xA0 + i);
    return b;
}

TEST(SecureChannelCreate, RefusesLevelsOutsideOneToThreeAndANullKey) {
    for (int level : {0, 4, -1})
        EXPECT_EQ(kox_create_secure_channel(level, kLevelKeys[1], 0), nullptr);
    EXPECT_EQ(kox_create_secure_channel(1, nullptr, 0), nullptr);
    kox_protocol *p = kox_create_secure_channel(3, kLevelKeys[3], KOX_SECURE_MAC_ONLY);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->protocol_id, KOX_PROTOCOL_SECURE_CHANNEL);
    EXPECT_EQ(p->opened, 0);
    // With no close hook the channel cannot reset itself on closing, so opening has to restart the
    // chain.
    EXPECT_EQ(p->close, nullptr);
    EXPECT_EQ(p->flush, nullptr);
    EXPECT_EQ(p->recv_frame, nullptr);
    EXPECT_EQ(kox_destroy(p), KOX_OK);
}

TEST(SecureChannelCreate, ShortMemoryGivesNull) {
    kox_test::FailNthAllocation fail(1);
    EXPECT_EQ(kox_create_secure_channel(1, kLevelKeys[1], 0), nullptr);
}

TEST(SecurityByte, KindAndLevel) {
    // The low four bits are the level, the high four the kind of protection. Starting from F0, MAC
    // only clears 0x40 and no authentication clears 0x90: both together leave 0x20, which with
    // level 1 gives 0x21.
    struct Case {
        uint32_t flags;
        int level;
        uint8_t byte;
    } cases[] = {
        {0, 1, 0xF1},
        {KOX_SECURE_MAC_ONLY, 2, 0xB2},
        {KOX_SECURE_NO_AUTH, 3, 0x63},
        {KOX_SECURE_MAC_ONLY | KOX_SECURE_NO_AUTH, 1, 0x21},
        {0x80000000u | KOX_SECURE_MAC_ONLY, 3, 0xB3}, // other bits mean nothing
    };
    for (auto c : cases) EXPECT_EQ(kox::crypto::security_byte(c.flags, c.level), c.byte) << c.flags;
}

// Encrypted form without authentication: the protected part decrypts under
// the channel key from a zero IV into code, length, parameters and the zero run.
TEST_F(Channel, EncryptedFormPadsWithEightToTwentyThreeZeros) {
    ASSERT_EQ(open(2, KOX_SECURE_NO_AUTH), KOX_OK);
    // Four bytes of code and length come before the n parameters, then at least 8 zeros up to a
    // block boundary. For n = 4 that is 4 + 4 + 8 = 16, a full block; for n = 5 it is 17, which
    // goes up to 32 and leaves 32 - 9 = 23 zeros.
    struct Case {
        size_t n, protected_len, zeros;
    } cases[] = {{0, 16, 12}, {4, 16, 8}, {5, 32, 23}, {12, 32, 16}, {20, 32, 8}, {21, 48, 23}};
    for (auto c : cases) {
        SCOPED_TRACE(c.n);
        Bytes params = counting(c.n), payload;
        ASSERT_EQ(exchange(CommandReader::kEcho, params, &payload), KOX_OK);
        EXPECT_EQ(payload, params);
        const auto &sent = reader.sent.back();
        EXPECT_EQ(sent.code, kox::codes::kSecTunnel);
        EXPECT_EQ(sent.timeout, 1000u);
        // The security byte stands in front of the cipher text and is not encrypted itself; here
        // it is 0x62, fixed key with encryption at level 2.
        ASSERT_EQ(sent.params.size(), 1 + c.protected_len);
        EXPECT_EQ(sent.params[0], 0x62);
        Bytes plain =
            cbc_decrypt(kLevelKeys[2], Bytes(sent.params.begin() + 1, sent.params.end()), kZeroIv);
        // Code of the echo command, then the parameter length, both high byte first.
        Bytes expected = {0x00, 0x01, uint8_t(c.n >> 8), uint8_t(c.n)};
        expected.insert(expected.end(), params.begin(), params.end());
        expected.resize(expected.size() + c.zeros, 0);
        EXPECT_EQ(plain, expected);
    }
}

TEST_F(Channel, MacFormFrameIsTwelvePlusNPlusEightBytes) {
    ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY), KOX_OK);
    for (size_t n : {0u, 4u, 5u, 12u, 17u}) {
        SCOPED_TRACE(n);
        Bytes params = counting(n), payload;
        ASSERT_EQ(exchange(CommandReader::kEcho, params, &payload), KOX_OK);
        EXPECT_EQ(payload, params);
        const Bytes &raw = reader.sent.back().raw;
        // The 12 bytes are the 7-byte command header, the security byte at offset 7, and code and
        // length of the inner command. Nothing is padded on the wire, so 5 parameters give 12 + 5
        // + 8 = 25 bytes.
        ASSERT_EQ(raw.size(), 12 + n + 8);
        EXPECT_EQ(raw[7], 0x21);
        Bytes clear = {0x00, 0x01, uint8_t(n >> 8), uint8_t(n)};
        clear.insert(clear.end(), params.begin(), params.end());
        EXPECT_EQ(Bytes(raw.begin() + 8, raw.end() - 8), clear) << "MAC form travels in clear";
        // The MAC covers code, length and parameters, but not the security byte or the outer
        // header.
        Bytes mac = mac_padded(kLevelKeys[1], clear, kZeroIv);
        EXPECT_EQ(Bytes(raw.end() - 8, raw.end()), Bytes(mac.begin(), mac.begin() + 8));
    }
}

TEST_F(Channel, TunnelCopiesModeAndTimeoutOfTheCommand) {
    ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH), KOX_OK);
    kox_frame *f = &stack->send_frm;
    kox_frame_write_int8(f, 2);
    kox_frame_write_int16(f, CommandReader::kGetInfo);
    // Four different bytes, so a swapped byte order in the copied timeout would show.
    kox_frame_write_int32(f, 0x01020304);
    // Only the request matters here; its answer is left waiting in the reader.
    ASSERT_EQ(kox_send_frame(stack), KOX_OK);
    EXPECT_EQ(reader.sent.back().mode, 2);
    EXPECT_EQ(reader.sent.back().timeout, 0x01020304u);
}

TEST_F(Channel, NoAuthOpensSilentlyAndRepeatsIdenticalFrames) {
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        reader.sent.clear();
        ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH | mac), KOX_OK);
        EXPECT_TRUE(reader.sent.empty()) << "opening sends nothing";
        ASSERT_EQ(exchange(CommandReader::kEcho, {1, 2, 3}), KOX_OK);
        ASSERT_EQ(exchange(CommandReader::kEcho, {1, 2, 3}), KOX_OK);
        ASSERT_EQ(reader.sent.size(), 2u);
        // A fixed key and a zero IV for each frame leave nothing that could tell two equal
        // commands apart.
        EXPECT_EQ(reader.sent[0].raw, reader.sent[1].raw);
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}

TEST_F(Channel, AuthenticatedChainMakesIdenticalCommandsDiffer) {
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        reader.sent.clear();
        ASSERT_EQ(open(1, mac), KOX_OK);
        ASSERT_EQ(exchange(CommandReader::kEcho, {1, 2, 3}), KOX_OK);
        ASSERT_EQ(exchange(CommandReader::kEcho, {1, 2, 3}), KOX_OK);
        // Two frames of the authentication and two echoes, so the echoes are at index 2 and 3.
        ASSERT_EQ(reader.sent.size(), 4u);
        // The chain value moves on with the traffic and feeds the next frame, so the same
        // parameters give other bytes.
        EXPECT_NE(reader.sent[2].raw, reader.sent[3].raw);
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}

// Every level in both forms: authentication, then a run of commands whose
// chain goes both ways (the reader refuses anything out of step).
TEST_F(Channel, AuthenticatesAtEachLevelAndChainsThroughManyCommands) {
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << " mac " << mac);
            reader.sent.clear();
            ASSERT_EQ(open(level, mac), KOX_OK);
            // Opening sends the two phases of the mutual authentication, 0x0704 and then 0x0705,
            // and no other command.
            EXPECT_EQ(reader.sent_codes(), (std::vector<uint16_t>{0x0704, 0x0705}));
            EXPECT_EQ(reader.sent[0].params[0], level);
            EXPECT_EQ(reader.sent[0].timeout, 100u);
            EXPECT_TRUE(reader.session.authenticated());
            EXPECT_EQ(reader.session.session_level(), level);
            // Lengths 0, 3, 6 up to 39 fall on both sides of several block boundaries. If host and
            // reader disagreed on the chain after one of them, the next exchange would fail.
            for (size_t n = 0; n < 40; n += 3) {
                Bytes payload;
                ASSERT_EQ(exchange(CommandReader::kEcho, counting(n), &payload), KOX_OK) << n;
                EXPECT_EQ(payload, counting(n));
            }
            Bytes info;
            ASSERT_EQ(exchange(CommandReader::kGetInfo, {}, &info), KOX_OK);
            EXPECT_EQ(std::string(info.begin(), info.end()), CommandReader::kInfoText);
            // The session forms use F for encryption and B for MAC only in the high half, so level
            // 2 gives 0xF2 or 0xB2.
            EXPECT_EQ(reader.sent.back().params[0], (mac ? 0xB0 : 0xF0) + level);
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
            stack = nullptr;
        }
    }
}

TEST_F(Channel, WrongKeyFailsTheOpeningAfterAuthPhase1Only) {
    build(1, kWrongKey, 0);
    EXPECT_EQ(kox_open(stack), KOX_ERR_INVALID_KEY);
    // The reader's proof in the first answer already fails under the wrong key, so the host never
    // sends its own proof.
    EXPECT_EQ(reader.sent_codes(), std::vector<uint16_t>{0x0704});
    EXPECT_EQ(stack->opened, 0);
    EXPECT_EQ(channel->opened, 0);
    EXPECT_EQ(reader.opens, 1);
    EXPECT_EQ(reader.closes, 1) << "the layers below are closed again";
}

TEST_F(Channel, ReaderWithoutKeyForTheLevelRefusesTheAuthentication) {
    // This stack is separate from the fixture's one, which stays null. It must be destroyed before
    // `bare` goes out of scope, because its layer points there.
    CommandReader bare; // holds no keys
    kox_protocol *s = kox_create_composite();
    ASSERT_EQ(kox_set_io(s, bare.make_layer()), KOX_OK);
    ASSERT_EQ(kox_set_crypto(s, kox_create_secure_channel(2, kLevelKeys[2], 0)), KOX_OK);
    // The status belongs to phase 1 itself, as no tunnel exists yet.
    EXPECT_EQ(kox_open(s), KOX_ERR_STATUS(0x0704, kox::sim::st::SecErrCrypto));
    EXPECT_EQ(bare.closes, 1);
    EXPECT_EQ(kox_destroy(s), KOX_OK);
}

TEST_F(Channel, CorruptedAnswerIsACryptoFormatError) {
    for (uint32_t flags :
         {0u, KOX_SECURE_MAC_ONLY, KOX_SECURE_NO_AUTH, KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY}) {
        // The info answer is status, two length bytes and 11 characters, 14 bytes in all. In the
        // MAC forms byte 0 is therefore the status, byte 5 lies in the text and byte 15 in the
        // 8-byte MAC; in the encrypted forms all three hit the first cipher block.
        for (size_t at : {0u, 5u, 15u}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " byte " << at);
            ASSERT_EQ(open(1, flags), KOX_OK);
            // A good answer first, so the receive frame holds a payload that the rejected answer
            // has to clear.
            ASSERT_EQ(exchange(CommandReader::kGetInfo, {}), KOX_OK);
            reader.tamper = [at](Bytes &p) { p[at] ^= 0x01; };
            // A marker that must disappear: it shows that the empty result was really copied from
            // the frame.
            Bytes payload = {0x77};
            EXPECT_EQ(exchange(CommandReader::kGetInfo, {}, &payload), KOX_ERR_CRYPTO_FORMAT);
            EXPECT_TRUE(payload.empty()) << "nothing unverified goes up";
            EXPECT_EQ(channel->opened, 1) << "the channel stays open";
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
            stack = nullptr;
        }
    }
}

TEST_F(Channel, TunnelledErrorStatusIsMappedToItsOwnGroup) {
    reader.run = [](uint16_t code, std::span<const uint8_t> params) -> kox::sim::Response {
        if (code == CommandReader::kFails05) return {0x05, {0xEE}, {}};
        if (code == 0x1002) return {0x0A, {0x01, 0x02}, {}};
        if (code == CommandReader::kEcho) return {0, {params.begin(), params.end()}, {}};
        return kox::sim::Response::error(0x41);
    };
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        ASSERT_EQ(open(3, mac), KOX_OK);
        Bytes payload;
        // The error is 0x0001, then the high byte of the inner command, then the status. Code
        // 0x1002 with status 0x0A gives 0x0001100A, and the low byte 02 is dropped.
        EXPECT_EQ(exchange(CommandReader::kFails05, {}, &payload), 0x00010005u);
        EXPECT_EQ(payload, Bytes{0xEE});
        EXPECT_EQ(exchange(0x1002, {}, &payload), 0x0001100Au);
        EXPECT_EQ(payload, (Bytes{0x01, 0x02}));
        // Every status byte maps the same way, the reader's "unsupported" too.
        EXPECT_EQ(exchange(0x2233, {}, &payload), 0x00012241u);
        EXPECT_EQ(exchange(CommandReader::kEcho, {9}, &payload), KOX_OK) << "the chain held";
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}

// The reader's side refuses a request it cannot verify, in every form, and
// the host gets Sec.ErrCrypto for the tunnel itself.
TEST_F(Channel, ReaderRefusesRequestsThatDoNotVerify) {
    // In the request, p[0] is the security byte and the protected part starts at p[1]. Five
    // parameters make 32 bytes of cipher text, so dropping one leaves 31, no whole number of
    // blocks. In the MAC form p[1] to p[4] are code and length, which makes p[5] the first
    // parameter. 0xF2 names level 2 in a level 1 session, and 0x65 names level 5, which has no
    // key.
    struct Case {
        const char *what;
        uint32_t flags;
        std::function<void(Bytes &)> spoil;
    } cases[] = {
        {"cipher text byte", 0, [](Bytes &p) { p[3] ^= 0x20; }},
        {"last cipher block", 0, [](Bytes &p) { p.back() ^= 0x01; }},
        {"not whole blocks", 0, [](Bytes &p) { p.pop_back(); }},
        {"no protected part", 0, [](Bytes &p) { p.resize(1); }},
        {"MAC byte", KOX_SECURE_MAC_ONLY, [](Bytes &p) { p.back() ^= 0x80; }},
        {"clear byte under the MAC", KOX_SECURE_MAC_ONLY, [](Bytes &p) { p[5] ^= 0x01; }},
        {"fixed key, cipher text", KOX_SECURE_NO_AUTH, [](Bytes &p) { p[1] ^= 0x01; }},
        {"fixed key, MAC", KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY,
         [](Bytes &p) { p.back() ^= 0x01; }},
        {"unknown protection kind", 0, [](Bytes &p) { p[0] = 0x11; }},
        {"chained form of another level", 0, [](Bytes &p) { p[0] = 0xF2; }},
        {"fixed key of a level without key", KOX_SECURE_NO_AUTH, [](Bytes &p) { p[0] = 0x65; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(1, c.flags), KOX_OK);
        // Armed only after opening, since the hook works once and the first authentication command
        // would use it up.
        reader.tamper_request = c.spoil;
        EXPECT_EQ(exchange(CommandReader::kEcho, {1, 2, 3, 4, 5}),
                  KOX_ERR_STATUS(0x0706, kox::sim::st::SecErrCrypto));
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}

TEST_F(Channel, SecCommandInsideTheTunnelIsRefusedByTheReader) {
    ASSERT_EQ(open(1, 0), KOX_OK);
    // 17 bytes are the right length for a phase 1 request, a level and 16 random bytes, so the
    // refusal is about the command being in the tunnel and not about its size.
    EXPECT_EQ(exchange(0x0704, counting(17)), KOX_ERR_STATUS(0x0706, kox::sim::st::SecErrTunnel));
}

TEST_F(Channel, CloseAndReopenAuthenticatesAgainAndRestartsTheChain) {
    ASSERT_EQ(open(2, 0), KOX_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(exchange(CommandReader::kEcho, {1}), KOX_OK);
    Bytes chain(record()->chain_value, record()->chain_value + 16);
    // The chain must have left its starting value, or the comparison with zeros after reopening
    // would prove nothing.
    EXPECT_NE(chain, Bytes(16, 0));
    ASSERT_EQ(kox_close(stack), KOX_OK);
    EXPECT_EQ(reader.closes, 1);
    // Emptied so that the codes below are those of the reopening alone.
    reader.sent.clear();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(reader.sent_codes(), (std::vector<uint16_t>{0x0704, 0x0705}));
    EXPECT_EQ(Bytes(record()->chain_value, record()->chain_value + 16), Bytes(16, 0));
    Bytes payload;
    EXPECT_EQ(exchange(CommandReader::kEcho, {4, 5}, &payload), KOX_OK);
    EXPECT_EQ(payload, (Bytes{4, 5}));
}

TEST_F(Channel, ShortCommandFrameIsRefusedAndNothingIsSent) {
    ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH), KOX_OK);
    // A command header has 7 bytes, so 6 is the longest frame that is still too short.
    for (uint32_t len : {0u, 1u, 6u}) {
        kox_frame_write_start(&stack->send_frm);
        kox_frame_write_fill(&stack->send_frm, 0, len);
        EXPECT_EQ(kox_send_frame(stack), KOX_ERR_CALLED_INVALID_FRAME) << len;
    }
    EXPECT_TRUE(reader.sent.empty());
    EXPECT_EQ(record()->tunnelled_code, 0u);
}

TEST_F(Channel, SetIntoAnOpenedStackAuthenticatesAtOnce) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
    // Opened before the channel is set: kox_set_crypto then has to run the authentication itself,
    // with no later kox_open to do it.
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, kLevelKeys[1], 0)), KOX_OK);
    EXPECT_EQ(reader.sent_codes(), (std::vector<uint16_t>{0x0704, 0x0705}));
    channel = kox_get_layer(stack, KOX_LAYER_CRYPTO);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(exchange(CommandReader::kGetInfo, {}), KOX_OK);
}

// A failed authentication while being set into an opened stack leaves the
// stack as it was: opened, its transport too, usable without the channel.
TEST_F(Channel, FailedSetIntoAnOpenedStackLeavesItUsable) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, kWrongKey, 0)),
              KOX_ERR_INVALID_KEY);
    // The reader stays open throughout: the failed set must not close a transport that was open
    // before it.
    EXPECT_EQ(reader.closes, 0);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_CRYPTO), nullptr);
    Bytes payload;
    // With no channel in the stack the echo goes down as a plain command, and the reader answers
    // it without a session.
    EXPECT_EQ(exchange(CommandReader::kEcho, {7}, &payload), KOX_OK);
    EXPECT_EQ(payload, Bytes{7});
}

// Each pass lets one later allocation fail during kox_open on a new stack. The loop ends at the
// first n that is larger than the number of allocations, when the failure is never delivered and
// the opening must succeed.
TEST_F(Channel, EveryAllocationFailureDuringOpenIsReportedAndClosesBelow) {
    bool opened = false;
    int failures = 0;
    for (uint64_t n = 1; n < 200 && !opened; ++n) {
        SCOPED_TRACE(n);
        build(1, kLevelKeys[1], 0);
        // The reader is shared by all passes and its counter keeps growing, so each pass compares
        // with its own starting value.
        int closes = reader.closes;
        kox_errcode rc;
        {
            // The guard covers only kox_open, so building and destroying the stack are not
            // disturbed, and it must be asked before its scope ends.
            kox_test::FailNthAllocation fail(n);
            rc = kox_open(stack);
            opened = !fail.delivered();
        }
        if (opened) {
            EXPECT_EQ(rc, KOX_OK);
            EXPECT_EQ(exchange(CommandReader::kEcho, {1}), KOX_OK);
        } else {
            // The simulated reader shares the allocator: a failure there
            // comes back as its refusal.
            ++failures;
            bool reader_refused = (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE;
            EXPECT_TRUE(rc == KOX_ERR_OUT_OF_MEMORY || reader_refused) << std::hex << rc;
            EXPECT_EQ(reader.closes, closes + 1);
            EXPECT_EQ(stack->opened, 0);
        }
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
    // Shows that the loop ended with a complete opening and not by running into its limit of 200.
    EXPECT_TRUE(opened);
    EXPECT_GE(failures, 4) << "the opening allocates along several steps";
}

// A cipher that fails while a request is protected: the request is not sent
// at all (a zero-filled one would only be garbage on the wire).
TEST_F(Channel, CipherFailureRefusesToSendTheRequest) {
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        reader.sent.clear();
        ASSERT_EQ(open(1, mac), KOX_OK);
        ASSERT_EQ(exchange(CommandReader::kEcho, {1}), KOX_OK);
        // Taken after one good exchange, so the value to be kept is that of a running chain.
        Bytes chain(record()->chain_value, record()->chain_value + 16);
        // The channel owns this context, so the old one is freed here and the replacement is left
        // for the channel to free.
        EVP_CIPHER_CTX_free(record()->cipher->encrypt);
        record()->cipher->encrypt = EVP_CIPHER_CTX_new(); // no cipher set: every call fails
        size_t sent = reader.sent.size();
        EXPECT_EQ(exchange(CommandReader::kEcho, {1, 2, 3}), KOX_ERR_INTERNAL);
        EXPECT_EQ(reader.sent.size(), sent);
        // Nothing reached the reader, so a chain that moved on here would put the host out of step
        // with it.
        EXPECT_EQ(Bytes(record()->chain_value, record()->chain_value + 16), chain);
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}

// Answers made by hand under a fixed key (no authentication, zero IV) to
// reach each rule of the answer's content.
class CraftedAnswer : public Channel {
  protected:
    void SetUp() override {
        Channel::SetUp();
        // The reader's own answer is only a carrier: it makes the session produce something that
        // the tamper hook then replaces as a whole.
        reader.run = [](uint16_t, std::span<const uint8_t>) { return kox::sim::Response{}; };
    }
    kox_errcode answer_with(const Bytes &payload, Bytes *out = nullptr) {
        // The hook runs after the reader has protected the answer, so the channel receives these
        // bytes exactly as given.
        reader.tamper = [payload](Bytes &p) { p = payload; };
        return exchange(CommandReader::kGetInfo, {}, out);
    }
};

TEST_F(CraftedAnswer, EncryptedContentRules) {
    // With a fixed key and a zero IV, an answer can be encrypted here without following a chain.
    ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH), KOX_OK);
    // `m` is the length the content claims and `payload` the number of bytes really there, so the
    // two can disagree. `dirty` is the index of one byte to set to 01, counted from the status
    // byte.
    auto content = [](uint8_t status, uint16_t m, size_t payload, size_t zeros, int dirty = -1) {
        Bytes c = {status, uint8_t(m >> 8), uint8_t(m)};
        Bytes p = counting(payload);
        c.insert(c.end(), p.begin(), p.end());
        c.resize(c.size() + zeros, 0);
        if (dirty >= 0) c[size_t(dirty)] = 0x01;
        return c;
    };
    // Status and length take 3 bytes, so 3 + 5 + 8 = 16 is the smallest good case with 5 bytes.
    // The zero run has a lower limit only: 24 zeros pass, 7 do not. A claimed length of 6 over 5
    // bytes takes a zero from the run and leaves 7, while 14 would end at 17, past the block.
    // Index 12 lies inside the run, which starts at 8.
    struct Case {
        const char *what;
        Bytes plain;
        kox_errcode rc;
        size_t payload;
    } cases[] = {
        {"5 bytes and 8 zeros", content(0, 5, 5, 8), KOX_OK, 5},
        {"5 bytes and 24 zeros", content(0, 5, 5, 24), KOX_OK, 5},
        {"6 bytes and only 7 zeros", content(0, 6, 6, 7), KOX_ERR_CRYPTO_FORMAT, 0},
        {"a non-zero byte in the run", content(0, 5, 5, 8, 12), KOX_ERR_CRYPTO_FORMAT, 0},
        {"length beyond the block", content(0, 14, 5, 8), KOX_ERR_CRYPTO_FORMAT, 0},
        {"length eating the run", content(0, 6, 5, 8), KOX_ERR_CRYPTO_FORMAT, 0},
        {"status with payload", content(0x05, 2, 2, 11), 0x00010005u, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Checks the table itself, because a row that is not whole blocks could not be encrypted.
        ASSERT_EQ(c.plain.size() % 16, 0u);
        Bytes out;
        EXPECT_EQ(answer_with(cbc_encrypt(kLevelKeys[1], c.plain, kZeroIv), &out), c.rc);
        // The rejected rows expect 0 bytes, so this also checks that the frame is empty after a
        // format error.
        EXPECT_EQ(out, counting(c.payload));
    }
    struct Raw {
        size_t length;
    } raws[] = {{0}, {8}, {15}, {17}, {31}};
    for (auto r : raws) {
        SCOPED_TRACE(r.length);
        // Puts a good 5-byte payload into the receive frame before each bad answer.
        ASSERT_EQ(answer_with(cbc_encrypt(kLevelKeys[1], content(0, 5, 5, 8), kZeroIv)), KOX_OK);
        Bytes out = {0x77};
        EXPECT_EQ(answer_with(Bytes(r.length, 0), &out), KOX_ERR_CRYPTO_FORMAT);
        EXPECT_TRUE(out.empty()) << "the previous payload is not left behind";
    }
}

TEST_F(CraftedAnswer, MacContentRules) {
    ASSERT_EQ(open(1, KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY), KOX_OK);
    // The MAC is right for whatever content is given, so a refusal comes from the content rules
    // and not from the check of the MAC.
    auto signed_answer = [](Bytes content) {
        Bytes mac = mac_padded(kLevelKeys[1], content, kZeroIv);
        content.insert(content.end(), mac.begin(), mac.begin() + 8);
        return content;
    };
    // There is no padding in this form, so the claimed length must match the rest exactly: with
    // two payload bytes, 1 and 3 are both refused. Two bytes cannot hold status and length, and
    // seven cannot hold a MAC.
    struct Case {
        const char *what;
        Bytes answer;
        kox_errcode rc;
        size_t payload;
    } cases[] = {
        {"exact", signed_answer({0, 0, 2, 0xA0, 0xA1}), KOX_OK, 2},
        {"empty payload", signed_answer({0, 0, 0}), KOX_OK, 0},
        {"one byte too many", signed_answer({0, 0, 1, 0xA0, 0xA1}), KOX_ERR_CRYPTO_FORMAT, 0},
        {"length beyond the end", signed_answer({0, 0, 3, 0xA0, 0xA1}), KOX_ERR_CRYPTO_FORMAT, 0},
        {"shorter than its header", signed_answer({0, 0}), KOX_ERR_CRYPTO_FORMAT, 0},
        {"only a MAC", signed_answer({}), KOX_ERR_CRYPTO_FORMAT, 0},
        {"shorter than a MAC", Bytes(7, 0), KOX_ERR_CRYPTO_FORMAT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_EQ(answer_with(c.answer, &out), c.rc);
        EXPECT_EQ(out, counting(c.payload));
    }
}

// The exported functions, driven by hand over the reader layer.
class ProtocolFunctions : public Channel {
  protected:
    void SetUp() override {
        Channel::SetUp();
        stack = kox_create_composite();
        ASSERT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
        // Opened without a channel, so the authentication and tunnel frames that the functions
        // build go to the reader as they are.
        ASSERT_EQ(kox_open(stack), KOX_OK);
    }
};

TEST_F(ProtocolFunctions, AuthenticateGivesTheSessionKeyOfBothProofs) {
    Bytes phase1;
    // Listens without changing the answer. The hook works once, so it sees phase 1 and not phase
    // 2.
    reader.tamper = [&phase1](Bytes &p) { phase1 = p; };
    int answer_byte = -1;
    uint8_t session_key[16];
    ASSERT_EQ(kox_mutual_authenticate(stack, 2, kLevelKeys[2], &answer_byte, session_key), KOX_OK);
    EXPECT_EQ(answer_byte, 2);
    ASSERT_EQ(reader.sent.size(), 2u);
    // The level, then the 16 random bytes of the host.
    const Bytes &ra = reader.sent[0].params;
    ASSERT_EQ(ra.size(), 17u);
    // Each side's random value is encrypted twice to make the proof that travels, while the
    // session key is cut from the values encrypted once. The reader's random value is at offset 16
    // of its answer, behind its proof.
    Bytes e1 = ecb(kLevelKeys[2], ra.data() + 1);
    Bytes e3 = ecb(kLevelKeys[2], phase1.data() + 16);
    EXPECT_EQ(Bytes(phase1.begin(), phase1.begin() + 16), ecb(kLevelKeys[2], e1.data()));
    EXPECT_EQ(reader.sent[1].params, ecb(kLevelKeys[2], e3.data()));
    // First half of the host's value, second half of the reader's, so both sides contribute 8
    // bytes to the key.
    Bytes expected(e1.begin(), e1.begin() + 8);
    expected.insert(expected.end(), e3.begin() + 8, e3.end());
    EXPECT_EQ(Bytes(session_key, session_key + 16), expected);

    // The session key and a zero chain then drive a tunnelled exchange.
    uint8_t chain[16] = {};
    const uint8_t params[] = {1, 2, 3};
    ASSERT_EQ(kox_secured_send_frm(stack, 2, 0, session_key, chain, CommandReader::kEcho, params, 3,
                                   500, 0),
              KOX_OK);
    // As usual in CBC, the last cipher block sent becomes the new chain value.
    EXPECT_EQ(Bytes(chain, chain + 16),
              Bytes(reader.sent.back().raw.end() - 16, reader.sent.back().raw.end()));
    kox_frame answer;
    kox_frame_init(&answer);
    // Takes the same chain array that the send has just moved on; a copy from before the send
    // would no longer match the reader.
    EXPECT_EQ(
        kox_secured_recv_frm(stack, 0, session_key, chain, CommandReader::kEcho, &answer, 500),
        KOX_OK);
    EXPECT_EQ(Bytes(answer.data, answer.data + answer.len), (Bytes{1, 2, 3}));
    kox_frame_deinit(&answer);
}

TEST_F(ProtocolFunctions, AuthenticateRefusesBadArgumentsBeforeSending) {
    int b = 0;
    uint8_t sk[16] = {};
    // Each call has one bad argument and is otherwise valid, so each check is reached on its own.
    // A level out of range has its own error code.
    EXPECT_EQ(kox_mutual_authenticate(nullptr, 1, kLevelKeys[1], &b, sk), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_mutual_authenticate(stack, 1, nullptr, &b, sk), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_mutual_authenticate(stack, 1, kLevelKeys[1], nullptr, sk),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_mutual_authenticate(stack, 1, kLevelKeys[1], &b, nullptr),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_mutual_authenticate(stack, 4, kLevelKeys[1], &b, sk),
              KOX_ERR_SEC_LEVEL_NOT_SUPPORTED);
    EXPECT_TRUE(reader.sent.empty());
}

TEST_F(ProtocolFunctions, WrongKeyKeepsTheSessionKeyOutputUntouched) {
    int b = 0;
    uint8_t sk[16];
    // A pattern that no step would write, so a partly written key would show.
    std::memset(sk, 0x5A, sizeof sk);
    EXPECT_EQ(kox_mutual_authenticate(stack, 1, kWrongKey, &b, sk), KOX_ERR_INVALID_KEY);
    EXPECT_EQ(Bytes(sk, sk + 16), Bytes(16, 0x5A));
    EXPECT_EQ(reader.sent_codes(), std::vector<uint16_t>{0x0704});
    EXPECT_EQ(b, 1) << "the answer byte is stored before the proof is checked";
}

TEST_F(ProtocolFunctions, Phase1AnswerOfAnotherLengthIsACryptoFormatError) {
    int b = -1;
    uint8_t sk[16];
    // The right length is 33: a 16-byte proof, 16 random bytes and the answer byte at offset 32.
    // One byte less and one more are both refused.
    for (size_t len : {0u, 32u, 34u}) {
        SCOPED_TRACE(len);
        reader.tamper = [len](Bytes &p) { p.resize(len, 0x33); };
        EXPECT_EQ(kox_mutual_authenticate(stack, 1, kLevelKeys[1], &b, sk), KOX_ERR_CRYPTO_FORMAT);
        // At 34 bytes the answer byte is still in place and is reported as 1. Without it the
        // output is set to 0, no longer the -1 it started with.
        EXPECT_EQ(b, len >= 33 ? 1 : 0);
    }
}

TEST_F(ProtocolFunctions, Phase2AnswerWithPayloadIsAFrameFormatError) {
    int b = 0;
    uint8_t sk[16];
    // Phase 1 goes through untouched; its tamper arms the one of phase 2.
    reader.tamper = [&](Bytes &) { reader.tamper = [](Bytes &p) { p.push_back(0); }; };
    // A good phase 2 answer is a bare status. The extra byte is an error of the frame and not of
    // the cryptography, because nothing in this answer is protected.
    EXPECT_EQ(kox_mutual_authenticate(stack, 1, kLevelKeys[1], &b, sk), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(reader.sent_codes(), (std::vector<uint16_t>{0x0704, 0x0705}));
}

TEST_F(ProtocolFunctions, SendAndReceiveArgumentChecks) {
    uint8_t chain[16] = {};
    const uint8_t *key = kLevelKeys[1];
    kox_frame a;
    kox_frame_init(&a);
    // The calls run while the table is built, so all of them are done before the first comparison.
    // Each row spoils one argument: a null pointer, a length of 3 without parameters, or level 16,
    // which does not fit the four bits the security byte has for it.
    struct Case {
        kox_errcode expected, got;
    } cases[] = {
        {KOX_ERR_INVALID_API_CALL,
         kox_secured_send_frm(nullptr, 1, 0, key, chain, 1, nullptr, 0, 0, 0)},
        {KOX_ERR_INVALID_API_CALL,
         kox_secured_send_frm(stack, 1, 0, nullptr, chain, 1, nullptr, 0, 0, 0)},
        {KOX_ERR_INVALID_API_CALL,
         kox_secured_send_frm(stack, 1, 0, key, chain, 1, nullptr, 3, 0, 0)},
        {KOX_ERR_INVALID_API_CALL,
         kox_secured_send_frm(stack, 1, 0, key, nullptr, 1, nullptr, 0, 0, 0)},
        {KOX_ERR_INVALID_API_CALL, kox_secured_recv_frm(nullptr, 0, key, chain, 1, &a, 0)},
        {KOX_ERR_INVALID_API_CALL, kox_secured_recv_frm(stack, 0, nullptr, chain, 1, &a, 0)},
        {KOX_ERR_INVALID_API_CALL, kox_secured_recv_frm(stack, 0, key, chain, 1, nullptr, 0)},
        {KOX_ERR_INVALID_API_CALL, kox_secured_recv_frm(stack, 0, key, nullptr, 1, &a, 0)},
        {KOX_ERR_SEC_LEVEL_NOT_SUPPORTED,
         kox_secured_send_frm(stack, 16, 0, key, chain, 1, nullptr, 0, 0, 0)},
    };
    for (auto c : cases) EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(reader.sent.empty());
    // A refused call must leave the caller's chain alone, or the next good command would be out of
    // step.
    EXPECT_EQ(Bytes(chain, chain + 16), Bytes(16, 0));
    // Without authentication the chain value may be absent.
    EXPECT_EQ(kox_secured_send_frm(stack, 1, KOX_SECURE_NO_AUTH, key, nullptr, CommandReader::kEcho,
                                   nullptr, 0, 0, 0),
              KOX_OK);
    EXPECT_EQ(
        kox_secured_recv_frm(stack, KOX_SECURE_NO_AUTH, key, nullptr, CommandReader::kEcho, &a, 0),
        KOX_OK);
    kox_frame_deinit(&a);
}

TEST_F(ProtocolFunctions, TunnelBeforeAuthenticationIsRefusedAndTheReceiveKeepsTheChain) {
    uint8_t chain[16] = {};
    // The function keeps no session of its own, so it cannot know that no authentication took
    // place; the reader refuses, and that shows on receiving.
    ASSERT_EQ(kox_secured_send_frm(stack, 1, 0, kLevelKeys[1], chain, CommandReader::kEcho, nullptr,
                                   0, 0, 0),
              KOX_OK);
    Bytes after_send(chain, chain + 16);
    kox_frame a;
    kox_frame_init(&a);
    EXPECT_EQ(kox_secured_recv_frm(stack, 0, kLevelKeys[1], chain, CommandReader::kEcho, &a, 0),
              KOX_ERR_STATUS(0x0706, kox::sim::st::SecErrCrypto));
    // An error status of the tunnel itself comes without protection, so there is nothing to move
    // the chain on with.
    EXPECT_EQ(Bytes(chain, chain + 16), after_send);
    kox_frame_deinit(&a);
}

// A tunnelled error status promises its payload in the answer frame: when
// memory runs out while the payload is taken up, the answer is a memory
// failure with an empty frame, never the status over a frame in error.
TEST_F(ProtocolFunctions, TunnelledStatusNeverComesWithALostPayload) {
    const Bytes expected = counting(40);
    reader.run = [&expected](uint16_t, std::span<const uint8_t>) -> kox::sim::Response {
        return {0x05, expected, {}};
    };
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        // The fixed key makes the passes independent: a receive that fails leaves no broken chain
        // for the next one.
        const uint32_t flags = KOX_SECURE_NO_AUTH | mac;
        bool done = false;
        for (uint64_t n = 1; n < 20 && !done; ++n) {
            SCOPED_TRACE(testing::Message() << "mac " << mac << " allocation " << n);
            // Sent before the guard is set, so the reader has its answer ready and only
            // allocations of the receive are counted.
            ASSERT_EQ(kox_secured_send_frm(stack, 1, flags, kLevelKeys[1], nullptr,
                                           CommandReader::kFails05, nullptr, 0, 0, 0),
                      KOX_OK);
            kox_frame answer;
            kox_frame_init(&answer);
            kox_errcode rc;
            {
                kox_test::FailNthAllocation fail(n);
                rc = kox_secured_recv_frm(stack, flags, kLevelKeys[1], nullptr,
                                          CommandReader::kFails05, &answer, 0);
                done = !fail.delivered();
            }
            // Checked in all passes, because a caller could not tell a frame in error from an
            // empty one by its length.
            ASSERT_FALSE(kox_frame_write_err(&answer)) << std::hex << rc;
            // Two results are allowed: the status with all 40 bytes, or a memory failure with
            // none.
            if (rc == 0x00010005u) {
                EXPECT_EQ(Bytes(answer.data, answer.data + answer.len), expected);
            } else {
                EXPECT_EQ(rc, KOX_ERR_OUT_OF_MEMORY);
                EXPECT_EQ(answer.len, 0u);
            }
            kox_frame_deinit(&answer);
        }
        // The loop must have reached a pass without a failure, or 20 was too small a limit.
        EXPECT_TRUE(done);
    }
}

TEST_F(ProtocolFunctions, AnswerFrameMayBeTheStacksOwnReceiveFrame) {
    for (uint32_t flags : {KOX_SECURE_NO_AUTH, KOX_SECURE_NO_AUTH | KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(flags);
        const uint8_t params[] = {5, 6, 7, 8, 9};
        ASSERT_EQ(kox_secured_send_frm(stack, 2, flags, kLevelKeys[2], nullptr,
                                       CommandReader::kEcho, params, 5, 0, 0),
                  KOX_OK);
        // Source and target are the same frame: the payload follows 3 bytes of status and length,
        // so it has to end up at the front of the buffer it is read from without being cleared
        // first.
        EXPECT_EQ(kox_secured_recv_frm(stack, flags, kLevelKeys[2], nullptr, CommandReader::kEcho,
                                       &stack->recv_frm, 0),
                  KOX_OK);
        EXPECT_EQ(Bytes(stack->recv_frm.data, stack->recv_frm.data + stack->recv_frm.len),
                  Bytes(params, params + 5));
    }
}

} // namespace
