// The secure channel in a standard stack over the RS232 transport, against
// the reader model served on a real pseudo-terminal, and against kox-sim.
#include "kox_lib.h"
#include "model/codes.h"
#include "model/secure_commands.h"
#include "sim/sim_thread.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is level * 0x11 + i, so level 2 gives 22 23 ... 31. No two of the levels 1 to 3 share a
// byte at the same position, so a key taken for the wrong level cannot match. Host and reader both
// derive their keys here.
std::array<uint8_t, 16> level_key(int level) {
    std::array<uint8_t, 16> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(level * 0x11 + i);
    return k;
}

// The model on a pseudo-terminal with keys for levels 1..3; records every
// frame the host sent, as the reader's trace writes it.
class SecurePty : public ::testing::Test {
  protected:
    void SetUp() override {
        kox::sim::SecureKeys keys;
        for (int level = 1; level <= 3; ++level) keys[level] = level_key(level);
        kox::sim::install_secure_commands(sim.reader, keys);
        // The reader calls this while the test body may be reading the list, hence the lock. Only
        // lines starting with "<- " are kept, and substr(3) drops that marker so that the text
        // begins with the frame's first byte.
        sim.reader.set_trace([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (line.rfind("<- ", 0) == 0) host_frames.push_back(line.substr(3));
        });
    }
    // Runs before the fixture's members are destroyed, so the stack closes its port while the
    // simulated reader still exists, even when an ASSERT ended the test early.
    void TearDown() override {
        if (stack) {
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
        }
    }

    // Builds a new stack for each call while the same reader keeps running, so its configuration
    // and fault rules carry over between calls. Without `key` the level's proper key is used. The
    // status of kox_open is returned unchecked because some tests expect it to fail.
    kox_errcode open(int level, uint32_t flags, const uint8_t *key = nullptr) {
        if (!started) sim.start(), started = true;
        if (stack) kox_destroy(stack);
        stack = kox_create();
        EXPECT_EQ(kox_set_io(stack, kox_create_rs232(sim.path().c_str(), 115200, 'N')), KOX_OK);
        // A named local keeps the key bytes alive while the channel is created from k.data().
        auto k = level_key(level);
        EXPECT_EQ(
            kox_set_crypto(stack, kox_create_secure_channel(level, key ? key : k.data(), flags)),
            KOX_OK);
        return kox_open(stack);
    }
    // Returns a copy taken under the lock, so callers can walk it while the reader goes on
    // recording.
    std::vector<std::string> frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return host_frames;
    }
    void forget_frames() {
        std::lock_guard<std::mutex> lock(mutex);
        host_frames.clear();
    }
    // Host frames of command `code`, in the trace's hex text ("0C 07 06 ...").
    std::vector<std::string> frames_of(uint16_t code) {
        char code_text[8];
        std::snprintf(code_text, sizeof code_text, "%02X %02X", code >> 8, code & 0xFF);
        std::vector<std::string> out;
        // Each byte takes three characters in the trace, so offset 3 skips the first byte: in "0C
        // 07 06" the five characters compared are "07 06". The size check keeps frames too short
        // to hold a code out of the comparison.
        for (const auto &f : frames())
            if (f.size() >= 8 && f.compare(3, 5, code_text) == 0) out.push_back(f);
        return out;
    }

    kox_test::SimThread sim;
    bool started = false;
    std::mutex mutex;
    std::vector<std::string> host_frames;
    kox_protocol *stack = nullptr;
};

TEST_F(SecurePty, AuthenticatesAtEachLevelAndRunsCommandsInBothForms) {
    const auto &expected_info = sim.reader.state().info;
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << " mac " << mac);
            // The counts below are per round, so frames of the previous level must not be in the
            // list.
            forget_frames();
            ASSERT_EQ(open(level, mac), KOX_OK);
            EXPECT_EQ(frames_of(0x0704).size(), 1u);
            EXPECT_EQ(frames_of(0x0705).size(), 1u);
            uint8_t info[KOX_SYS_INFO_LEN];
            ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
            EXPECT_EQ(Bytes(info, info + sizeof info),
                      Bytes(expected_info.begin(), expected_info.end()));
            // The level is part of the value, so what the preceding round stored under the same
            // configuration key cannot pass for this round's write.
            const uint8_t value[] = {0xC0, 0xDE, uint8_t(level)};
            ASSERT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0102, 3, value, 3), KOX_OK);
            uint8_t back[8];
            uint32_t len = 0;
            ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, back, sizeof back, &len), KOX_OK);
            EXPECT_EQ(Bytes(back, back + len), Bytes(value, value + 3));
            // Everything after the authentication travelled inside Sec.Tunnel.
            EXPECT_EQ(frames().size(), 2u + frames_of(0x0706).size());
            // One tunnel frame for each of the three commands above; with the two authentication
            // frames that makes five in all.
            EXPECT_EQ(frames_of(0x0706).size(), 3u);
        }
    }
}

TEST_F(SecurePty, WithoutAuthenticationIdenticalCommandsGiveIdenticalFrames) {
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        forget_frames();
        ASSERT_EQ(open(2, KOX_SECURE_NO_AUTH | mac), KOX_OK);
        uint8_t info[KOX_SYS_INFO_LEN];
        ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        auto tunnels = frames_of(0x0706);
        // Both frames belong to the two Sys.GetInfo calls, so no authentication frame went out.
        ASSERT_EQ(frames().size(), 2u) << "opening sent nothing";
        ASSERT_EQ(tunnels.size(), 2u);
        EXPECT_EQ(tunnels[0], tunnels[1]);
    }
    // The same two commands with authentication: here only the tunnel frames are compared, since
    // opening adds frames of its own.
    for (uint32_t mac : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(mac);
        forget_frames();
        ASSERT_EQ(open(2, mac), KOX_OK);
        uint8_t info[KOX_SYS_INFO_LEN];
        ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        auto tunnels = frames_of(0x0706);
        ASSERT_EQ(tunnels.size(), 2u);
        EXPECT_NE(tunnels[0], tunnels[1]) << "the chain moved on";
    }
}

TEST_F(SecurePty, WrongKeyIsInvalidKeyAfterAuthPhase1Only) {
    // The remaining fifteen bytes are zero, which differs from level 1's key 11 12 ... 20.
    const uint8_t wrong[16] = {0xFF};
    EXPECT_EQ(open(1, 0, wrong), KOX_ERR_INVALID_KEY);
    // A single frame in total shows that the host gave up on the answer to the first phase and
    // never sent the second.
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames_of(0x0704).size(), 1u);
    EXPECT_EQ(stack->opened, 0);
    // The port was closed again: a correct channel opens it anew.
    EXPECT_EQ(open(1, 0), KOX_OK);
}

TEST_F(SecurePty, CorruptedAnswerIsACryptoFormatError) {
    // The MAC form refuses a change anywhere; byte 8 of the reader's frame
    // lies inside the Sec.Tunnel payload. The encrypted form has no
    // integrity: a change in an early block may decrypt to a valid answer, so
    // it is checked where it is always found, in the last cipher block (byte
    // 66 of the 68-byte Sys.GetInfo answer), whose zero run the change spoils.
    struct Round {
        uint32_t flags;
        uint32_t corrupt_index;
    };
    for (Round round : {Round{0u, 66}, Round{KOX_SECURE_MAC_ONLY, 8}}) {
        SCOPED_TRACE(round.flags);
        kox::sim::FaultRule rule;
        rule.fault.kind = kox::sim::FaultKind::Corrupt;
        rule.fault.value = round.corrupt_index;
        // Matching on the tunnel's code lets the authentication answers pass unchanged, so open
        // succeeds and the fault waits for the Sys.GetInfo answer.
        rule.code = kox::commands::code_named("Sec.Tunnel");
        rule.times = 1; // the first tunnel answer of the round
        sim.reader.faults().add(rule);
        ASSERT_EQ(open(1, round.flags), KOX_OK);
        uint8_t info[KOX_SYS_INFO_LEN];
        EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_CRYPTO_FORMAT);
        EXPECT_EQ(stack->opened, 1) << "the channel stays open until the application reopens it";
    }
}

TEST_F(SecurePty, TunnelledErrorStatusKeepsItsOwnGroup) {
    ASSERT_EQ(open(3, 0), KOX_OK);
    uint8_t value[8];
    uint32_t len = 0;
    // The expected status carries the code of the inner command, not that of Sec.Tunnel: an error
    // reported by a tunnelled command must reach the caller as it would without the channel.
    EXPECT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x7777, 1, value, sizeof value, &len),
              KOX_ERR_STATUS(kox::commands::code_named("Sys.CfgGetValue"),
                             kox::sim::st::SysErrCfgNotFound));
    uint8_t info[KOX_SYS_INFO_LEN];
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK) << "the chain stayed in step";
}

TEST_F(SecurePty, CloseAndReopenAuthenticatesAgainFromAFreshChain) {
    ASSERT_EQ(open(2, 0), KOX_OK);
    uint8_t info[KOX_SYS_INFO_LEN];
    // Several exchanges move the chain away from its starting point before the channel is closed.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    ASSERT_EQ(kox_close(stack), KOX_OK);
    // Cleared after the close, so the counts below cover the reopening alone. The stack keeps its
    // transport and channel across kox_close, so kox_open needs no new setup.
    forget_frames();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(frames_of(0x0704).size(), 1u);
    EXPECT_EQ(frames_of(0x0705).size(), 1u);
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
}

// kox-sim itself, keys from its environment.
std::string hex_text(const std::array<uint8_t, 16> &key) {
    std::string out;
    // Two hex digits and the terminating null.
    char b[3];
    for (uint8_t v : key) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

TEST(KoxSimSecure, ServesTheSecureChannelWithKeysFromTheEnvironment) {
    std::string key2 = hex_text(level_key(2));
    // Only level 2 is given a key; the second pass of the loop below depends on level 1 having
    // none.
    kox_test::ChildProcess sim(KOX_SIM_PATH, {"--secure"},
                               {{"KOX_SIM_SEC_KEY2", key2.c_str()},
                                {"KOX_SIM_SEC_KEY1", nullptr},
                                {"KOX_SIM_SEC_KEY3", nullptr}});
    // The first line printed names the port to connect to, so reading it also waits until the
    // simulator is that far.
    std::string path = sim.read_line();
    ASSERT_FALSE(path.empty());

    for (int level : {2, 1}) {
        SCOPED_TRACE(level);
        kox_protocol *stack = kox_create();
        ASSERT_EQ(kox_set_io(stack, kox_create_rs232(path.c_str(), 115200, 'N')), KOX_OK);
        auto key = level_key(level);
        ASSERT_EQ(kox_set_crypto(stack, kox_create_secure_channel(level, key.data(), 0)), KOX_OK);
        // A missing key is refused by the reader itself, as an error status of Sec.AuthPhase1.
        // That differs from a wrong key, which the host reports as KOX_ERR_INVALID_KEY.
        if (level == 2) {
            ASSERT_EQ(kox_open(stack), KOX_OK);
            uint8_t info[KOX_SYS_INFO_LEN];
            EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        } else {
            // No key for level 1 in this reader.
            EXPECT_EQ(kox_open(stack), KOX_ERR_STATUS(kox::commands::code_named("Sec.AuthPhase1"),
                                                      kox::sim::st::SecErrCrypto));
        }
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
    }
    int status = sim.stop(SIGTERM);
    ASSERT_NE(status, -1);
    // True only if the process ended by exiting; one killed outright by SIGTERM would fail here.
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(KoxSimSecure, MalformedKeyIsRefusedWithoutShowingIt) {
    // The assignment in front applies to this one command, and 2>&1 brings the error text into the
    // pipe that popen reads. The value contains the word "secret" so that any echo of it can be
    // found in the output.
    std::string cmd =
        "KOX_SIM_SEC_KEY3=00112233secretvalue " + std::string(KOX_SIM_PATH) + " --secure 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) text += buf;
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(text.find("KOX_SIM_SEC_KEY3"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST(SecureKeysFromEnvironment, ReadsThirtyTwoHexDigitsPerLevel) {
    // Upper and lower case digits are mixed on purpose: the last pair, "0f", must read as 0x0F.
    setenv("KOX_SIM_SEC_KEY1", "000102030405060708090A0B0C0D0E0f", 1);
    unsetenv("KOX_SIM_SEC_KEY2");
    setenv("KOX_SIM_SEC_KEY3", "ffffffffffffffffffffffffffffffff", 1);
    kox::sim::SecureKeys keys;
    std::string error;
    ASSERT_TRUE(kox::sim::secure_keys_from_environment(keys, error)) << error;
    ASSERT_TRUE(keys[1]);
    EXPECT_EQ((*keys[1])[15], 0x0F);
    // An unset variable is no error; its level simply stays without a key.
    EXPECT_FALSE(keys[2]);
    EXPECT_EQ((*keys[3])[0], 0xFF);
    // Among these are a value too short, one of 34 digits, and one of the right length whose first
    // two characters are not hex digits.
    for (const char *bad :
         {"00", "000102030405060708090A0B0C0D0E0F00", "zz0102030405060708090A0B0C0D0E0F", ""}) {
        setenv("KOX_SIM_SEC_KEY2", bad, 1);
        EXPECT_FALSE(kox::sim::secure_keys_from_environment(keys, error)) << bad;
        EXPECT_EQ(error, "KOX_SIM_SEC_KEY2 must hold 32 hex digits");
    }
    // The environment belongs to the whole process, so these settings would otherwise reach later
    // tests.
    for (int level = 1; level <= 3; ++level) unsetenv(kox::sim::secure_key_variable(level).c_str());
}

} // namespace
