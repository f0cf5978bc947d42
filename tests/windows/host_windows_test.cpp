// The host services of kox_host.h through their Windows bindings.
#include "host/paths.h"
#include "kox_host.h"
#include "support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WindowsClock, TickIsMonotonicAndCountsMilliseconds) {
    uint32_t before = kox_get_time();
    Sleep(60);
    uint32_t elapsed = kox_get_time() - before;
    EXPECT_GE(elapsed, 55u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(WindowsRandom, FillsTheBufferAndRefusesNull) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(kox_get_random(a, sizeof a));
    ASSERT_TRUE(kox_get_random(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_TRUE(kox_get_random(nullptr, 0));
    EXPECT_FALSE(kox_get_random(nullptr, 4));
}

TEST(WindowsEnvironment, ReadsWhatTheProcessSetAndLeavesShortBuffersAlone) {
    kox_test::ScopedEnv set("KOX_WIN_TEST", "value");
    char buffer[16] = "unchanged";
    ASSERT_TRUE(kox_getenv("KOX_WIN_TEST", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "value");
    char tight[5] = "xxxx";
    EXPECT_FALSE(kox_getenv("KOX_WIN_TEST", tight, sizeof tight)); // needs 6 bytes
    EXPECT_STREQ(tight, "xxxx");
    kox_test::ScopedEnv empty("KOX_WIN_TEST_EMPTY", "");
    EXPECT_FALSE(kox_getenv("KOX_WIN_TEST_EMPTY", buffer, sizeof buffer));
    EXPECT_FALSE(kox_getenv("KOX_WIN_TEST_UNSET_NAME", buffer, sizeof buffer));
}

TEST(WindowsPaths, ProfileDirectoryAndProgramPath) {
    char home[KOX_MAX_PATH];
    ASSERT_TRUE(kox_get_home_dir(home));
    EXPECT_TRUE(kox_directory_exists(home)) << home;
    char program[KOX_MAX_PATH];
    ASSERT_TRUE(kox_get_process_name(program));
    std::string name = program;
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".exe");
    EXPECT_NE(GetFileAttributesA(program), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsDirectories, CreatesEveryLevelWithEitherSeparator) {
    kox_test::TempDir dir;
    std::string deep = dir.path() + "\\a/b\\c";
    EXPECT_FALSE(kox_directory_exists(deep.c_str()));
    ASSERT_TRUE(kox_create_directory_recursive(deep.c_str()));
    EXPECT_TRUE(kox_directory_exists(deep.c_str()));
    EXPECT_TRUE(kox_create_directory_recursive(deep.c_str())) << "an existing one is fine";
    // A file in the way is no directory.
    std::string file = dir.path() + "/file";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_FALSE(kox_create_directory_recursive((file + "/below").c_str()));
    EXPECT_FALSE(kox_directory_exists(file.c_str()));
}

} // namespace
