// Log files that cannot be turned against their user: whatever another
// user planted at the log path (links, a foreign file, a FIFO, a directory)
// is refused, and a log file or directory of ours that others may read or
// write is made private before it is used.
#include "monitor_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kox_test::read_file;
using kox_test::ScopedEnv;

namespace monitor_test {
namespace {

constexpr const char *kToday = "2026-12-22";
constexpr const char *kVictimText = "precious\n";

// Uses lstat, so a link in the path's last place would show its own mode and not that of its
// target. The mask keeps the nine permission bits and drops the file type. If lstat fails, the
// test is marked as failed and the zeroed st gives 0.
mode_t permissions(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// What is planted at the log path, and where its effect would show.
struct Planted {
    const char *name;
    // Prepares the home directory; answers the path that must stay as it was.
    std::string (*plant)(const std::string &home);
    bool needs_root; // another user's file can only be made by root
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const Planted &planted, std::ostream *out) {
    *out << planted.name;
}

std::string date_dir(const std::string &home) {
    return home + "/kox-logs/" + kToday;
}
std::string log_file(const std::string &home) {
    return date_dir(home) + "/HID-00012345.html";
}
// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the path is handed out. Callers later compare the content with kVictimText.
std::string victim(const std::string &home) {
    std::string path = home + "/victim";
    std::ofstream(path) << kVictimText;
    return path;
}

// Each plant returns the path where damage would show. For a link that is the far side, since the
// link itself would look the same after a write through it. For the other cases it is the log path
// itself.
const Planted kPlanted[] = {
    {"LinkToAFileOfTheUser",
     [](const std::string &home) {
         fs::create_directories(date_dir(home));
         std::string target = victim(home);
         fs::create_symlink(target, log_file(home));
         return target;
     },
     false},
    {"DanglingLink",
     [](const std::string &home) {
         fs::create_directories(date_dir(home));
         // The target is not created, so its state before the test is "missing". An open that
         // creates files through the link would turn that into "file:".
         std::string target = home + "/created-by-the-link";
         fs::create_symlink(target, log_file(home));
         return target;
     },
     false},
    {"LinkedDateDirectory",
     [](const std::string &home) {
         std::string elsewhere = home + "/elsewhere";
         fs::create_directories(elsewhere);
         // Stops at kox-logs, because the date entry below it must still be free for the link.
         fs::create_directories(home + "/kox-logs");
         fs::create_directory_symlink(elsewhere, date_dir(home));
         return elsewhere + "/HID-00012345.html";
     },
     false},
    {"LinkedDatedDirectoryBesideKoxLogs",
     [](const std::string &home) {
         std::string elsewhere = home + "/elsewhere";
         fs::create_directories(elsewhere);
         // This directory is preferred over kox-logs when both exist, so it is reached by a path
         // of its own and needs its own case.
         fs::create_directory_symlink(elsewhere, home + "/kox-logs-" + kToday);
         return elsewhere + "/HID-00012345.html";
     },
     false},
    {"LinkedKoxLogsDirectory",
     [](const std::string &home) {
         std::string elsewhere = home + "/elsewhere";
         // The date directory exists behind the link, so the whole log path resolves. The link is
         // then the one thing that can cause a refusal.
         fs::create_directories(elsewhere + "/" + kToday);
         fs::create_directory_symlink(elsewhere, home + "/kox-logs");
         return elsewhere + "/" + kToday + "/HID-00012345.html";
     },
     false},
    {"FileOfAnotherUser",
     [](const std::string &home) {
         fs::create_directories(date_dir(home));
         std::string file = log_file(home);
         std::ofstream(file) << kVictimText;
         EXPECT_EQ(chown(file.c_str(), 65534, 65534), 0);
         return file;
     },
     true},
    {"DateDirectoryOfAnotherUser",
     [](const std::string &home) {
         fs::create_directories(date_dir(home));
         // The log file is not made here, so the guarded state is "missing" and a file created in
         // the foreign directory would show.
         EXPECT_EQ(chown(date_dir(home).c_str(), 65534, 65534), 0);
         return log_file(home);
     },
     true},
    {"Fifo",
     [](const std::string &home) {
         fs::create_directories(date_dir(home));
         // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test
         // instead of failing it.
         EXPECT_EQ(mkfifo(log_file(home).c_str(), 0600), 0);
         return log_file(home);
     },
     false},
    {"DirectoryAtTheFilePath",
     [](const std::string &home) {
         fs::create_directories(log_file(home));
         return log_file(home);
     },
     false},
};

// The state of a path as far as the test can tell: kind and content.
std::string state_of(const std::string &path) {
    // With lstat a link counts as "other" and is not followed. Content is read from regular files
    // alone, as reading a FIFO without a writer would block. An empty directory gives
    // "directory:1" and one with entries "directory:0", so a file added to it changes the answer.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISREG(st.st_mode)) return "file:" + read_file(path);
    if (S_ISDIR(st.st_mode)) return "directory:" + std::to_string(fs::is_empty(path));
    return "other";
}

class PlantedAtTheLogPath : public MonitorTest, public ::testing::WithParamInterface<Planted> {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so nothing is planted and the test body does not run.
        if (GetParam().needs_root && geteuid() != 0) GTEST_SKIP() << "needs root for chown";
        MonitorTest::SetUp();
        guarded = GetParam().plant(home.path());
        // Taken before a stack exists, so the later comparison covers everything from make_stack
        // onwards.
        before = state_of(guarded);
    }
    std::string guarded;
    std::string before;
};

// Without KOX_LOGS a refused log is no error: open, command, answer and close all succeed, and the
// planted object keeps its state.
TEST_P(PlantedAtTheLogPath, IsNotWrittenInTheDefaultMode) {
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    send(0, 0x0004, 50);
    recv(KOX_OK, {0xAB});
    ASSERT_EQ(kox_close(stack), KOX_OK);
    EXPECT_EQ(state_of(guarded), before);
}

TEST_P(PlantedAtTheLogPath, FailsTheOpenInTheEnabledMode) {
    ScopedEnv env("KOX_LOGS", "enabled");
    stack = make_stack();
    EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
    EXPECT_EQ(device().layer()->opened, 1) << "the transport below stays open";
    EXPECT_EQ(state_of(guarded), before);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Monitor, PlantedAtTheLogPath, ::testing::ValuesIn(kPlanted),
                         [](const auto &info) { return std::string(info.param.name); });

class PrivateLog : public MonitorTest {};

TEST_F(PrivateLog, TooOpenFileAndDirectoriesOfOursAreTightened) {
    std::string dir = home.path() + "/kox-logs/" + kToday;
    fs::create_directories(dir);
    std::string file = dir + "/HID-00012345.html";
    { std::ofstream(file) << "earlier\n"; }
    // The modes are set by chmod after creation, because the umask would take bits away from those
    // given at creation.
    ASSERT_EQ(chmod((home.path() + "/kox-logs").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(permissions(home.path() + "/kox-logs"), 0700u);
    EXPECT_EQ(permissions(dir), 0700u);
    EXPECT_EQ(permissions(file), 0600u);
    // The one event line is the open. The text "earlier" has no event markup and does not count.
    EXPECT_EQ(event_lines(read_file(file)).size(), 1u) << "the file is still used";
}

TEST_F(PrivateLog, ConfiguredDirectoryMayBeALinkButNotTheFileInIt) {
    // The user's own choice of directory is followed; what lies below it is not.
    std::string real = home.file("real");
    fs::create_directories(real);
    fs::create_directory_symlink(real, home.file("chosen"));
    stack = make_stack();
    // The trailing slash marks the path as a directory, and the monitor adds the file name itself.
    ASSERT_EQ(kox_set_log_path(stack, (home.file("chosen") + "/").c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(event_lines(read_file(real + "/HID-00012345.html")).size(), 1u);
    ASSERT_EQ(kox_destroy(stack), KOX_OK);
    stack = nullptr;

    std::string target = victim(home.path());
    // The first half left a regular log under this name. It has to go before a link can take its
    // place.
    fs::remove(real + "/HID-00012345.html");
    fs::create_symlink(target, real + "/HID-00012345.html");
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, (home.file("chosen") + "/").c_str()), KOX_OK);
    // The mode is still the default one, so the refused file does not fail the open. In the
    // enabled mode the same refusal gives KOX_ERR_OPEN_IO, as the next test shows.
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(read_file(target), kVictimText);
}

TEST_F(PrivateLog, ConfiguredFileThatIsALinkIsRefused) {
    std::string target = victim(home.path());
    std::string link = home.file("trace.html");
    fs::create_symlink(target, link);
    ScopedEnv env("KOX_LOGS", "enabled");
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, link.c_str()), KOX_OK);
    EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
    EXPECT_EQ(read_file(target), kVictimText);
}

} // namespace
} // namespace monitor_test
