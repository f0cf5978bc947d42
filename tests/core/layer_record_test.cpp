// Layer records made with layer_new<T>: constructed in place, destroyed with
// their members' destructors, memory counted by the allocation guard.
#include "core/owned_text.h"
#include "core/protocol.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Shared by all tests of the process, so a test sets it to 0 right before the destroy it measures.
int g_destructions = 0;

struct Counted {
    ~Counted() { ++g_destructions; }
};

// Mixes the kinds of member a record can have: plain has no initialiser and must come out as zero,
// initialised must keep its 7, path owns memory, and counted reports that destructors ran.
struct TextLayer {
    kox_protocol proto;
    uint32_t plain;
    uint32_t initialised = 7;
    kox::OwnedText path;
    Counted counted;
};

TEST(LayerRecord, IsValueInitialisedWithFramesAndDefaultDestroy) {
    auto *layer = kox::layer_new<TextLayer>(KOX_PROTOCOL_CUSTOM + 5);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->proto.protocol_id, KOX_PROTOCOL_CUSTOM + 5u);
    EXPECT_EQ(layer->proto.base, nullptr);
    EXPECT_EQ(layer->proto.send_frm.data, nullptr);
    EXPECT_EQ(layer->proto.recv_frm.len, 0u);
    EXPECT_EQ(layer->plain, 0u);
    EXPECT_EQ(layer->initialised, 7u);
    EXPECT_TRUE(layer->path.empty());
    // layer_new installs a destroy function made for the concrete type. Only through it can
    // kox_destroy, which sees just a kox_protocol, run the destructors of path and counted.
    EXPECT_EQ(layer->proto.destroy, &kox::destroy_layer<TextLayer>);
    g_destructions = 0;
    EXPECT_EQ(kox_destroy(&layer->proto), KOX_OK);
    EXPECT_EQ(g_destructions, 1);
}

TEST(LayerRecord, DestroyReleasesOwnedMembersAndFrames) {
    kox_test::AllocationCounter made;
    auto *layer = kox::layer_new<TextLayer>(KOX_PROTOCOL_CUSTOM + 5);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->path.assign({"/dev/", "ttyS0"}));
    EXPECT_STREQ(layer->path.c_str(), "/dev/ttyS0");
    kox_frame_write_int32(&layer->proto.recv_frm, 1);
    EXPECT_EQ(made.count(), 3u) << "record, text, frame: all from the allocation point";
    // ASan and the leak checker see anything left behind.
    EXPECT_EQ(kox_destroy(&layer->proto), KOX_OK);
}

TEST(LayerRecord, FailedAllocationGivesNull) {
    kox_test::FailNthAllocation fail(1);
    EXPECT_EQ(kox::layer_new<TextLayer>(KOX_PROTOCOL_CUSTOM + 5), nullptr);
}

TEST(OwnedText, AssignReplacesAndAFailedOneLeavesItEmpty) {
    kox::OwnedText text;
    ASSERT_TRUE(text.assign("first"));
    // Replaces the earlier text and joins the parts in order; the empty part in the middle adds
    // nothing and does not end the list.
    ASSERT_TRUE(text.assign({"sec", "", "ond"}));
    EXPECT_STREQ(text.c_str(), "second");
    {
        kox_test::FailNthAllocation fail(1);
        EXPECT_FALSE(text.assign("third"));
    }
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.c_str(), nullptr);
    ASSERT_TRUE(text.assign(""));
    // Holding an empty string differs from holding nothing: here c_str() gives "", after the
    // failed assign it gave null.
    EXPECT_STREQ(text.c_str(), "");
    text.reset();
    EXPECT_TRUE(text.empty());
}

} // namespace
