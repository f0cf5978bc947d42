// Whole lines in the log file, also with several writing processes, under
// a file size limit and on a full file system; lines of fast commands are
// gathered into few writes but still reach the file in time.
#include "monitor_fixture.h"

#include "support/process_io.h"

#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kox_test::read_file;

namespace monitor_test {
namespace {

// Exit code of a child whose test cannot run here.
constexpr int kCannotRun = 77;

// Runs `body` in a child process; its exit status as waitpid reports it.
template <typename Body>
int in_child(Body body) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class LogWriting : public LogFileTest {
  protected:
    // A command with `size` parameter bytes of value `fill`, and its answer.
    void command(size_t size, uint8_t fill) {
        send(0, 0x0008, 100, std::vector<uint8_t>(size, fill));
        recv(KOX_OK, {0x01});
    }
};

// An event line as the monitor writes it, with nothing of another line in it.
bool is_whole_event_line(const std::string &line) {
    static const char *const kKinds[] = {"open", "close", "send", "recv", "break"};
    bool known = false;
    for (const char *kind : kKinds)
        known = known || line.rfind(std::string("<p class=\"") + kind + "\" id=\"_", 0) == 0;
    size_t end = line.size() >= 4 ? line.size() - 4 : 0;
    return known && line.compare(end, 4, "</p>") == 0 && line.find("<p ", 1) == std::string::npos &&
           line.find("</p>") == end;
}

// Every byte of the file after the head belongs to a whole line: the file
// ends with a line end and each event line is complete.
void expect_whole_lines(const std::string &text) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    size_t pos = text.find("<article class=\"obj-wrapper\">\n");
    ASSERT_NE(pos, std::string::npos);
    std::istringstream lines(text.substr(pos));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("<p ") == std::string::npos) continue;
        EXPECT_TRUE(is_whole_event_line(line)) << line.substr(0, 200);
    }
}

TEST_F(LogWriting, TwoProcessesAppendingDoNotSpliceTheirLines) {
    // Lines of 12 KiB, longer than any stdio buffer piece.
    constexpr size_t kParams = 4000;
    constexpr int kCommands = 150;
    kox_destroy(stack);
    stack = nullptr;
    auto writer = [&](uint8_t fill) {
        return [&, fill] {
            kox_protocol *own = make_stack();
            if (kox_set_log_path(own, log_file.c_str()) != KOX_OK || kox_open(own) != KOX_OK)
                return 1;
            std::swap(stack, own);
            for (int i = 0; i < kCommands; ++i) command(kParams, fill);
            std::swap(stack, own);
            kox_destroy(own);
            return 0;
        };
    };
    fflush(nullptr);
    pid_t a = fork();
    if (a == 0) _exit(writer(0xAA)());
    pid_t b = fork();
    if (b == 0) _exit(writer(0xBB)());
    int status_a = 0;
    int status_b = 0;
    waitpid(a, &status_a, 0);
    waitpid(b, &status_b, 0);
    ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
    ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);

    std::string text = read_file(log_file);
    expect_whole_lines(text);
    std::string aa, bb;
    for (size_t i = 0; i < kParams; ++i) {
        aa += i ? " AA" : "AA";
        bb += i ? " BB" : "BB";
    }
    size_t sends = 0;
    for (const std::string &line : event_lines(text)) {
        if (line.find("class=\"send\"") == std::string::npos) continue;
        ++sends;
        bool whole = line.find("&lt;" + aa + "&gt;") != std::string::npos ||
                     line.find("&lt;" + bb + "&gt;") != std::string::npos;
        EXPECT_TRUE(whole) << line.substr(0, 120);
    }
    EXPECT_EQ(sends, 2u * kCommands);
}

// The child logs until the file cannot take more; the parent checks that it
// was not killed and that the file holds whole lines only.
int log_until_the_file_fails(kox_protocol *stack, const std::function<void()> &command) {
    for (int i = 0; i < 2000; ++i) {
        command();
        if (!kox_get_log_path(stack, nullptr)) return 0; // stopped, and says so
    }
    return 2; // never failed
}

TEST_F(LogWriting, FileSizeLimitEndsTheLogAtALineAndNeverRaisesSigxfsz) {
    constexpr rlim_t kLimit = 40000;
    int status = in_child([&] {
        rlimit limit{kLimit, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotRun;
        if (kox_open(stack) != KOX_OK) return 3;
        int rc = log_until_the_file_fails(stack, [&] { command(300, 0x5A); });
        // Later events are dropped quietly; a new open tries the file again.
        command(300, 0x5A);
        if (kox_open(stack) != KOX_OK) return 4;
        return rc;
    });
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP() << "no file size limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LE(fs::file_size(log_file), kLimit);
    EXPECT_GT(fs::file_size(log_file), kLimit - 2000);
    expect_whole_lines(read_file(log_file));
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The default mode bounds a device's log per day: below the bound every
// line is whole, one closing line says why the log ends, and neither a new
// opening nor more commands add to it. Parts of a split log count together.
TEST_F(LogWriting, DefaultModeLogStopsAtItsDayBoundWithOneClosingLine) {
    const std::string closing = "<p class=\"stopped\">Logging stopped for today: this log "
                                "reached its limit of 20000 bytes (kox_set_log_day_limit).";
    for (uint64_t part_limit : {uint64_t(0), uint64_t(8000)}) {
        SCOPED_TRACE(part_limit);
        std::filesystem::remove(log_file);
        ASSERT_EQ(kox_set_log_day_limit(stack, 20000), KOX_OK);
        ASSERT_EQ(kox_set_log_file_limit(stack, part_limit), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        for (int i = 0; i < 100; ++i) command(40, 0x5A);
        ASSERT_EQ(kox_close(stack), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        for (int i = 0; i < 10; ++i) command(40, 0x5A);
        ASSERT_EQ(kox_close(stack), KOX_OK);

        std::string all;
        for (const auto &e : fs::directory_iterator(home.path()))
            if (e.path().extension() == ".html") all += read_file(e.path().string());
        // The closing line fills the log to its bound, or runs over it by
        // its own length at most.
        EXPECT_GE(all.size(), 20000u);
        EXPECT_LE(all.size(), 20000u + closing.size() + 5);
        EXPECT_EQ(count_of(all, closing), 1u);
        std::string last_part = read_file(part_limit ? home.file("trace.3.html") : log_file);
        size_t at = last_part.rfind(closing);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(last_part.ends_with("</p>\n"));
        if (!part_limit) expect_whole_lines(last_part.substr(0, at));
        for (const auto &e : fs::directory_iterator(home.path()))
            if (e.path().extension() == ".html") fs::remove(e.path());
    }
}

TEST(LogDayLimit, EnabledLogsAreUnboundedAndTheDefaultModeIsBounded) {
    kox_test::ScopedEnv enabled{"KOX_LOGS", "enabled"};
    kox_protocol *stack = kox_create();
    EXPECT_EQ(kox::monitor::find_monitor(stack)->day_limit, 0u);
    kox_destroy(stack);
    kox_test::ScopedEnv unset{"KOX_LOGS", nullptr};
    stack = kox_create();
    EXPECT_EQ(kox::monitor::find_monitor(stack)->day_limit, KOX_LOG_DAY_LIMIT_DEFAULT);
    EXPECT_EQ(kox_set_log_day_limit(stack, 0), KOX_OK);
    EXPECT_EQ(kox::monitor::find_monitor(stack)->day_limit, 0u) << "the bound can be removed";
    kox_destroy(stack);
    EXPECT_EQ(kox_set_log_day_limit(nullptr, 1), KOX_ERR_INVALID_API_CALL);
}

// A small file system of its own in a private mount namespace (as root, or
// as an unprivileged user through a user namespace).
bool mount_small_file_system(const std::string &dir) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("kox-test", dir.c_str(), "tmpfs", 0, "size=96k") == 0;
}

TEST_F(LogWriting, FullFileSystemEndsTheLogAtALine) {
    std::string dir = home.file("small");
    fs::create_directories(dir);
    std::string file = dir + "/trace.html";
    int status = in_child([&] {
        if (!mount_small_file_system(dir)) return kCannotRun;
        if (kox_set_log_path(stack, file.c_str()) != KOX_OK || kox_open(stack) != KOX_OK) return 3;
        int rc = log_until_the_file_fails(stack, [&] { command(700, 0x33); });
        if (rc != 0) return rc;
        std::string text = read_file(file);
        if (text.empty() || text.back() != '\n') return 5;
        // The parent cannot see this mount: the file is checked here.
        std::ofstream(home.file("copy.html")) << text;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP() << "cannot mount a small file system";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    expect_whole_lines(read_file(home.file("copy.html")));
}

TEST_F(LogWriting, FastCommandsAreGatheredIntoFewWritesAndNoneIsLost) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    constexpr int kCommands = 2000;
    long long before = kox_test::write_calls();
    for (int i = 0; i < kCommands; ++i) command(3, 0x11); // the clock stands still
    long long writes = kox_test::write_calls() - before;
    EXPECT_LT(writes, kCommands / 10) << "lines are gathered";
    ASSERT_EQ(kox_close(stack), KOX_OK);
    std::string text = read_file(log_file);
    expect_whole_lines(text);
    EXPECT_EQ(event_lines(text).size(), 2u * kCommands + 2);
}

TEST_F(LogWriting, GatheredLinesReachTheFileWithinTheWindow) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    for (int i = 0; i < 100; ++i) command(3, 0x11);
    size_t written = event_lines(read_file(log_file)).size();
    EXPECT_LT(written, 201u) << "the fast commands are gathered";
    FakeClock::advance(200);
    command(3, 0x22);
    // Everything up to the latest answer is in the file, without a close.
    EXPECT_EQ(event_lines(read_file(log_file)).size(), 203u);
}

TEST_F(LogWriting, CommandLinesGoOutTogether) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    for (int i = 0; i < 100; ++i) command(3, 0x11);
    FakeClock::advance(200);
    // Once lines are gathered, a command's send line waits for its answer.
    send(0, 0x0004, 50);
    EXPECT_EQ(read_file(log_file).find("Sys.GetInfo"), std::string::npos);
    recv(KOX_OK, {});
    std::vector<std::string> lines = event_lines(read_file(log_file));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Sys.GetInfo"), std::string::npos);
    EXPECT_NE(lines.back().find("class=\"recv\""), std::string::npos);
}

TEST_F(LogWriting, AnchorAndPathWriteTheGatheredLinesFirst) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    for (int i = 0; i < 100; ++i) command(3, 0x11);
    const char *anchor = nullptr;
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    ASSERT_NE(anchor, nullptr);
    std::string text = read_file(log_file);
    EXPECT_NE(text.find(std::string("id=\"") + (anchor + 1) + "\""), std::string::npos);
    EXPECT_EQ(event_lines(text).size(), 201u);
}

TEST_F(LogWriting, FailedFileIsTriedAgainAfterSetLogPath) {
    int status = in_child([&] {
        rlimit limit{20000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotRun;
        if (kox_open(stack) != KOX_OK) return 3;
        if (log_until_the_file_fails(stack, [&] { command(300, 0x5A); }) != 0) return 4;
        std::string other = home.file("other.html");
        if (kox_set_log_path(stack, other.c_str()) != KOX_OK) return 5;
        command(3, 0x11);
        const char *path = kox_get_log_path(stack, nullptr);
        return path && other == path && event_lines(read_file(other)).size() == 2 ? 0 : 6;
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP();
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace monitor_test
