/*
 * Runs commands in Continuous and Repeat mode against cards that enter and leave the field at set
 * times. The fixture fixes the polling intervals, a test schedules its cards before sending the
 * command, and moving the virtual clock lets the reader produce final and intermediate answers. An
 * empty next_wakeup() shows that no command is left running.
 */
#include "model_harness.h"

namespace {

using namespace kox_test;

const std::vector<uint8_t> kSelect{0xFF, 0xFF, 0x00, 0x00};

struct ModesTest : ::testing::Test {
    ModelHarness h;
    void SetUp() override {
        h.reader.timing().repeat_interval = Millis(50);
        h.reader.timing().intermediate_interval = Millis(200);
        h.add_card("a", {0x04, 0x01});
        h.add_card("b", {0x04, 0x02});
    }
};

TEST_F(ModesTest, ContinuousCommandWaitsForSuccessWithIntermediateAnswers) {
    h.reader.present("a", h.t0 + Millis(530));
    h.send(code_named("VHL.Select"), kSelect, Mode::Continuous);
    h.run_until(520);
    auto waiting = h.frames();
    ASSERT_EQ(waiting.size(), 2u); // at 200 and 400 ms
    for (const auto &f : waiting) {
        // 0x86 is 0x04 with 0x80 for the status byte and 0x02 for Continuous mode. The final
        // answer below has no status byte and drops to 0x06.
        EXPECT_EQ(f.control, 0x86);
        EXPECT_EQ(f.status, st::Intermediate);
        EXPECT_EQ(f.code, code_named("VHL.Select"));
    }
    h.run_until(600);
    auto done = h.frames();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].control, 0x06);
    EXPECT_FALSE(done[0].status);
    EXPECT_EQ(done[0].payload, (std::vector<uint8_t>{0x10}));
    h.run_until(2000);
    EXPECT_TRUE(h.frames().empty()); // the command ended
    EXPECT_FALSE(h.reader.next_wakeup());
}

TEST_F(ModesTest, RepeatCommandReportsEachNewResultUntilBreak) {
    h.reader.present("a", h.t0 + Millis(100), h.t0 + Millis(300));
    h.reader.present("b", h.t0 + Millis(400));
    h.send(code_named("VHL.Select"), kSelect, Mode::Repeat);
    h.run_until(1000);
    auto f = h.frames();
    // a selected at 100, intermediate while empty (500 ms after that ... is
    // not reached: b arrives at 400), b selected at 400; then intermediates.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0].control, 0x04);
    EXPECT_FALSE(f[0].status);
    EXPECT_EQ(h.reader.state().selected, "b");
    size_t results = 0, intermediates = 0;
    for (const auto &x : f) {
        if (!x.status) {
            ++results;
            EXPECT_EQ(x.control & 0x03, 0);
        } else {
            ++intermediates;
            EXPECT_EQ(x.status, st::Intermediate);
            EXPECT_EQ(x.control, 0x85);
        }
    }
    // Card "a" stays for 200 ms, four repeat intervals, but is reported once; "b" gives the second
    // result.
    EXPECT_EQ(results, 2u);
    EXPECT_GE(intermediates, 2u);
    h.send_break();
    h.run_until(3000);
    EXPECT_TRUE(h.frames().empty());
    EXPECT_FALSE(h.reader.next_wakeup());
}

TEST_F(ModesTest, UnknownOrDeniedCommandEndsEitherModeAtOnce) {
    h.reader.state().denied.insert(code_named("Sys.GetInfo"));
    for (Mode m : {Mode::Continuous, Mode::Repeat}) {
        h.send(0x3300, {}, m);
        h.send(code_named("Sys.GetInfo"), {}, m);
        // Collects at the current time without moving the clock, so both refusals must be ready at
        // once.
        h.run_until(int((h.now - h.t0) / Millis(1)));
        auto f = h.frames();
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].status, st::Unsupported);
        EXPECT_EQ(f[1].status, st::Denied);
        EXPECT_EQ(f[1].control & 0x03, mode_bits(m));
        EXPECT_FALSE(h.reader.next_wakeup());
    }
}

TEST_F(ModesTest, BreakWithoutRunningCommandIsIgnored) {
    h.send_break();
    h.run_until(100);
    EXPECT_TRUE(h.frames().empty());
    // The break still counts as a received command, though it gets no answer.
    EXPECT_EQ(h.reader.commands_received(), 1u);
}

} // namespace
