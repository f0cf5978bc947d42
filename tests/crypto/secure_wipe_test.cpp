// Plaintext of a protected exchange does not outlive it in freed memory:
// every block the library frees after (or while) commands and answers went
// through a secure channel is searched for their plaintext.
#include "command_reader.h"
#include "kox_secure.h"
#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {

using kox_test::Bytes;
using kox_test::CommandReader;

const uint8_t kKey[16] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
                          0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};
constexpr char kSecret[] = "PIN=4711";
constexpr size_t kSecretLen = sizeof kSecret - 1;

std::atomic<int> g_blocks_with_secret{0};
std::atomic<int> g_blocks_freed{0};

// Frame buffers have power-of-two sizes; malloc may hand out a few bytes
// more, which still hold whatever was there before (the test's own copies of
// the secret among it), so only the library's part is searched.
void look_for_secret(void *block) {
    ++g_blocks_freed;
    auto *start = static_cast<const char *>(block);
    const char *end = start + std::bit_floor(malloc_usable_size(block));
    if (std::search(start, end, kSecret, kSecret + kSecretLen) != end) ++g_blocks_with_secret;
}

// `n` bytes of repeated secret.
Bytes secret_params(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(kSecret[i % kSecretLen]);
    return p;
}

class SecureWipe : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SecureWipe, FreedFramesHoldNoPlaintextOfTheExchange) {
    CommandReader reader;
    reader.session.set_key(1, kKey);
    g_blocks_with_secret = 0;
    g_blocks_freed = 0;
    {
        kox_test::FreeObserver observer(look_for_secret);
        kox_protocol *stack = kox_create_composite();
        ASSERT_EQ(kox_set_io(stack, reader.make_layer()), KOX_OK);
        ASSERT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, kKey, GetParam())), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        // Growing sizes: every frame on the way moves to larger buffers.
        for (size_t n : {8u, 100u, 700u, 3000u, 20000u}) {
            ASSERT_EQ(kox_test::run_command(stack, CommandReader::kEcho, secret_params(n)), KOX_OK)
                << n;
            ASSERT_EQ(stack->recv_frm.len, n);
            EXPECT_EQ(std::memcmp(stack->recv_frm.data, kSecret, kSecretLen), 0);
        }
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
    }
    EXPECT_GT(g_blocks_freed.load(), 10);
    EXPECT_EQ(g_blocks_with_secret.load(), 0);
}

// The encrypted form (plaintext only in the host's frames) and the MAC form
// (plaintext on the line too, but the frames above the channel are wiped all
// the same).
INSTANTIATE_TEST_SUITE_P(Forms, SecureWipe,
                         ::testing::Values(0u, KOX_SECURE_MAC_ONLY, KOX_SECURE_NO_AUTH));

} // namespace
