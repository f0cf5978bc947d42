// The spool on a real directory: numbering across restarts, what a killed
// process leaves, the bound.
#include <gtest/gtest.h>

#include <fstream>

#include "koxd_fixture.h"
#include "spool.h"

namespace {

std::vector<std::string> pending(koxd::Spool &s) {
    std::vector<std::string> out;
    for (const auto &e : s.take_pending(1000)) out.push_back(e.payload);
    s.connection_lost();
    return out;
}

uint64_t add(koxd::Spool &s, const std::string &stream) {
    return s.append(stream, "t/" + stream, [&](uint64_t seq) { return stream + "#" + std::to_string(seq); });
}

TEST(KoxdSpool, NumbersAndUndeliveredEventsOutliveTheProcess) {
    kox_test::TempDir dir;
    std::string error;
    {
        koxd::Spool s;
        ASSERT_TRUE(s.open(dir.file("spool"), 100, error)) << error;
        EXPECT_EQ(add(s, "a/card"), 1u);
        EXPECT_EQ(add(s, "a/card"), 2u);
        EXPECT_EQ(add(s, "b/card"), 1u);
        auto first = s.take_pending(1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(s.take_pending(1).empty()) << "one in flight fills a window of one";
        s.put_back(first[0].id); // not published after all: taken again, first
        EXPECT_EQ(s.take_pending(1).at(0).id, first[0].id);
        s.acknowledge(first[0].id);
        // The spool is not closed: as after a SIGKILL, only what was written counts.
        koxd::Spool second;
        EXPECT_FALSE(second.open(dir.file("spool"), 100, error));
        EXPECT_NE(error.find("another koxd uses the spool"), std::string::npos);
    }
    // A line cut short by a crash is left out.
    std::ofstream(dir.file("spool/journal"), std::ios::app) << "E 99 a/card 77 t/a half";
    koxd::Spool s;
    ASSERT_TRUE(s.open(dir.file("spool"), 100, error)) << error;
    EXPECT_EQ(pending(s), (std::vector<std::string>{"a/card#2", "b/card#1"}));
    EXPECT_EQ(add(s, "a/card"), 3u);
    EXPECT_EQ(add(s, "b/card"), 2u);
}

TEST(KoxdSpool, AFullSpoolDropsTheOldestAndCountsThemAcrossRestarts) {
    kox_test::TempDir dir;
    std::string error;
    {
        koxd::Spool s;
        ASSERT_TRUE(s.open(dir.file("spool"), 3, error)) << error;
        for (int i = 0; i < 5; ++i) add(s, "a/card");
        EXPECT_EQ(s.depth(), 3u);
        EXPECT_EQ(s.dropped(), 2u);
        EXPECT_EQ(pending(s), (std::vector<std::string>{"a/card#3", "a/card#4", "a/card#5"}));
    }
    koxd::Spool s;
    ASSERT_TRUE(s.open(dir.file("spool"), 2, error)) << error; // a smaller limit now
    EXPECT_EQ(s.dropped(), 3u);
    EXPECT_EQ(pending(s), (std::vector<std::string>{"a/card#4", "a/card#5"}));
    EXPECT_EQ(add(s, "a/card"), 6u);
}

TEST(KoxdSpool, DeliveredEventsLeaveTheJournalWhenItIsRewritten) {
    kox_test::TempDir dir;
    std::string error;
    koxd::Spool s;
    ASSERT_TRUE(s.open(dir.file("spool"), 100000, error)) << error;
    for (int i = 0; i < 20000; ++i) {
        add(s, "a/card");
        for (const auto &e : s.take_pending(10)) s.acknowledge(e.id);
    }
    s.sync();
    EXPECT_EQ(s.depth(), 0u);
    EXPECT_LT(kox_test::read_file(dir.file("spool/journal")).size(), 2u << 20);
    s.close();
    koxd::Spool again;
    ASSERT_TRUE(again.open(dir.file("spool"), 100, error));
    EXPECT_EQ(add(again, "a/card"), 20001u);
}

} // namespace
