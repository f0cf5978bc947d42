/*
 * Checks which log file the monitor chooses and what it does when that file cannot be had. The
 * choice follows from KOX_LOGS, the home directory, the path set on the stack, the device's
 * identity and the current day. Tests prepare directories and environment first, then make a
 * stack, ask for its path, and run a short session whose event lines are counted in the file. An
 * open, a command, its answer and a close give four lines. Later tests cover how a file begins,
 * how it is shared or reopened, and how a new day moves the log elsewhere.
 */
#include "monitor_fixture.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kox::monitor::LogMode;
using kox_test::read_file;
using kox_test::ScopedEnv;

namespace monitor_test {
namespace {

constexpr const char *kToday = "2026-12-22";

// Follows links, as stat does. The nine permission bits remain after the mask, and a failed stat
// marks the test as failed and returns 0.
mode_t permissions(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// The path must exist: fs::is_empty throws for a missing one, which fails the test instead of
// passing as empty.
bool is_empty_dir(const std::string &path) {
    return fs::is_empty(path);
}

class LogLocation : public MonitorTest {
  protected:
    // Open, one command, one answer, close.
    void run_session() {
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_EQ(kox_open(stack), KOX_OK);
        send(0, 0x0004, 50);
        recv(KOX_OK, {0xAB});
        ASSERT_EQ(kox_close(stack), KOX_OK);
    }
    // The file the monitor picks when no path is set and no dated directory lies beside kox-logs.
    std::string default_file() const {
        return home.path() + "/kox-logs/" + kToday + "/HID-00012345.html";
    }
};

TEST_F(LogLocation, ModeIsTakenFromKoxLogsExactly) {
    struct Case {
        // nullptr stands for an unset variable, which differs from the empty string in the table
        // even though both give the default mode.
        const char *value;
        LogMode mode;
    } cases[] = {
        {nullptr, LogMode::Default},
        {"enabled", LogMode::Enabled},
        {"disabled", LogMode::Disabled},
        {"Enabled", LogMode::Default},
        {"ENABLED", LogMode::Default},
        {"Disabled", LogMode::Default},
        {"enabled ", LogMode::Default},
        {"", LogMode::Default},
        {"yes", LogMode::Default},
        // 16 characters do not fit the 16-byte buffer with their NUL.
        {"enabled_16_chars", LogMode::Default},
        {"disabled_16_char", LogMode::Default},
        {"disabled", LogMode::Disabled},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so each case starts without the value of the one before.
        ScopedEnv env("KOX_LOGS", c.value);
        EXPECT_EQ(kox::monitor::read_log_mode(), c.mode) << (c.value ? c.value : "(unset)");
    }
}

// The path is named before any open and although its directory is missing. The session then runs
// without an error, and the home directory stays empty: in this mode not even kox-logs is created.
TEST_F(LogLocation, DefaultModeWithoutDirectoriesWritesNothingButNamesThePath) {
    stack = make_stack();
    EXPECT_EQ(path_of(stack), default_file());
    run_session();
    EXPECT_TRUE(is_empty_dir(home.path()));
}

TEST_F(LogLocation, DefaultModeWritesIntoAnExistingDateDirectory) {
    fs::create_directories(home.path() + "/kox-logs/" + kToday);
    stack = make_stack();
    run_session();
    EXPECT_EQ(event_lines(read_file(default_file())).size(), 4u);
}

// With both candidates present, the one beside kox-logs wins and the other receives no file at
// all.
TEST_F(LogLocation, DatedDirectoryBesideKoxLogsIsPreferred) {
    std::string dated = home.path() + "/kox-logs-" + kToday;
    fs::create_directories(dated);
    fs::create_directories(home.path() + "/kox-logs/" + kToday);
    stack = make_stack();
    EXPECT_EQ(path_of(stack), dated + "/HID-00012345.html");
    run_session();
    EXPECT_TRUE(fs::exists(dated + "/HID-00012345.html"));
    EXPECT_TRUE(is_empty_dir(home.path() + "/kox-logs/" + kToday));
}

// No log is opened here, so the directories need not exist. The name is built anew at each query:
// changing the identity changes the answer without another kox_set_log_path.
TEST_F(LogLocation, FileNameUsesTheLastPartOfTypeAndId) {
    device().set_identity("RS232", "COM3");
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, "logs/"), KOX_OK);
    EXPECT_EQ(path_of(stack), "logs/RS232-COM3.html");
    device().set_identity("RS232", "/dev/ttyUSB0");
    EXPECT_EQ(path_of(stack), "logs/RS232-ttyUSB0.html");
    // A backslash at the end marks a directory just as a slash does. In the id both characters
    // separate parts, so "a\b/c" leaves "c".
    ASSERT_EQ(kox_set_log_path(stack, "C:\\logs\\"), KOX_OK);
    device().set_identity("RS232", "a\\b/c");
    EXPECT_EQ(path_of(stack), "C:\\logs\\RS232-c.html");
}

// One stack is moved from a directory to a file and back to the default. Each session writes its
// four lines to the path set at that time, so a closed stack can be given a new log and opened
// again.
TEST_F(LogLocation, ConfiguredDirectoryAndFile) {
    std::string dir = home.path() + "/mine/";
    fs::create_directories(dir);
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, dir.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), dir + "HID-00012345.html");
    run_session();
    EXPECT_EQ(event_lines(read_file(dir + "HID-00012345.html")).size(), 4u);

    std::string file = home.path() + "/trace.html";
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), file);
    run_session();
    EXPECT_EQ(event_lines(read_file(file)).size(), 4u);

    // Both nullptr and the empty string drop the configured path and bring the default one back.
    ASSERT_EQ(kox_set_log_path(stack, nullptr), KOX_OK);
    EXPECT_EQ(path_of(stack), default_file());
    ASSERT_EQ(kox_set_log_path(stack, ""), KOX_OK);
    EXPECT_EQ(path_of(stack), default_file());
}

TEST_F(LogLocation, RelativeFileNameIsUsedUnchanged) {
    std::string old_cwd = fs::current_path();
    // The working directory belongs to the whole process, so the old one is kept and restored at
    // the end for the tests that follow.
    ASSERT_EQ(chdir(home.path().c_str()), 0);
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, "trace.html"), KOX_OK);
    EXPECT_EQ(path_of(stack), "trace.html");
    run_session();
    EXPECT_TRUE(fs::exists(home.path() + "/trace.html"));
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST_F(LogLocation, PathsOver259CharactersAreNotUsed) {
    stack = make_stack();
    std::string dir = home.path() + "/";
    // Fills the path up to exactly 259 characters. With a dir of 21 characters, 238 are added. The
    // dir must not be longer than 259, or the unsigned subtraction would wrap around.
    std::string file = dir + std::string(259 - dir.size(), 'f');
    ASSERT_EQ(file.size(), 259u);
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), file);
    // At 260 characters the path is still accepted with KOX_OK, but the monitor then has no path.
    // A caller learns this from the empty answer and not from the return code.
    file += "f";
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), "");

    // A directory is cut to 259 characters, so no file name fits behind it.
    std::string long_dir = dir + std::string(300, 'd') + "/";
    ASSERT_EQ(kox_set_log_path(stack, long_dir.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), "");
    // Here the directory is short and the name is too long: "d/", "HID-", 300 digits and ".html"
    // make 311 characters.
    device().set_identity("USB/HID", std::string(300, '9'));
    ASSERT_EQ(kox_set_log_path(stack, "d/"), KOX_OK);
    EXPECT_EQ(path_of(stack), "");
}

// The path is accepted but not used: the query answers with an empty text, and a full session
// leaves no file behind.
TEST_F(LogLocation, DisabledModeIgnoresAConfiguredPath) {
    ScopedEnv env("KOX_LOGS", "disabled");
    stack = make_stack();
    std::string file = home.path() + "/trace.html";
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    EXPECT_EQ(path_of(stack), "");
    run_session();
    EXPECT_FALSE(fs::exists(file));
}

// Once monitoring is suppressed, setting a path is refused with the same error as for a null
// stack, while asking for the path just gives an empty text.
TEST_F(LogLocation, WithoutMonitorThereIsNoPath) {
    stack = make_stack();
    ASSERT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(path_of(stack), "");
    EXPECT_EQ(kox_set_log_path(stack, "x.html"), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_set_log_path(nullptr, "x.html"), KOX_ERR_INVALID_API_CALL);
}

TEST_F(LogLocation, PathTextComesFromTheStackPoolWithoutCallerPool) {
    stack = make_stack();
    // With nullptr as the pool, the text is allocated from the stack's own pool, which therefore
    // must exist afterwards.
    const char *text = kox_get_log_path(stack, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), default_file());
    EXPECT_NE(stack->mempool, nullptr);
}

// A default name needs the device's type and id. Without them there is no path, and nothing is
// written even though the date directory is there.
TEST_F(LogLocation, DeviceWithoutIdentity) {
    device().clear_identity();
    fs::create_directories(home.path() + "/kox-logs/" + kToday);
    stack = make_stack();
    EXPECT_EQ(path_of(stack), "");
    run_session();
    EXPECT_TRUE(is_empty_dir(home.path() + "/kox-logs/" + kToday));

    std::string file = home.path() + "/trace.html";
    // A complete file name does not depend on the identity, so logging works again and a question
    // mark takes the device's place in the title and heading.
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    run_session();
    std::string text = read_file(file);
    EXPECT_NE(text.find("<title>? on 2026-12-22</title>"), std::string::npos);
    EXPECT_NE(text.find("<h1>Monitored Data at ? on 2026-12-22</h1>"), std::string::npos);
    EXPECT_EQ(event_lines(text).size(), 4u);
}

// Unlike the default mode, the enabled mode makes the missing directories itself. Both levels and
// the file must end up accessible to their owner alone.
TEST_F(LogLocation, EnabledModeCreatesPrivateDirectoryAndFile) {
    ScopedEnv env("KOX_LOGS", "enabled");
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(permissions(home.path() + "/kox-logs"), 0700u);
    EXPECT_EQ(permissions(home.path() + "/kox-logs/" + kToday), 0700u);
    EXPECT_EQ(permissions(default_file()), 0600u);
}

TEST_F(LogLocation, EnabledModeWithUnwritableHomeFailsOpenButLeavesTransportOpen) {
    ScopedEnv env("KOX_LOGS", "enabled");
    // A home that is a regular file cannot hold directories, even for root;
    // a read-only home directory is tried as well where permissions apply.
    std::string file_home = home.file("not-a-directory");
    { std::ofstream(file_home) << "x"; }
    std::vector<std::string> homes{file_home};
    // Root is not held back by permission bits, so the read-only directory would not make the open
    // fail and is left out.
    if (geteuid() != 0) {
        fs::create_directories(home.file("read-only"));
        ASSERT_EQ(chmod(home.file("read-only").c_str(), 0500), 0);
        homes.push_back(home.file("read-only"));
    }
    for (const std::string &unwritable : homes) {
        // Ends with each pass, so HOME points to the fixture's directory again for the open after
        // the loop.
        ScopedEnv home_env("HOME", unwritable.c_str());
        stack = make_stack();
        EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO) << unwritable;
        // The layer below was opened and stays so, while the monitor layer and the stack as a
        // whole count as closed.
        EXPECT_EQ(device().layer()->opened, 1);
        EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR)->opened, 0);
        EXPECT_EQ(stack->opened, 0);
        ASSERT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
    // A later open tries again and succeeds once a log directory can be made.
    stack = make_stack();
    EXPECT_EQ(kox_open(stack), KOX_OK);
    EXPECT_TRUE(fs::exists(default_file()));
}

TEST_F(LogLocation, EnabledModeWithoutLogDirectoryFailsOpenAlsoWhenTheLayersBelowFail) {
    ScopedEnv env("KOX_LOGS", "enabled");
    std::string file_home = home.file("not-a-directory");
    { std::ofstream(file_home) << "x"; }
    ScopedEnv home_env("HOME", file_home.c_str());
    device().open_result = KOX_ERR_NO_DEVICE_FOUND;
    stack = make_stack();
    // Both the log and the device fail here, and the log's error is the one returned. The device's
    // error shows once the log can be opened.
    EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
    // Once the directory can be made, the failure below is returned.
    ASSERT_EQ(kox_set_log_path(stack, home.file("trace.html").c_str()), KOX_OK);
    EXPECT_EQ(kox_open(stack), KOX_ERR_NO_DEVICE_FOUND);
}

TEST_F(LogLocation, NewFileStartsWithHeadAndAnArticleOfItsOwn) {
    std::string file = home.path() + "/trace.html";
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    run_session();
    std::string text = read_file(file);
    // rfind with position 0 can match at the start alone, so this tests that the file begins with
    // the text.
    EXPECT_EQ(text.rfind("<!DOCTYPE html>\n<head>\n<title>00012345 on 2026-12-22</title>", 0), 0u);
    std::string split =
        "<article></article>\n<article class=\"obj-wrapper\">\n<p class=\"open\" id=\"_1\">";
    EXPECT_NE(text.find(split), std::string::npos);
}

TEST_F(LogLocation, ReopenedFileNumbersFromItsSizeInANewArticle) {
    std::string file = home.path() + "/trace.html";
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    run_session();
    ASSERT_EQ(kox_destroy(stack), KOX_OK);
    // Measured after the stack is destroyed, so it includes the last line of the first session.
    size_t size = fs::file_size(file);

    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    std::string text = read_file(file);
    char id[32];
    // The first id of the new session is the old file size in hexadecimal: a file of 4096 bytes
    // continues with "_1000".
    snprintf(id, sizeof id, "id=\"_%zx\"", size);
    std::string expected =
        "</p>\n</article>\n<article class=\"obj-wrapper\">\n<p class=\"open\" " + std::string(id);
    // The expected text starts with the five bytes of "</p>" and its line end, which close the old
    // content. For a size of 4096 it is found at 4091, so the old lines are kept and the new
    // article follows them directly.
    EXPECT_EQ(text.find(expected), size - 5) << text.substr(size - 5);
    // The search starts behind the first character, so the head at position 0 is passed over and a
    // second one would be found.
    EXPECT_EQ(text.find("<!DOCTYPE", 1), std::string::npos);
}

TEST_F(LogLocation, TwoMonitorsInOneFileEachWriteTheirOwnArticle) {
    std::string file = home.path() + "/trace.html";
    stack = make_stack();
    kox_protocol *second = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_set_log_path(second, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(kox_open(second), KOX_OK);
    // send works on the fixture's stack, so the two are swapped to let the second monitor write,
    // and swapped back for the first.
    std::swap(stack, second);
    send(0, 0x0004, 50);
    std::swap(stack, second);
    send(0, 0x0008, 50);
    ASSERT_EQ(kox_destroy(second), KOX_OK);

    std::string text = read_file(file);
    // The id "_1" belongs to the open that found the file new, which marks the article of the
    // first monitor.
    size_t first_article =
        text.find("<article class=\"obj-wrapper\">\n<p class=\"open\" id=\"_1\"");
    size_t second_article = text.find("<article class=\"obj-wrapper\">", first_article + 1);
    ASSERT_NE(first_article, std::string::npos);
    ASSERT_NE(second_article, std::string::npos);
    EXPECT_EQ(text.find("<article class=\"obj-wrapper\">", second_article + 1), std::string::npos);
    // Both monitors' ids stay unique within the file.
    std::vector<std::string> lines = event_lines(text);
    std::set<std::string> ids;
    for (const std::string &line : lines) ids.insert(line.substr(0, line.find("><a")));
    EXPECT_EQ(ids.size(), lines.size());
}

TEST_F(LogLocation, DayChangeBeginsANewFile) {
    // 23:59:59.000 UTC on 2026-12-22.
    FakeClock::install(1797983999000, 5000);
    // The default mode makes no directories, so both days need theirs before the clock passes
    // midnight.
    fs::create_directories(home.path() + "/kox-logs/2026-12-22");
    fs::create_directories(home.path() + "/kox-logs/2026-12-23");
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    send(0, 0x0004, 50);
    // Moves the clock to 00:00:00.000 on the 23rd. The open and the first command stay in the old
    // file, and the next command starts the new one.
    FakeClock::advance(1000);
    send(0, 0x0004, 50);
    std::string old_day = read_file(home.path() + "/kox-logs/2026-12-22/HID-00012345.html");
    std::string new_day = read_file(home.path() + "/kox-logs/2026-12-23/HID-00012345.html");
    EXPECT_EQ(event_lines(old_day).size(), 2u);
    ASSERT_EQ(event_lines(new_day).size(), 1u);
    EXPECT_NE(new_day.find("<title>00012345 on 2026-12-23</title>"), std::string::npos);
    // Ids start again at "_1" in the new file, but the time since the previous event, 1.000 s, is
    // still counted across the change of file.
    EXPECT_EQ(event_lines(new_day)[0].rfind(
                  "<p class=\"send\" id=\"_1\"><a href=\"#_1\">00:00:00.000 <span>1.000</span>", 0),
              0u);
    EXPECT_EQ(path_of(stack), home.path() + "/kox-logs/2026-12-23/HID-00012345.html");
}

TEST_F(LogLocation, DayTestUsesTheStandardOffsetOfTheZone) {
    // New York (UTC-5 standard): 2026-12-22 23:59:59 local is 04:59:59 UTC
    // on the 23rd; one second later the local day changes.
    ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
    // Makes the C library read TZ again, as changing the variable alone need not affect local time
    // conversions.
    tzset();
    FakeClock::install(1798001999000, 5000);
    fs::create_directories(home.path() + "/kox-logs/2026-12-22");
    fs::create_directories(home.path() + "/kox-logs/2026-12-23");
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Reaches 05:00:00 UTC, which is midnight in this zone. In UTC both events fall on the 23rd,
    // so a day taken from UTC would put both into one file.
    FakeClock::advance(1000);
    send(0, 0x0004, 50);
    EXPECT_EQ(event_lines(read_file(home.path() + "/kox-logs/2026-12-22/HID-00012345.html")).size(),
              1u);
    EXPECT_EQ(event_lines(read_file(home.path() + "/kox-logs/2026-12-23/HID-00012345.html")).size(),
              1u);
    kox_destroy(stack);
    stack = nullptr;
    tzset();
}

TEST_F(LogLocation, SetLogPathResetsTheAnchorAndFailsCleanlyWithoutMemory) {
    std::string file = home.path() + "/trace.html";
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    const char *anchor = nullptr;
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    ASSERT_NE(anchor, nullptr);
    EXPECT_STREQ(anchor, "#_1");
    // Setting the same path again is enough to forget the anchor, which stays null until a further
    // event is logged.
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    EXPECT_EQ(anchor, nullptr);
    {
        // Makes the first allocation within this block fail, and delivered() confirms that it
        // happened. The block ends before path_of, which needs memory for its text.
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_set_log_path(stack, "elsewhere.html"), KOX_ERR_OUT_OF_MEMORY);
        EXPECT_TRUE(fail.delivered());
    }
    // After the failure neither the new path nor the earlier trace.html is in use: the monitor is
    // back at the default.
    EXPECT_EQ(path_of(stack), default_file());
}

} // namespace
} // namespace monitor_test
