// How often the monitor looks for its log: a missing directory is looked
// for again about once a second and at once when the day changes; a file
// that has reached the opt-in size limit is continued in the next part.
#include "monitor_fixture.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using kox_test::read_file;

namespace monitor_test {
namespace {

class LogLookup : public MonitorTest {
  protected:
    // Takes the day as a parameter, because the tests here look at files on both sides of
    // midnight.
    std::string day_file(const char *day) const {
        return home.path() + "/kox-logs/" + day + "/HID-00012345.html";
    }
};

TEST_F(LogLookup, DirectoryCreatedWhileRunningIsPickedUpWithinASecond) {
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK); // no directory: not logged, remembered
    fs::create_directories(home.path() + "/kox-logs/2026-12-22");
    // Half a second after the open's failed look, the directory is there but the monitor does not
    // check yet, so this command is not logged.
    FakeClock::advance(500);
    send(0, 0x0004, 50);
    EXPECT_FALSE(fs::exists(day_file("2026-12-22"))) << "not looked for again yet";
    // Now a full second has passed since the open, and the next command triggers a new look.
    FakeClock::advance(500);
    send(0, 0x0004, 50);
    ASSERT_TRUE(fs::exists(day_file("2026-12-22")));
    std::vector<std::string> lines = event_lines(read_file(day_file("2026-12-22")));
    // The command sent at 500 ms is not added later. The span of the logged one shows 1.000, the
    // time since the open, not the half second since the unlogged command.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(">14:03:08.045 <span>1.000</span>"), std::string::npos) << lines[0];
}

TEST_F(LogLookup, WithTheSystemClocksADirectoryCreatedWhileRunningIsFoundToo) {
    // The idle monitor is gone past on the cheap clock; it must still wake.
    FakeClock::uninstall();
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    std::string file;
    // At most 250 rounds of 20 ms, about 5 s. In the first round file is still empty, which does
    // not exist, so the loop is entered.
    for (int i = 0; i < 250 && !fs::exists(file); ++i) {
        file = path_of(stack); // today's, also across midnight
        // Runs after the open, so the monitor has already missed the directory once and must find
        // it by looking again.
        fs::create_directories(fs::path(file).parent_path());
        send(0, 0x0004, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(file)) << "not found within 5 s: " << file;
    // How many commands are logged depends on when the directory is found, so there is just a
    // lower bound.
    EXPECT_GE(event_lines(read_file(file)).size(), 1u);
}

TEST_F(LogLookup, DayChangeLooksAgainAtOnce) {
    // 23:59:59.800 UTC; only the next day's directory exists.
    FakeClock::install(1797983999800, 5000);
    fs::create_directories(home.path() + "/kox-logs/2026-12-23");
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Leads to 00:00:00.100 on the 23rd. As 300 ms are less than the one second between looks, the
    // change of day must be what causes this one.
    FakeClock::advance(300);
    send(0, 0x0004, 50);
    EXPECT_EQ(event_lines(read_file(day_file("2026-12-23"))).size(), 1u);
}

TEST_F(LogLookup, OpenLooksAgainAtOnce) {
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(kox_close(stack), KOX_OK);
    fs::create_directories(home.path() + "/kox-logs/2026-12-22");
    // The clock has not moved since the first open, so it is the open itself that looks again. The
    // single line is this second open, as the first session went unlogged.
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(event_lines(read_file(day_file("2026-12-22"))).size(), 1u);
}

TEST_F(LogLookup, PathIsStillNamedWhileTheDirectoryIsMissing) {
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // A path in the answer does not mean that a file is being written: here its directory does not
    // exist.
    EXPECT_EQ(path_of(stack), day_file("2026-12-22"));
}

class SizeLimit : public MonitorTest {
  protected:
    // The first part carries no number: part(1) is HID-00012345.html and part(2) is
    // HID-00012345.2.html.
    std::string part(int n) const {
        return n == 1 ? dir + "HID-00012345.html"
                      : dir + "HID-00012345." + std::to_string(n) + ".html";
    }
    // Uses home from the base class, which is constructed before this member.
    std::string dir = home.path() + "/logs/";
};

TEST_F(SizeLimit, FullFileIsContinuedInNumberedPartsOfTheDay) {
    constexpr uint64_t kLimit = 64 * 1024;
    fs::create_directories(dir);
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, dir.c_str()), KOX_OK);
    ASSERT_EQ(kox_set_log_file_limit(stack, kLimit), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Starts an annotation that stays open through all commands, so its block has to be carried on
    // from part to part.
    kox_annotation_start(stack);
    constexpr int kCommands = 400;
    for (int i = 0; i < kCommands; ++i) {
        send(0, 0x0008, 100, std::vector<uint8_t>(100, uint8_t(i)));
        recv(KOX_OK, {0x01});
        FakeClock::advance(1);
    }
    // The 13 characters are "HID-00012345.", so the part number after them is left open.
    EXPECT_EQ(path_of(stack).substr(0, dir.size() + 13), dir + "HID-00012345.");
    kox_annotation_end(stack, true, "all of it");
    ASSERT_EQ(kox_close(stack), KOX_OK);

    size_t lines = 0;
    int parts = 0;
    for (int n = 1; fs::exists(part(n)); ++n) {
        ++parts;
        std::string text = read_file(part(n));
        // A part may pass the limit somewhat, because an answer still goes into the part of its
        // command. The test allows less than 1024 bytes for this.
        EXPECT_LT(fs::file_size(part(n)), kLimit + 1024) << part(n);
        EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u) << "each part has its head";
        if (n > 1) {
            EXPECT_NE(text.find("<article class=\"obj-wrapper\">\n<details>\n"), std::string::npos)
                << "the open block continues in each later part";
        }
        std::vector<std::string> part_lines = event_lines(text);
        // Ids are counted within each file, so every part starts with "_1" again.
        EXPECT_NE(part_lines.front().find("id=\"_1\""), std::string::npos);
        if (n > 1) {
            EXPECT_NE(part_lines.front().find("class=\"send\""), std::string::npos)
                << "a command and its answer stay in one part";
        }
        lines += part_lines.size();
    }
    EXPECT_GE(parts, 3);
    // 400 commands with their answers plus the open and the close make 802 lines. Fewer would mean
    // lines lost between parts, more would mean lines written twice.
    EXPECT_EQ(lines, 2u * kCommands + 2);
    EXPECT_NE(read_file(part(parts)).find("all of it</summary>"), std::string::npos);
}

TEST_F(SizeLimit, NewMonitorSkipsPartsThatAreFull) {
    fs::create_directories(dir);
    { std::ofstream(part(1)) << std::string(5000, 'x') << "\n"; }
    { std::ofstream(part(2)) << std::string(5000, 'y') << "\n"; }
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, dir.c_str()), KOX_OK);
    ASSERT_EQ(kox_set_log_file_limit(stack, 4096), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Parts 1 and 2 hold 5001 bytes each and are over the limit of 4096, so the monitor goes on to
    // the first free number.
    EXPECT_EQ(path_of(stack), part(3));
    EXPECT_EQ(event_lines(read_file(part(3))).size(), 1u);
}

TEST_F(SizeLimit, IsOffByDefaultAndNeedsAMonitor) {
    fs::create_directories(dir);
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, dir.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Sends 30000 parameter bytes in all with no limit set, and everything must stay in the first
    // file.
    for (int i = 0; i < 300; ++i) send(0, 0x0008, 100, std::vector<uint8_t>(100, 0x42));
    ASSERT_EQ(kox_close(stack), KOX_OK);
    EXPECT_FALSE(fs::exists(part(2)));
    // The setter needs a stack with a monitor: a null stack and one with monitoring suppressed
    // give the same error.
    EXPECT_EQ(kox_set_log_file_limit(nullptr, 1), KOX_ERR_INVALID_API_CALL);
    ASSERT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_set_log_file_limit(stack, 1), KOX_ERR_INVALID_API_CALL);
}

TEST_F(SizeLimit, ConfiguredFileNameGetsThePartBeforeItsExtension) {
    stack = make_stack();
    std::string file = home.file("trace.html");
    ASSERT_EQ(kox_set_log_path(stack, file.c_str()), KOX_OK);
    ASSERT_EQ(kox_set_log_file_limit(stack, 1), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK); // the head alone fills part 1
    send(0, 0x0004, 50);
    EXPECT_TRUE(fs::exists(home.file("trace.2.html")));
    EXPECT_EQ(path_of(stack), home.file("trace.2.html"));
}

} // namespace
} // namespace monitor_test
