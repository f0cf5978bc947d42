// The log of a command sequence through a standard stack from kox_create:
// the monitor at layer 5 sees command frames above the reader protocol layer.
#include "monitor_fixture.h"

using kox_test::read_file;

namespace monitor_test {
namespace {

// Builds one expected event line. The id is printed in hex twice, as the anchor and as the link to
// it, so the tenth event is _a. The time can be a constant because the fake wall clock stays at
// kWallStart. An empty delay leaves out the whole span, as on the first line of a log:
// line("close", 0xc, "0.000", "Connection closed") has " <span>0.000</span>" after the time,
// line("open", 1, "", ...) has nothing there.
std::string line(const char *kind, unsigned id, const std::string &delay, const std::string &body) {
    char start[96];
    snprintf(start, sizeof start, "<p class=\"%s\" id=\"_%x\"><a href=\"#_%x\">14:03:07.045", kind,
             id, id);
    return start + (delay.empty() ? "" : " <span>" + delay + "</span>") + "</a>" + body + "</p>";
}

// Derives from MonitorTest and not from LogFileTest, because the tests build their stack with
// kox_create instead of make_stack. Assigning it to the member stack leaves its destruction to
// TearDown.
class StandardStack : public MonitorTest {};

TEST_F(StandardStack, CommandSequenceIsLoggedLineByLine) {
    std::string log_dir = home.path() + "/logs/";
    stack = kox_create();
    ASSERT_NE(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr);
    ASSERT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR)->protocol_id, KOX_PROTOCOL_MONITOR);
    // The reader below the protocol layer answers with scripted wire frames.
    device().set_identity("RS232", "COM3");
    // The identity has to be set before this point, since the log file takes its name from it:
    // RS232 and COM3 become RS232-COM3.html in log_dir. The path ends in a slash to name a
    // directory, which does not exist yet when it is set.
    ASSERT_EQ(kox_set_io(stack, device().release()), KOX_OK);
    ASSERT_EQ(kox_set_log_path(stack, log_dir.c_str()), KOX_OK);
    std::filesystem::create_directories(log_dir);
    ASSERT_EQ(kox_open(stack), KOX_OK);

    uint8_t resp[16];
    uint32_t len = 0;
    const uint8_t params[] = {0x00, 0x01, 0x02};
    // The replies are queued in the order of the receiving calls below: three kox_exec_cmd, then
    // kox_recv_cmd. Each holds a mode byte, the command code, a length and that many bytes. With
    // 0x84 the first counted byte is a status, which the caller gets as 0x00010000 plus the high
    // byte of the code and the status: 0x7F7F with 0x99 gives 0x00017F99, 0x0008 with 0x01 gives
    // 0x00010001.
    device().reply({0x04, 0x00, 0x08, 0x02, 0xAB, 0xCD}); // OK with payload
    device().reply({0x84, 0x00, 0x08, 0x02, 0x01, 0xEE}); // device status Sys 0x01
    device().reply({0x84, 0x7F, 0x7F, 0x01, 0x99});       // unknown command, unknown status
    device().reply({0x06, 0x05, 0x01, 0x02, 0x11, 0x22}); // continuous mode answer
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, params, 3, resp, sizeof resp, &len, 2500), KOX_OK);
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, params, 3, resp, sizeof resp, &len, 100), 0x00010001u);
    EXPECT_EQ(kox_exec_cmd(stack, 0x7F7F, nullptr, 0, resp, sizeof resp, &len, 1000), 0x00017F99u);
    EXPECT_EQ(kox_send_cmd(stack, 0x0501, nullptr, 0, 500, 1), KOX_OK);
    EXPECT_EQ(kox_recv_cmd(stack, resp, sizeof resp, &len, 300), KOX_OK);
    EXPECT_EQ(kox_break_cmd(stack), KOX_OK);
    // A full header takes seven bytes: mode, two for the code, four for the timeout. These five
    // stop inside the timeout. They are appended without kox_frame_write_start, so the logged
    // bytes also show that the send frame was empty after the break.
    const uint8_t short_frame[] = {0x00, 0x00, 0x04, 0x00, 0x00};
    kox_frame_write(&stack->send_frm, short_frame, sizeof short_frame);
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_CALLED_INVALID_FRAME);
    ASSERT_EQ(kox_close(stack), KOX_OK);

    // Each delay is 0.000 because the test never advances the tick count. Code 0x7F7F has no known
    // name and is expected as plain text without a link, while the row for 0x0501 asks
    // kox_map_cmdcode which form applies.
    std::vector<std::string> expected{
        line("open", 1, "", "Connection opened by " + program_path()),
        line("send", 2, "0.000",
             cmd_link(0x0008) + "<span class=\"payload\">&lt;00 01 02&gt;</span>"
                                "<span class=\"to\">(Cmd Timeout: 2.500s)</span>"),
        line("recv", 3, "0.000",
             "<span class=\"ok\">OK</span><span class=\"payload\">&lt;AB CD&gt;</span>"),
        line("send", 4, "0.000",
             cmd_link(0x0008) + "<span class=\"payload\">&lt;00 01 02&gt;</span>"
                                "<span class=\"to\">(Cmd Timeout: 0.100s)</span>"),
        line("recv", 5, "0.000",
             err_link(0x00010001, "KOX_Sys_ErrCfgFull") +
                 "<span class=\"payload\">&lt;EE&gt;</span>"),
        line("send", 6, "0.000",
             "<span class=\"cmd\">Command Code: 0x7F7F</span>"
             "<span class=\"to\">(Cmd Timeout: 1.000s)</span>"),
        line("recv", 7, "0.000", "<span class=\"err\">Errcode:0x00017F99</span>"),
        line("send", 8, "0.000",
             (kox_map_cmdcode(0x0501) ? cmd_link(0x0501)
                                      : "<span class=\"cmd\">Command Code: 0x0501</span>") +
                 "<span class=\"mode\">Continuous Mode</span>"
                 "<span class=\"to\">(Cmd Timeout: 0.500s)</span>"),
        line("recv", 9, "0.000",
             "<span class=\"ok\">OK</span><span class=\"payload\">&lt;11 22&gt;</span>"
             "<span class=\"to\">(Poll Timeout: 0.300s)</span>"),
        line("break", 0xa, "0.000", "Break Continuous/Repeat Mode"),
        line("send", 0xb, "0.000",
             "Invalid Frame: 00 00 04 00 00" +
                 err_link(KOX_ERR_CALLED_INVALID_FRAME, "CALLED_INVALID_FRAME")),
        line("close", 0xc, "0.000", "Connection closed"),
    };
    std::vector<std::string> got = event_lines(read_file(log_dir + "RS232-COM3.html"));
    // Stops on a different count, because the loop indexes both vectors by the size of got.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i + 1;
}

// The monitor is in one place at a time: mode 2 puts it above the crypto layer and empties the
// lower position, mode 1 moves it back. After kox_suppress_monitoring neither a monitor layer nor
// a log path setting is available, so kox_set_log_path reports an invalid call.
TEST_F(StandardStack, MonitorPositionFollowsSetMonitor) {
    stack = kox_create();
    ASSERT_EQ(kox_set_monitor(stack, 2), KOX_OK);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr);
    kox_protocol *above = kox_get_layer(stack, KOX_LAYER_MONITOR_ABOVE_CRYPTO);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->protocol_id, KOX_PROTOCOL_MONITOR);
    ASSERT_EQ(kox_set_monitor(stack, 1), KOX_OK);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR_ABOVE_CRYPTO), nullptr);
    EXPECT_NE(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr);
    ASSERT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr);
    EXPECT_EQ(kox_set_log_path(stack, "x.html"), KOX_ERR_INVALID_API_CALL);
}

} // namespace
} // namespace monitor_test
