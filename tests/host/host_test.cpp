/*
 * Checks the host functions against the real clock, environment, file system and running process,
 * rather than against substitutes. The version and random tests need no setup, while the others
 * first arrange process-wide or on-disk state: a shifted tick offset, environment variables or a
 * temporary directory. The tick offset has to return to 0, since later tests read the same clock.
 * The process name can only be tested from outside, so a probe program is copied to a chosen path
 * and its output read back.
 */
#include "kox_host.h"
#include "kox_version.h"

#include "host/clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using kox_test::ScopedEnv;
using kox_test::TempDir;

TEST(Host, VersionIsOneConstantText) {
    EXPECT_STREQ(kox_get_version(), "4.02.00");
    // This compares the pointers, not the text: both calls must return the same address.
    EXPECT_EQ(kox_get_version(), kox_get_version());
}

TEST(Host, VersionMacrosAndTextComeFromOneSource) {
    EXPECT_STREQ(KOX_VERSION_TEXT, kox_get_version());
    char text[16];
    // Minor and patch are padded to two digits, so 4, 2 and 0 give 4.02.00. The number below packs
    // the same parts as 4 * 10000 + 2 * 100 + 0 = 40200.
    snprintf(text, sizeof text, "%d.%02d.%02d", KOX_VERSION_MAJOR, KOX_VERSION_MINOR,
             KOX_VERSION_PATCH);
    EXPECT_STREQ(text, kox_get_version());
    EXPECT_EQ(KOX_VERSION_NUMBER,
              KOX_VERSION_MAJOR * 10000 + KOX_VERSION_MINOR * 100 + KOX_VERSION_PATCH);
    static_assert(KOX_VERSION_NUMBER >= 40200, "usable in #if and constant expressions");
}

TEST(Host, TickDifferenceStaysRightAcrossTheWrap) {
    // Puts the clock 50 ms before the wrap; a thread held off the CPU for
    // longer than that between the two reads tries again.
    uint32_t before = 0;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100) << "never read the clock before the wrap";
        // The offset is cleared first because kox_get_time includes it, and the new offset must be
        // worked out from the unshifted time. With 1000 on the clock, the new offset makes it read
        // 0xFFFFFFFF - 50.
        kox::host::set_tick_offset(0);
        kox::host::set_tick_offset(0xFFFFFFFFu - kox_get_time() - 50);
        before = kox_get_time();
        // A value below this means the clock wrapped before the read, so the attempt is repeated.
        if (before >= 0xFFFFFFFFu - 50) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // twice the time left
    uint32_t after = kox_get_time();
    kox::host::set_tick_offset(0);
    EXPECT_LT(after, before) << "the clock wrapped";
    // Unsigned subtraction works modulo 2^32: from 0xFFFFFFCD to 49 it gives 51 + 49 = 100,
    // although after is the smaller number.
    uint32_t elapsed = after - before;
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(Host, CheapTickBoundRunsAFewMsAheadOfTheTick) {
    // The bound read after the tick is ahead of it, or behind by at most a
    // late kernel tick; the closest pair of many shows how far ahead it runs
    // (a preempted pair runs further).
    uint32_t closest = UINT32_MAX;
    for (int i = 0; i < 2000; ++i) {
        uint32_t tick = kox_get_time();
        uint32_t bound = kox::host::tick_bound_ms();
        // The signed view of the difference keeps a bound slightly behind the tick small and
        // negative, also across a wrap.
        ASSERT_GE(int32_t(bound - tick), -20) << "bound " << bound << " before tick " << tick;
        // A bound 5 behind counts as 0; converted straight to unsigned it would be 4294967291.
        closest = std::min(closest, uint32_t(std::max(int32_t(bound - tick), 0)));
    }
    EXPECT_LE(closest, 50u);
}

TEST(Host, RandomFillsTheWholeBuffer) {
    std::array<uint8_t, 64> a{}, b{};
    ASSERT_TRUE(kox_get_random(a.data(), a.size()));
    ASSERT_TRUE(kox_get_random(b.data(), b.size()));
    // Two fills of 64 random bytes are equal with a chance of 1 in 2^512, so equality means the
    // buffers were not filled.
    EXPECT_NE(a, b);
    EXPECT_TRUE(kox_get_random(nullptr, 0));
}

TEST(Host, GetenvAnswersOnlyWhenTheValueFits) {
    char buf[8];
    ScopedEnv seven("KOX_TEST_VALUE", "1234567");
    EXPECT_TRUE(kox_getenv("KOX_TEST_VALUE", buf, 8));
    EXPECT_STREQ(buf, "1234567");
    // Seven characters and the NUL need 8 bytes, so a size of 7 has no room for the terminator.
    EXPECT_FALSE(kox_getenv("KOX_TEST_VALUE", buf, 7)) << "size characters do not fit";
    EXPECT_FALSE(kox_getenv("KOX_TEST_VALUE", buf, 0));
    EXPECT_FALSE(kox_getenv(nullptr, buf, 8));
    EXPECT_FALSE(kox_getenv("KOX_TEST_VALUE", nullptr, 8));
    ScopedEnv empty("KOX_TEST_EMPTY", "");
    // A variable that is set but empty gives the same answer as one that is not set.
    EXPECT_FALSE(kox_getenv("KOX_TEST_EMPTY", buf, 8));
    ScopedEnv unset("KOX_TEST_UNSET", nullptr);
    EXPECT_FALSE(kox_getenv("KOX_TEST_UNSET", buf, 8));
}

TEST(Host, HomeComesFromHomeThenFromThePasswordDatabase) {
    char buf[KOX_MAX_PATH];
    {
        ScopedEnv home("HOME", "/some/where");
        ASSERT_TRUE(kox_get_home_dir(buf));
        EXPECT_STREQ(buf, "/some/where");
    }
    {
        ScopedEnv home("HOME", nullptr);
        ASSERT_TRUE(kox_get_home_dir(buf));
        EXPECT_EQ(buf[0], '/');
    }
    {
        // With the slash this is 301 characters, too long for the result, so HOME is passed over
        // instead of being cut short.
        std::string too_long(300, 'x');
        ScopedEnv home("HOME", ("/" + too_long).c_str());
        ASSERT_TRUE(kox_get_home_dir(buf)) << "falls back to the password database";
        EXPECT_LT(std::string(buf).size(), 260u);
    }
}

TEST(Host, DirectoriesAreCreatedWithAllParents) {
    TempDir dir;
    // Mixed separators: the backslash must act like a slash, so this path and a/b/c/d name the
    // same directory.
    std::string deep = dir.file("a/b\\c/d");
    EXPECT_TRUE(kox_create_directory_recursive(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c/d")));
    EXPECT_TRUE(kox_create_directory_recursive(deep.c_str())) << "already present";
    EXPECT_TRUE(kox_directory_exists(dir.file("a/b/c").c_str()));
    EXPECT_TRUE(kox_directory_exists(dir.file("a\\b\\c").c_str())) << "'\\' separates too";
    EXPECT_EQ(deep, dir.file("a/b\\c/d")) << "the caller's text is untouched";

    EXPECT_FALSE(kox_create_directory_recursive(""));
    EXPECT_FALSE(kox_create_directory_recursive(nullptr));
    EXPECT_FALSE(kox_directory_exists(""));
    EXPECT_FALSE(kox_directory_exists(nullptr));
}

TEST(Host, ARegularFileIsNoDirectory) {
    TempDir dir;
    std::string file = dir.file("plain");
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_FALSE(kox_directory_exists(file.c_str()));
    EXPECT_FALSE(kox_create_directory_recursive(file.c_str()));
    // A parent that is a regular file must stop the creation, not only a file at the end of the
    // path.
    EXPECT_FALSE(kox_create_directory_recursive((file + "/below").c_str()));
}

namespace {

// Runs a copy of the probe from `path` and returns what it printed.
std::string probe_from(const std::string &path) {
    // copy_file throws if the target exists, so each path can be used only once in a test.
    std::filesystem::copy_file(KOX_PROCESS_NAME_PROBE, path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::string out;
    // The single quotes keep the shell from splitting the path; a path that itself contains a
    // single quote would break the command.
    FILE *pipe = popen(("'" + path + "'").c_str(), "r");
    char line[1024];
    while (pipe && std::fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    // Just one newline is removed, so the rest can be compared with the path byte for byte. If the
    // probe could not be started, the result is empty and matches no expectation.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

TEST(Host, ProcessNameIsTheFullPathOrFalseWhenTooLong) {
    TempDir dir;
    std::string fitting = dir.file("probe");
    EXPECT_EQ(probe_from(fitting), fitting);

    // A directory chain that makes the program path exactly 259 and 260 bytes.
    std::string base = dir.path() + "/";
    // Pads the directory path to exactly 200 bytes, which needs a temporary path shorter than
    // that. Splitting the length also keeps each name within the usual 255-byte limit: 259 - 200 -
    // 1 leaves 58 for the file name.
    std::string sub = base + std::string(200 - base.size(), 'd');
    std::filesystem::create_directories(sub);
    std::string exact = sub + "/" + std::string(259 - sub.size() - 1, 'p');
    ASSERT_EQ(exact.size(), 259u);
    EXPECT_EQ(probe_from(exact), exact);
    std::string over = sub + "/" + std::string(260 - sub.size() - 1, 'q');
    ASSERT_EQ(over.size(), 260u);
    // At 260 bytes the path and its NUL need 261, and the probe prints false instead of a
    // shortened path.
    EXPECT_EQ(probe_from(over), "false");
}
