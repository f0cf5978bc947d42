// What each protection form does against a changed answer, as kox_secure.h
// states it: every single-bit change of an answer is refused in the MAC
// form; the encrypted form has no integrity check and lets some through with
// a payload the reader never sent.
#include "command_reader.h"
#include "kox_secure.h"

#include <gtest/gtest.h>

namespace {

using kox_test::Bytes;
using kox_test::CommandReader;

const uint8_t kKey[16] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
                          0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F};

// Flips each bit of the answer to an echo in turn (on a fresh session each
// time) and counts the answers accepted with a forged payload.
int forged_answers_accepted(uint32_t flags, const Bytes &params, size_t *answer_bits) {
    CommandReader reader;
    reader.session.set_key(1, kKey);
    kox_protocol *stack = kox_create_composite();
    EXPECT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
    EXPECT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, kKey, flags)), KOX_OK);
    int forged = 0;
    *answer_bits = 0;
    for (size_t bit = 0; bit == 0 || bit < *answer_bits; ++bit) {
        kox_close(stack);
        EXPECT_EQ(kox_open(stack), KOX_OK);
        reader.tamper = [&](Bytes &answer) {
            *answer_bits = answer.size() * 8;
            answer[bit / 8] ^= uint8_t(1u << (bit % 8));
        };
        kox_errcode rc = kox_test::run_command(stack, CommandReader::kEcho, params);
        Bytes got(stack->recv_frm.data, stack->recv_frm.data + stack->recv_frm.len);
        // A changed answer may decrypt to a reader status with a payload: an
        // answer accepted as forged as much as a changed payload is. What the
        // channel refuses leaves no payload.
        bool reader_status = (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE;
        if (rc != KOX_OK && !reader_status) {
            EXPECT_TRUE(got.empty())
                << "a refused answer left a payload, status " << std::hex << rc;
        } else if (rc != KOX_OK || got != params) {
            ++forged;
        }
    }
    EXPECT_EQ(kox_destroy(stack), KOX_OK);
    return forged;
}

TEST(SecureForms, TheMacFormRefusesEveryChangedAnswer) {
    size_t bits = 0;
    EXPECT_EQ(forged_answers_accepted(KOX_SECURE_MAC_ONLY, Bytes(48, 0xA5), &bits), 0);
    EXPECT_EQ(bits, (3 + 48 + 8) * 8u);
}

TEST(SecureForms, TheEncryptedFormLetsSomeChangedAnswersThrough) {
    // 48 payload bytes: a 64-byte encrypted answer.
    size_t bits = 0;
    int forged = forged_answers_accepted(0, Bytes(48, 0xA5), &bits);
    EXPECT_EQ(bits, 512u);
    // Not integrity protected: a sizeable share of single-bit changes passes
    // (a flip garbles one block and flips a bit of the next; only the
    // closing zero run is checked).
    EXPECT_GT(forged, 32);
    EXPECT_LT(forged, 256);
    RecordProperty("forged_of_512", forged);
}

} // namespace
