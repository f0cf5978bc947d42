/*
 * Checks how injected faults change the answers of a simulated reader, and which rule texts the
 * parser accepts. A rule text goes through parse_fault_rule with a handler table that resolves
 * command names, and the result is added to the reader's faults. Commands are then sent on a
 * virtual clock, and what comes out is compared by due time, length, content or order. No harness
 * is shared between tests, so a rule never outlives the test that added it.
 */
#include "model_harness.h"

namespace {

using namespace kox_test;

// A text that fails to parse is reported with the parser's error, but the caller carries on with a
// default FaultRule, since EXPECT_TRUE does not stop a test.
FaultRule rule(const std::string &text, const HandlerTable &table) {
    std::string error;
    auto r = parse_fault_rule(text, table, error);
    EXPECT_TRUE(r) << text << ": " << error;
    return r.value_or(FaultRule{});
}

// GetPort's answer 04 00 06 02 00 00 00 (success, port 0).
const std::vector<uint8_t> kPortAnswer{0x04, 0x00, 0x06, 0x02, 0x00, 0x00};

TEST(SimFaults, EachKindShapesTheFrame) {
    struct Case {
        const char *rule;
        std::vector<std::pair<int, size_t>> chunks; // due ms, length
    };
    // The undisturbed answer is 6 bytes due at 0 ms. From that, split=4,gap=40 gives 4 bytes at 0
    // ms and the other 2 at 40 ms, and extra=5 gives 6 + 5 = 11 bytes in one chunk.
    const Case cases[] = {
        {"delay=300", {{300, 6}}}, {"late", {{1500, 6}}},    {"drop", {}},
        {"truncate", {{0, 5}}},    {"truncate=2", {{0, 2}}}, {"corrupt", {{0, 6}}},
        {"extra=5", {{0, 11}}},    {"garbage", {{0, 10}}},   {"split=4,gap=40", {{0, 4}, {40, 2}}},
        {"double", {{0, 6}, {30, 6}}}, {"double=0", {{0, 6}, {0, 6}}},
    };
    for (const auto &c : cases) {
        ModelHarness h;
        h.reader.faults().add(rule(c.rule, h.reader.handlers()));
        h.send(code_named("Sys.GetPort"));
        std::vector<std::pair<int, size_t>> got;
        std::vector<uint8_t> bytes;
        // Polling must run past the longest delay in the table, 1500 ms for "late". The recorded
        // time is the chunk's own due time, so the 10 ms step does not round it.
        for (int ms = 0; ms <= 2000; ms += 10) {
            h.at(ms);
            for (auto &chunk : h.reader.take_output(h.now)) {
                got.push_back({int((chunk.due - h.t0) / Millis(1)), chunk.bytes.size()});
                bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
            }
        }
        EXPECT_EQ(got, c.chunks) << c.rule;
        std::string kind = c.rule;
        if (kind.starts_with("corrupt")) {
            EXPECT_EQ(bytes[1], 0xFF) << "the code's high byte is flipped";
        } else if (kind.starts_with("extra")) {
            EXPECT_TRUE(std::equal(kPortAnswer.begin(), kPortAnswer.end(), bytes.begin()));
        } else if (kind.starts_with("garbage")) {
            EXPECT_TRUE(std::equal(kPortAnswer.begin(), kPortAnswer.end(), bytes.begin() + 4));
        } else if (kind.starts_with("double")) {
            EXPECT_EQ(bytes.size(), 2 * kPortAnswer.size());
            EXPECT_TRUE(std::equal(kPortAnswer.begin(), kPortAnswer.end(), bytes.begin() + 6));
        } else if (!bytes.empty()) {
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kPortAnswer.begin())) << c.rule;
        }
        // A faulted answer counts once, whether it left as two chunks or as none.
        EXPECT_EQ(h.reader.faults().injected(), 1u);
    }
}

TEST(SimFaults, RulesTargetOneCommandForSomeFrames) {
    ModelHarness h;
    h.reader.faults().add(rule("drop,cmd=Sys.GetInfo,times=2", h.reader.handlers()));
    for (int i = 0; i < 3; ++i) {
        h.send(code_named("Sys.GetPort"));
        h.send(code_named("Sys.GetInfo"));
    }
    // Six answers were produced. The first two for Sys.GetInfo use up the rule, so the third one
    // passes and comes last of the 4 frames.
    h.run_until(0);
    auto f = h.frames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].code, code_named("Sys.GetPort"));
    EXPECT_EQ(f[1].code, code_named("Sys.GetPort"));
    EXPECT_EQ(f[2].code, code_named("Sys.GetPort"));
    EXPECT_EQ(f[3].code, code_named("Sys.GetInfo"));
}

TEST(SimFaults, AnswersNeverOvertakeALateOne) {
    ModelHarness h;
    // Without "times" the rule hits a single answer. Sys.GetPort, sent at 50 ms, is not delayed
    // itself but has to wait behind the answer due at 200 ms.
    h.reader.faults().add(rule("delay=200", h.reader.handlers()));
    h.send(code_named("Sys.GetInfo"));
    h.at(50);
    h.send(code_named("Sys.GetPort"));
    h.run_until(199);
    EXPECT_TRUE(h.frames().empty());
    h.run_until(200);
    auto f = h.frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].code, code_named("Sys.GetInfo"));
    EXPECT_EQ(f[1].code, code_named("Sys.GetPort"));
}

TEST(SimFaults, RandomFaultsRepeatForTheSameSeed) {
    auto run = [](uint64_t seed) {
        ModelHarness h;
        h.reader.faults().set_random(seed, 0.5);
        std::vector<uint8_t> all;
        for (int i = 0; i < 40; ++i) h.send(code_named("Sys.GetPort"));
        h.at(100000);
        for (auto &c : h.reader.take_output(h.now))
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        return std::make_pair(all, h.reader.faults().injected());
    };
    auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.first, c.first);
    // At a probability of 0.5 about 20 of the 40 answers are hit, so these bounds leave wide room
    // on both sides.
    EXPECT_GT(a.second, 5u);
    EXPECT_LT(a.second, 35u);
}

TEST(SimFaults, MalformedRulesAreRefused) {
    HandlerTable table;
    install_sys_commands(table);
    // Byte counts beyond one frame's worth would only grow the simulator.
    for (const char *text :
         {"", "nap", "delay=x", "drop,cmd=Sys.Nothing", "split,width=3", "drop,times=lots",
          "garbage=4294967295", "extra=65537", "drop,times=4294967295"}) {
        std::string error;
        EXPECT_FALSE(parse_fault_rule(text, table, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    EXPECT_TRUE(parse_fault_rule("extra=65536", table, error)) << error;
    // The limit of 65536 holds for byte counts; the value of "late" is a time and may use all 32
    // bits.
    EXPECT_TRUE(parse_fault_rule("late=4294967295", table, error)) << error;
    auto r = parse_fault_rule("split=4,gap=30,cmd=0x0004,times=all", table, error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fault.kind, FaultKind::Split);
    EXPECT_EQ(r->fault.value, 4u);
    EXPECT_EQ(r->fault.gap, 30u);
    EXPECT_EQ(r->code, 0x0004);
    // -1 stands for "all". The refused times=4294967295 has the same bits as -1 in a 32-bit int.
    EXPECT_EQ(r->times, -1);
}

} // namespace
