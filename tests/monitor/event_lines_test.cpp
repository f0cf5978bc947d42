/*
 * Checks, character by character, the HTML that the monitor layer writes to its log file. The
 * tests drive a protocol stack over a fake device and a fake clock that starts at 14:03:07.045,
 * then read the file back and compare it with text assembled here by small helpers. Ids, times and
 * delays follow from the order of the calls and from how far the clock was moved, so adding or
 * moving a call shifts the lines expected after it. Further tests cover nested annotation blocks,
 * the anchor of the latest line, escaping of markup, and allocations that are counted or made to
 * fail.
 */
#include "monitor_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kox_test::read_file;

namespace monitor_test {
namespace {

// Builds the common start of an event line. The id is printed in lower-case hex, once as the
// element's id and once as the link to it, so id 10 gives "_a" and "#_a". A null delay leaves out
// the whole span, which is how lines without a delay are expected.
std::string head(const char *kind, unsigned id, const char *time, const char *delay = nullptr) {
    char text[160];
    snprintf(text, sizeof text, "<p class=\"%s\" id=\"_%x\"><a href=\"#_%x\">%s%s%s%s</a>", kind,
             id, id, time, delay ? " <span>" : "", delay ? delay : "", delay ? "</span>" : "");
    return text;
}

class EventLines : public LogFileTest {
  protected:
    // Reads the file anew on each call, so a list taken earlier does not show lines written since.
    std::vector<std::string> lines() { return event_lines(read_file(log_file)); }
    std::string text() { return read_file(log_file); }
};

// Delays count from the last send, or from the open before there is one. The first answer comes
// 187 ms after its command and shows 0.187; the next send comes 1 ms later and shows 0.188,
// because the answer did not move the reference.
TEST_F(EventLines, EachKindOfLineHasItsExactText) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    FakeClock::advance(12);
    send(0, 0x0008, 2500, {0x00, 0x01, 0x02});
    FakeClock::advance(187);
    EXPECT_EQ(recv(KOX_OK, {0xAB, 0xCD}, 300), KOX_OK);
    FakeClock::advance(1);
    // An infinite timeout has no text at all, unlike the zero timeout further down, which is shown
    // as 0.000s.
    send(0, 0x0008, KOX_TIMEOUT_INFINITE);
    FakeClock::advance(2);
    recv(0x00010001, {});
    // Neither the mode 7 nor the code 0x7F7F is known to the monitor. The line is still written,
    // with a fallback text for each.
    send(7, 0x7F7F, 0);
    recv(0x12345678, {0xEE});
    send(1, 0x0004, 1000);
    recv(KOX_ERR_TIMEOUT, {}, 1500);
    send(2, 0x0004, 1000);
    FakeClock::advance(5);
    // Seven bytes make a complete header: one of mode, two of command code, four of timeout. Mode
    // 3 with the rest zero is logged as a break, not as a send.
    send_raw({3, 0, 0, 0, 0, 0, 0});
    FakeClock::advance(5);
    recv(KOX_OK, {});
    // Five bytes are too few for the header, so the line dumps them as an invalid frame. The empty
    // frame gives the same text with nothing after the space.
    send_raw({1, 2, 3, 4, 5});
    send_raw({});
    // The device now refuses frames. The refused command shows the error between payload and
    // timeout, while the break sent next keeps its plain text.
    device().send_result = KOX_ERR_WRITE_IO;
    send(0, 0x0004, 50, {0x10});
    send_raw({3, 0, 0, 0, 0, 0, 0});
    device().send_result = KOX_OK;
    ASSERT_EQ(kox_close(stack), KOX_OK);

    std::vector<std::string> expected{
        head("open", 1, "14:03:07.045") + "Connection opened by " + program_path() + "</p>",
        head("send", 2, "14:03:07.057", "0.012") + cmd_link(0x0008) +
            "<span class=\"payload\">&lt;00 01 02&gt;</span>"
            "<span class=\"to\">(Cmd Timeout: 2.500s)</span></p>",
        head("recv", 3, "14:03:07.244", "0.187") +
            "<span class=\"ok\">OK</span><span class=\"payload\">&lt;AB CD&gt;</span>"
            "<span class=\"to\">(Poll Timeout: 0.300s)</span></p>",
        head("send", 4, "14:03:07.245", "0.188") + cmd_link(0x0008) + "</p>",
        head("recv", 5, "14:03:07.247", "0.002") + err_link(0x00010001, "KOX_Sys_ErrCfgFull") +
            "</p>",
        head("send", 6, "14:03:07.247", "0.002") +
            "<span class=\"cmd\">Command Code: 0x7F7F</span><span class=\"mode\">Invalid "
            "Mode</span><span class=\"to\">(Cmd Timeout: 0.000s)</span></p>",
        head("recv", 7, "14:03:07.247", "0.000") +
            "<span class=\"err\">Errcode:0x12345678</span><span class=\"payload\">&lt;EE&gt;"
            "</span></p>",
        head("send", 8, "14:03:07.247", "0.000") + cmd_link(0x0004) +
            "<span class=\"mode\">Continuous Mode</span>"
            "<span class=\"to\">(Cmd Timeout: 1.000s)</span></p>",
        head("recv", 9, "14:03:07.247", "0.000") + err_link(KOX_ERR_TIMEOUT, "TIMEOUT") +
            "<span class=\"to\">(Poll Timeout: 1.500s)</span></p>",
        head("send", 0xa, "14:03:07.247", "0.000") + cmd_link(0x0004) +
            "<span class=\"mode\">Repeat Mode</span>"
            "<span class=\"to\">(Cmd Timeout: 1.000s)</span></p>",
        // A break does not move the reference point of the delay.
        head("break", 0xb, "14:03:07.252", "0.005") + "Break Continuous/Repeat Mode</p>",
        head("recv", 0xc, "14:03:07.257", "0.010") + "<span class=\"ok\">OK</span></p>",
        head("send", 0xd, "14:03:07.257", "0.010") + "Invalid Frame: 01 02 03 04 05</p>",
        head("send", 0xe, "14:03:07.257", "0.000") + "Invalid Frame: </p>",
        head("send", 0xf, "14:03:07.257", "0.000") + cmd_link(0x0004) +
            "<span class=\"payload\">&lt;10&gt;</span>" + err_link(KOX_ERR_WRITE_IO, "WRITE_IO") +
            "<span class=\"to\">(Cmd Timeout: 0.050s)</span></p>",
        // The lower failure of a break is not shown.
        head("break", 0x10, "14:03:07.257", "0.000") + "Break Continuous/Repeat Mode</p>",
        head("close", 0x11, "14:03:07.257", "0.000") + "Connection closed</p>",
    };
    std::vector<std::string> got = lines();
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i + 1;
    // Every line ends with a line end, the file is not closed further.
    EXPECT_NE(text().find("Connection closed</p>\n"), std::string::npos);
}

// One command and its answer, as a polling loop repeats them.
struct Exchange {
    // Here 0 adds no text to the line and 1 adds "Continuous Mode".
    uint32_t mode;
    uint16_t code;
    uint32_t timeout;
    std::vector<uint8_t> params;
    // What the device returns for the send. It appears on the command's line, and the answer is
    // received even when this is an error.
    kox_errcode send_result;
    // The status that arrives with the answer. It appears on the receive line and is independent
    // of send_result.
    kox_errcode status;
    std::vector<uint8_t> payload;
    uint32_t poll;    // the receive's timeout
    uint32_t advance; // ms the clock moves on before the command
};

// Joins the bytes with single spaces and no space at either end: the separator is added only once
// there is text, so {0xAB, 0xCD} gives "AB CD".
std::string hex_text(const std::vector<uint8_t> &bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        snprintf(pair, sizeof pair, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

// Without bytes there is no span at all, not an empty pair of angle brackets.
std::string payload_text(const std::vector<uint8_t> &bytes) {
    return bytes.empty() ? "" : "<span class=\"payload\">&lt;" + hex_text(bytes) + "&gt;</span>";
}

// Knows by name only the codes that the table below uses; another code falls to the numeric form
// with eight hex digits. KOX_OK gives nothing because a send that succeeded shows no status. The
// receive line, which does show OK, adds that itself.
std::string status_text(kox_errcode code) {
    switch (code) {
    case KOX_OK:
        return "";
    case KOX_ERR_WRITE_IO:
        return err_link(code, "WRITE_IO");
    case KOX_ERR_TIMEOUT:
        return err_link(code, "TIMEOUT");
    default:
        char text[64];
        snprintf(text, sizeof text, "<span class=\"err\">Errcode:0x%08X</span>", code);
        return text;
    }
}

// Splits milliseconds into seconds and three padded digits: 2500 gives "2.500s" and 50 gives
// "0.050s". An infinite timeout gives no text.
std::string timeout_text(const char *kind, uint32_t ms) {
    if (ms == KOX_TIMEOUT_INFINITE) return "";
    char text[64];
    snprintf(text, sizeof text, "<span class=\"to\">(%s Timeout: %u.%03us)</span>", kind, ms / 1000,
             ms % 1000);
    return text;
}

std::string ms_text(uint32_t ms) {
    char text[16];
    snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

// Sends each row twice and computes the expected lines alongside. The second run must repeat the
// text with a new id, time and delay, and the following row must show its change, so text wrongly
// carried over from an earlier line appears as a mismatch.
TEST_F(EventLines, RepeatedCommandsKeepTheirExactText) {
    const std::vector<uint8_t> answer{0x10, 0x01, 0x03, 0x05, 0x04, 0x06, 0x08, 0x07, 0x09,
                                      0x0B, 0x0A, 0x0C, 0x0E, 0x0D, 0x0F, 0x11, 0x10};
    std::vector<uint8_t> answer_changed = answer;
    // Index 8 is the middle of the 17 bytes, so both ends and the length stay as they were.
    answer_changed[8] = 0x99;
    const std::vector<uint8_t> nine{1, 2, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> nine_first = nine;
    // The two variants of nine change the first and the last byte, leaving the length equal, so a
    // comparison by length or by part of the bytes would miss them.
    nine_first[0] = 0xF0;
    std::vector<uint8_t> nine_last = nine;
    nine_last[8] = 0xF0;
    const uint32_t inf = KOX_TIMEOUT_INFINITE;
    // Each row differs from the one before in one thing; each runs twice.
    const Exchange rows[] = {
        {0, 0x0008, 100, {1, 2, 3}, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 100, {1, 2, 4}, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 100, nine, KOX_OK, KOX_OK, answer, inf, 1},
        {0, 0x0008, 100, nine_last, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 100, nine_first, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 100, {1, 2, 4, 5, 6, 7, 8, 9}, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 100, {1, 2, 4, 5, 6}, KOX_OK, KOX_OK, answer, inf, 0},
        {0, 0x0008, 101, {1, 2, 4, 5, 6}, KOX_OK, KOX_OK, answer, inf, 2},
        {0, 0x0004, 101, {1, 2, 4, 5, 6}, KOX_OK, KOX_OK, answer, inf, 0},
        {1, 0x0004, 101, {1, 2, 4, 5, 6}, KOX_OK, KOX_OK, answer, inf, 0},
        {1, 0x0004, 101, {}, KOX_OK, KOX_OK, answer, inf, 0},
        {1, 0x0004, 101, {}, KOX_ERR_WRITE_IO, KOX_OK, answer, inf, 0},
        {1, 0x0004, 101, {}, KOX_ERR_WRITE_IO, KOX_ERR_TIMEOUT, answer, inf, 0},
        {1, 0x0004, 101, {}, KOX_ERR_WRITE_IO, kox_errcode(0x12345678), answer, inf, 0},
        {1, 0x0004, 101, {}, KOX_ERR_WRITE_IO, kox_errcode(0x12345678), answer, 300, 0},
        {1, 0x0004, 101, {}, KOX_ERR_WRITE_IO, kox_errcode(0x12345678), answer_changed, 300, 0},
        {0, 0x0004, 101, {}, KOX_OK, KOX_OK, {}, 300, 0},
        {0, 0x0004, 101, {}, KOX_OK, KOX_OK, std::vector<uint8_t>(64, 0xA5), 300, 3},
        {0, 0x0004, 101, {}, KOX_OK, KOX_OK, std::vector<uint8_t>(65, 0xA5), 300, 0},
        {0, 0x0004, 101, std::vector<uint8_t>(200, 0x5A), KOX_OK, KOX_OK, {}, 300, 0},
    };
    ASSERT_EQ(kox_open(stack), KOX_OK);
    uint32_t elapsed = 0;   // ms since the open, which is at 14:03:07.045
    uint32_t last_send = 0; // elapsed at the last send
    // The open line has taken id 1.
    unsigned id = 2;
    std::vector<std::string> expected;
    for (const Exchange &row : rows) {
        for (int again = 0; again < 2; ++again) {
            // The clock moves before both runs of a row, so an advance of 3 adds 6 ms in total.
            FakeClock::advance(row.advance);
            elapsed += row.advance;
            device().send_result = row.send_result;
            send(row.mode, row.code, row.timeout, row.params);
            recv(row.status, row.payload, row.poll);
            // Cuts the leading "0." from ms_text: 45 + 1 gives "0.046" and then "046". This holds
            // while the sum stays below 1000; the rows add up to 12 ms, so the last time is
            // 14:03:07.057.
            std::string time = "14:03:07." + ms_text(45 + elapsed).substr(2);
            std::string mode = row.mode == 1 ? "<span class=\"mode\">Continuous Mode</span>" : "";
            expected.push_back(
                head("send", id++, time.c_str(), ms_text(elapsed - last_send).c_str()) +
                cmd_link(row.code) + mode + payload_text(row.params) +
                status_text(row.send_result) + timeout_text("Cmd", row.timeout) + "</p>");
            std::string answer_status =
                row.status == KOX_OK ? "<span class=\"ok\">OK</span>" : status_text(row.status);
            // The delay is fixed at zero because the clock stands still between the command and
            // its answer.
            expected.push_back(head("recv", id++, time.c_str(), "0.000") + answer_status +
                               payload_text(row.payload) + timeout_text("Poll", row.poll) + "</p>");
            // Set after both lines are built, since the send line needs the time of the send
            // before it. The first one counts from the open, where both values are 0.
            last_send = elapsed;
        }
    }
    ASSERT_EQ(kox_close(stack), KOX_OK); // writes the lines still gathered
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), expected.size() + 2); // and the open and close lines
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i + 1], expected[i]) << "line " << i + 2;
}

// The status stands before the text in both failure lines. A known code becomes a link with its
// name, and an unknown one is printed as a number.
TEST_F(EventLines, FailedOpenAndCloseShowTheStatus) {
    device().open_result = KOX_ERR_NO_DEVICE_FOUND;
    EXPECT_EQ(kox_open(stack), KOX_ERR_NO_DEVICE_FOUND);
    // The line of the failed open can be read at once, without a close.
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], head("open", 1, "14:03:07.045") +
                          err_link(KOX_ERR_NO_DEVICE_FOUND, "NO_DEVICE_FOUND") +
                          " Connection open failed by " + program_path() + "</p>");

    device().open_result = KOX_OK;
    ASSERT_EQ(kox_open(stack), KOX_OK);
    device().close_result = kox_errcode(0x12345678);
    // The device's own code must come back to the caller unchanged, besides being logged.
    EXPECT_EQ(kox_close(stack), 0x12345678u);
    got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2],
              head("close", 3, "14:03:07.045", "0.000") +
                  "<span class=\"err\">Errcode:0x12345678</span> Connection close failed</p>");
}

// Tests both sides of the limit: 59999 ms is shown as 59.999, and 60000 ms drops the delay. The
// second send sets a new reference point, so the two spans do not add up.
TEST_F(EventLines, DelayIsShownBelowSixtySeconds) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    send(0, 0x0004, 50);
    FakeClock::advance(59999);
    recv(KOX_OK, {});
    send(0, 0x0004, 50);
    FakeClock::advance(60000);
    recv(KOX_OK, {});
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2],
              head("recv", 3, "14:04:07.044", "59.999") + "<span class=\"ok\">OK</span></p>");
    // The time still moves on by the full minute, from 14:04:07.044 to 14:05:07.044; only the
    // delay is left out.
    EXPECT_EQ(got[4], head("recv", 5, "14:05:07.044") + "<span class=\"ok\">OK</span></p>");
}

TEST_F(EventLines, TimesKeepIncreasingAcrossTheTickWrap) {
    // Starts the tick counter 0x100 ms below its wrap. The stack is rebuilt afterwards so that its
    // monitor starts out on this clock, and the new stack needs the log path set again.
    FakeClock::install(kWallStart, 0xFFFFFF00u);
    kox_destroy(stack);
    stack = make_stack();
    ASSERT_EQ(kox_set_log_path(stack, log_file.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    FakeClock::advance(0x200); // wraps to 0x100
    send(0, 0x0004, 50);
    // The tick goes from 0x100 to 0xF0, a smaller value although time moved forward. The step is
    // 16 ms short of a full cycle, so the difference of two 32-bit ticks can still express it.
    FakeClock::advance(0xFFFFFFF0u); // a second wrap, 49.7 days on
    send(0, 0x0004, 50);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 3u);
    // Compares up to the closing link tag, which covers id, time and delay: 0x200 ms is 512 ms, so
    // .045 becomes .557 and the delay reads 0.512.
    EXPECT_EQ(got[1].substr(0, got[1].find("</a>")),
              head("send", 2, "14:03:07.557", "0.512").substr(0, got[1].find("</a>")));
    // 2026-12-22 14:03:07.557 + 0xFFFFFFF0 ms = 2027-02-10 07:05:54.837 UTC.
    EXPECT_NE(got[2].find(">07:05:54.837</a>"), std::string::npos) << got[2];
    kox::monitor::Monitor *m = kox::monitor::find_monitor(stack);
    // The monitor's time has to carry the sum of both steps, which is more than 32 bits can hold.
    EXPECT_EQ(m->now, kWallStart + 0x200 + 0xFFFFFFF0ll);
}

TEST_F(EventLines, HostileDeviceIdIsEscapedInTitleAndHeading) {
    kox_destroy(stack);
    stack = make_stack();
    // The identity is set before the open because the heading written then contains it.
    device().set_identity("USB/HID", "<script>alert(\"x\")</script>&");
    ASSERT_EQ(kox_set_log_path(stack, log_file.c_str()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    std::string page = text();
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    // The angle brackets and the ampersand become entities, while the quotes stay as they are,
    // since this is element text and not an attribute value.
    EXPECT_NE(
        page.find("<title>&lt;script&gt;alert(\"x\")&lt;/script&gt;&amp; on 2026-12-22</title>"),
        std::string::npos);
    EXPECT_NE(page.find("<h1>Monitored Data at &lt;script&gt;alert(\"x\")&lt;/script&gt;&amp; on "
                        "2026-12-22</h1>"),
              std::string::npos);
}

// Run in a copy of this program whose path holds markup: the program path
// in "Connection opened by" must arrive escaped.
TEST_F(EventLines, HostileProgramPathIsEscaped) {
    // This branch runs in the child, which finds the variable set. It logs to the parent's file
    // and returns, leaving the close to the destruction of its stack.
    if (const char *target = std::getenv("KOX_TEST_LOG_FILE")) {
        ASSERT_EQ(kox_set_log_path(stack, target), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        return;
    }
    // The name contains markup but no slash, so it remains a single directory.
    std::string dir = home.file("<img src=x onerror=alert(1)>&");
    fs::create_directories(dir);
    std::string copy = dir + "/monitor_tests";
    // Copies the running program, so that the child's own path leads through the directory with
    // the markup.
    fs::copy_file("/proc/self/exe", copy);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so the parent's environment stays unchanged and the parent does not
        // take the branch above.
        setenv("KOX_TEST_LOG_FILE", log_file.c_str(), 1);
        execl(copy.c_str(), copy.c_str(), "--gtest_filter=EventLines.HostileProgramPathIsEscaped",
              static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and the rest of the tests in
        // this forked copy, and 127 fails the parent's check for status 0.
        _exit(127);
    }
    int status = 0;
    // The parent must wait before reading, because the child writes its close line shortly before
    // it ends.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u); // open, and close at the child's kox_destroy
    EXPECT_EQ(got[0], head("open", 1, "14:03:07.045") + "Connection opened by " + home.path() +
                          "/&lt;img src=x onerror=alert(1)&gt;&amp;/monitor_tests</p>");
}

TEST_F(EventLines, LoggingACommandAllocatesNothing) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // One exchange runs before the counter exists, so buffers that grow on first use already have
    // their size.
    send(0, 0x0004, 50, {1, 2, 3});
    recv(KOX_OK, {4, 5, 6});
    kox_test::AllocationCounter counter;
    send(0, 0x0004, 50, {1, 2, 3});
    recv(KOX_OK, {4, 5, 6});
    kox_annotation_start(stack);
    // Each of the 500 ampersands becomes five characters, so the caption takes 2500 in the log.
    kox_annotation_end(stack, true, std::string(500, '&').c_str());
    EXPECT_EQ(counter.count(), 0u);
}

class Annotations : public EventLines {};

// A start writes the opening details tag, and an end writes the summary and closes the innermost
// open block. The third end finds no block and must leave the file alone.
TEST_F(Annotations, NestedBlocksCarryEscapedCaptions) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    kox_annotation_start(stack);
    send(0, 0x0004, 50);
    kox_annotation_start(stack);
    FakeClock::advance(250);
    recv(KOX_OK, {});
    kox_annotation_end(stack, true, "a<b & c>d");
    // Both tooltips therefore name 14:03:07.295, the time of the last receive: .045 plus 250 ms.
    FakeClock::advance(1000); // an end does not read the clock
    kox_annotation_end(stack, false, "outer \"quoted\"\nsecond line");
    kox_annotation_end(stack, true, "no block open: nothing written");
    std::string page = text();
    // The expected text is the tail of the page, from the first details tag on. The event lines
    // are taken from the log itself, since their wording is tested elsewhere. A false result adds
    // the class "fail", and the caption's quotes and line break pass through unchanged.
    std::string expected =
        "<details>\n" + lines()[1] + "\n<details>\n" + lines()[2] +
        "\n<summary data-tooltip=\"Contains logs until 14:03:07.295\">a&lt;b &amp; c&gt;d"
        "</summary></details>\n"
        "<summary data-tooltip=\"Contains logs until 14:03:07.295\" class=\"fail\">outer "
        "\"quoted\"\nsecond line</summary></details>\n";
    EXPECT_EQ(page.substr(page.size() - expected.size()), expected);
    EXPECT_EQ(page.find("nothing written"), std::string::npos);
}

// The block begins before there is a connection, so the start itself has to begin the article. The
// open line must then join it: an article begun by the open would split the details element across
// two.
TEST_F(Annotations, BlockBegunBeforeTheFirstOpenStaysInOneArticle) {
    kox_annotation_start(stack);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    send(0, 0x0004, 50);
    kox_annotation_end(stack, true, "whole");
    std::string page = text();
    size_t article = page.find("<article class=\"obj-wrapper\">\n<details>\n<p class=\"open\"");
    ASSERT_NE(article, std::string::npos) << page;
    // Searches from just behind the first article, so a hit would be a second one.
    EXPECT_EQ(page.find("<article", article + 1), std::string::npos);
    EXPECT_NE(page.find("whole</summary></details>\n", article), std::string::npos);
}

// Each round turns 4 characters into 14, so a caption of 400 grows to 1400 and must arrive without
// being cut or split inside an entity.
TEST_F(Annotations, LongCaptionIsEscapedWhole) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    std::string caption, escaped;
    for (int i = 0; i < 100; ++i) {
        caption += "x<&>";
        escaped += "x&lt;&amp;&gt;";
    }
    kox_annotation_start(stack);
    kox_annotation_end(stack, true, caption.c_str());
    kox_annotation_start(stack);
    // A null caption is accepted and gives an empty summary, so the block is still closed.
    kox_annotation_end(stack, true, nullptr);
    std::string page = text();
    EXPECT_NE(page.find("\">" + escaped + "</summary></details>\n"), std::string::npos);
    EXPECT_NE(page.find("\"></summary></details>\n"), std::string::npos);
}

// Destroying a stack that is still open logs the close first and then ends the three blocks from
// the inside out. The close line reads the clock, so the tooltips show .055, 10 ms after the open.
TEST_F(Annotations, OpenBlocksAreClosedOnDestroy) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    for (int i = 0; i < 3; ++i) kox_annotation_start(stack);
    FakeClock::advance(10);
    ASSERT_EQ(kox_destroy(stack), KOX_OK);
    // The destroyed stack must not be used again, so the pointer is cleared.
    stack = nullptr;
    std::string page = text();
    std::string summary = "<summary data-tooltip=\"Contains logs until 14:03:07.055\">Auto-close "
                          "on kox_destroy</summary></details>\n";
    std::string expected = "Connection closed</p>\n" + summary + summary + summary;
    EXPECT_EQ(page.substr(page.size() - expected.size()), expected);
}

TEST_F(Annotations, WithoutLogFileNothingIsCounted) {
    // The directory does not exist, yet setting the path succeeds; the path is not opened at this
    // point.
    ASSERT_EQ(kox_set_log_path(stack, home.file("missing/trace.html").c_str()), KOX_OK);
    kox_annotation_start(stack);
    ASSERT_EQ(kox_set_log_path(stack, log_file.c_str()), KOX_OK);
    // The start had no file to write to and so did not count as an open block. This end has a
    // usable path but nothing to close, and must not even create the file.
    kox_annotation_end(stack, true, "unmatched");
    EXPECT_FALSE(fs::exists(log_file));
    // Both calls must accept a null stack and do nothing.
    kox_annotation_start(nullptr);
    kox_annotation_end(nullptr, true, "x");
}

TEST_F(EventLines, AnchorNamesTheLatestLine) {
    const char *anchor = "unset";
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    // Before the first line there is no anchor: the call succeeds and sets the pointer to null.
    EXPECT_EQ(anchor, nullptr);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    EXPECT_STREQ(anchor, "#_1");
    // The open has id 1, so these eight sends take 2 to 9.
    for (int i = 0; i < 8; ++i) send(0, 0x0004, 50);
    // A pool of the caller's, named by one of its blocks, receives the text.
    kox_mempool *pool = nullptr;
    ASSERT_NE(kox_mempool_create_buf(&pool, 1), nullptr);
    kox_mempool *first = pool;
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, pool), KOX_OK);
    EXPECT_STREQ(anchor, "#_9");
    EXPECT_NE(pool, first) << "the caller's pool variable points at the new block";
    EXPECT_EQ(pool->older, first);
    // The text lies directly behind the header of the new block, so it lives as long as the pool
    // does.
    EXPECT_EQ(reinterpret_cast<const char *>(pool + 1), anchor);
    // This also ends the life of the text that anchor points to; the next call sets the pointer
    // again.
    kox_mempool_free(&pool);
    send(0, 0x0004, 50);
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    EXPECT_STREQ(anchor, "#_a");
    EXPECT_NE(text().find("<p class=\"send\" id=\"_a\">"), std::string::npos);

    // Once monitoring is suppressed, asking for an anchor is an error and no longer a null result.
    ASSERT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_ERR_INVALID_API_CALL);
}

TEST_F(EventLines, AnchorRightAfterReopeningIsJustBelowTheNextId) {
    { std::ofstream(log_file) << "0123456789"; }
    ASSERT_EQ(kox_open(stack), KOX_OK); // ids from 10 on: "_a"
    const char *anchor = nullptr;
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    EXPECT_STREQ(anchor, "#_a");
    // The close line makes the file longer, and numbering on reopening starts from the size the
    // file then has.
    kox_close(stack);
    ASSERT_EQ(kox_set_log_path(stack, log_file.c_str()), KOX_OK);
    kox_annotation_start(stack); // reopens without writing a line
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    char expected[16];
    // No line has been written since the reopening, so the anchor is one below the next id. The
    // cast matches the type that %jx expects.
    snprintf(expected, sizeof expected, "#_%jx", uintmax_t(fs::file_size(log_file) - 1));
    EXPECT_STREQ(anchor, expected);
}

TEST_F(EventLines, AnchorOfEightHexDigitsDoesNotFit) {
    // A sparse file of 256 MiB numbers the next line 0x10000000.
    { std::ofstream(log_file) << "x"; }
    // Extends the file without writing 256 MiB of data.
    fs::resize_file(log_file, 0x10000000);
    kox_annotation_start(stack); // opens the file without writing a line
    const char *anchor = nullptr;
    ASSERT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_OK);
    // Seven hex digits are the longest id that fits: with "#_" and the terminating null they take
    // 10 bytes.
    EXPECT_STREQ(anchor, "#_fffffff");
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // The open line has id 0x10000000, whose anchor would need 11 bytes. The call reports this
    // instead of returning a shortened anchor that names another line.
    EXPECT_EQ(kox_get_current_log_anchor(stack, &anchor, nullptr), KOX_ERR_BUFFER_OVERFLOW);
}

// A frame that cannot be copied past the monitor is not sent, and not
// logged; a lower layer's own lack of memory is logged as its status.
TEST_F(EventLines, FramesThatCannotBeCopiedAreNotLogged) {
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // The test calls the monitor layer directly, to see what it returns for a send and for a
    // receive when memory runs out.
    kox_protocol *monitor = kox_get_layer(stack, KOX_LAYER_MONITOR);
    ASSERT_NE(monitor, nullptr);
    kox_frame *f = &monitor->send_frm;
    // Writes the header in wire order, mode, code and timeout, and then 64 parameter bytes, which
    // makes a frame of 71 bytes.
    kox_frame_write_start(f);
    kox_frame_write_int8(f, 0);
    kox_frame_write_int16(f, 0x0004);
    kox_frame_write_int32(f, 50);
    kox_frame_write(f, std::vector<uint8_t>(64, 0x11).data(), 64);
    {
        kox_test::FailNthAllocation fail(1); // the device's frame has no room yet
        EXPECT_EQ(kox_send_frame(monitor), KOX_ERR_OUT_OF_MEMORY);
        // Confirms that the allocation was really attempted and failed, so the result above comes
        // from the copying.
        EXPECT_TRUE(fail.delivered());
    }
    // Prepared between the two scopes, because building the reply allocates memory itself and
    // would use up the failure meant for the receive.
    device().reply(std::vector<uint8_t>(64, 0x22), KOX_OK);
    {
        kox_test::FailNthAllocation fail(1); // nor has the monitor's own
        EXPECT_EQ(kox_recv_any_frame(monitor, KOX_TIMEOUT_INFINITE), KOX_ERR_OUT_OF_MEMORY);
        EXPECT_TRUE(fail.delivered());
    }
    // Here the device itself answers with the same code. The frame did reach it, so this send is
    // logged with the status.
    device().send_result = KOX_ERR_OUT_OF_MEMORY;
    send(0, 0x0004, 50);
    device().send_result = KOX_OK;
    std::vector<std::string> logged = lines();
    // The open and the last send: the two frames that could not be copied left no line.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].find("OUT_OF_MEMORY"), std::string::npos) << logged[1];
}

} // namespace
} // namespace monitor_test
