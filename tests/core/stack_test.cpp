/*
 * Drives whole protocol stacks through the public calls, with a scripted transport at the bottom
 * that records what reaches it. A stack is a chain linked by base pointers from the top object
 * down to the transport; frames are sent down and received up along it. The tests cover building
 * and changing that chain, opening and closing it, and above all who owns a layer after each call,
 * successful or not. Injected allocation failures and replaced function slots produce the error
 * paths.
 */
#include "kox_protocol.h"

#include "support/alloc_guard.h"
#include "support/scripted_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// Lists the positions from the layer below p down to the bottom. The top object p itself is left
// out.
std::vector<int> chain_ids(kox_protocol *p) {
    std::vector<int> ids;
    // Bounded, so that a chain that loops back fails the test instead of hanging it.
    for (kox_protocol *q = p->base; q && ids.size() < 32; q = q->base) ids.push_back(q->layer_id);
    return ids;
}

// Destroys whatever is in stack after each test. A test that destroys the stack itself must set
// the pointer to null, and a layer that was never handed over, or was handed back, has to be
// destroyed by the test.
class Stack : public ::testing::Test {
  protected:
    void TearDown() override {
        if (stack) {
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
        }
    }
    // Appends to the send frame, so the frame must be empty beforehand or older bytes go out in
    // front.
    void send(std::vector<uint8_t> bytes) {
        kox_frame_write(&stack->send_frm, bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(kox_send_frame(stack), KOX_OK);
    }
    // A new bottom layer (identity FAKE/F1, one arrival per receive), handed
    // over to the caller; io() is the last one made.
    kox_protocol *fake_io() {
        kox_test::ScriptedTransport &io = ios_.emplace_back(Delivery::Packet);
        io.set_identity("FAKE", "F1");
        return io.release();
    }
    kox_test::ScriptedTransport &io() { return ios_.back(); }
    // How many of the layers fake_io() made are destroyed.
    int destroyed() const {
        return int(
            std::count_if(ios_.begin(), ios_.end(), [](const auto &io) { return io.destroyed(); }));
    }
    // Sets destroyed() back to 0 between the cases of a loop. Call it only when the stack that
    // uses these transports is gone.
    void forget_ios() { ios_.clear(); }

    using Delivery = kox_test::ScriptedTransport::Delivery;
    // A deque does not move its elements when it grows at the end, so the transports made earlier
    // stay at their address while new ones are added.
    std::deque<kox_test::ScriptedTransport> ios_;
    kox_protocol *stack = nullptr;
};

} // namespace

TEST_F(Stack, StandardStackHasFixedPositions) {
    stack = kox_create();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(chain_ids(stack), (std::vector<int>{6, 4, 5, 3, 1}));
    // These positions exist in the chain but hold placeholders. kox_get_layer reports them as
    // null, just like position 2, which is not in the chain at all.
    for (int id : {1, 4, 6}) EXPECT_EQ(kox_get_layer(stack, id), nullptr) << id;
    EXPECT_EQ(kox_get_layer(stack, 2), nullptr);
    ASSERT_NE(kox_get_layer(stack, KOX_LAYER_KOX), nullptr);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_KOX)->protocol_id, KOX_PROTOCOL_KOX);
    ASSERT_NE(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr);
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR)->protocol_id, KOX_PROTOCOL_MONITOR);
}

TEST_F(Stack, OpenWithoutTransportOpensNothing) {
    stack = kox_create();
    EXPECT_EQ(kox_open(stack), KOX_ERR_INVALID_API_CALL);
    for (kox_protocol *q = stack; q; q = q->base) EXPECT_EQ(q->opened, 0);
}

TEST_F(Stack, AddLayerRefusesExistingPositionsAndInsertsBelowTop) {
    stack = kox_create();
    // Position 4 holds only a placeholder, but that is enough to count as existing.
    EXPECT_EQ(kox_add_layer(stack, 4), KOX_ERR_EXISTING_LAYER);
    EXPECT_EQ(kox_add_layer(stack, 7), KOX_OK);
    EXPECT_EQ(chain_ids(stack), (std::vector<int>{7, 6, 4, 5, 3, 1}));
    EXPECT_EQ(stack->base->opened, 0);
    EXPECT_EQ(kox_add_layer(nullptr, 7), KOX_ERR_INVALID_API_CALL);
}

TEST_F(Stack, SetIoOwnsTheLayerEvenOnFailureSetLayerDoesNot) {
    stack = kox_create_composite();
    kox_protocol *opened = fake_io();
    ASSERT_EQ(kox_open(opened), KOX_OK);
    // An opened layer is refused as a transport, and kox_set_io destroys it all the same: the
    // caller must not touch it again.
    EXPECT_EQ(kox_set_io(stack, opened), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(destroyed(), 1);

    kox_protocol *mine = fake_io();
    ASSERT_EQ(kox_open(mine), KOX_OK);
    EXPECT_EQ(kox_set_layer(stack, KOX_LAYER_IO, mine), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(destroyed(), 1);
    // After a refused kox_set_layer the caller still owns the layer and has to destroy it, which
    // brings the count to two.
    EXPECT_EQ(kox_destroy(mine), KOX_OK);

    kox_protocol *not_composite = kox_create_custom(0);
    EXPECT_EQ(kox_set_io(not_composite, fake_io()), KOX_ERR_INVALID_API_CALL);
    // The third is the transport given to an object that is not a composite; kox_set_io takes
    // ownership in that case too.
    EXPECT_EQ(destroyed(), 3);
    kox_destroy(not_composite);
}

TEST_F(Stack, OpenAndCloseAreIdempotent) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    EXPECT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(io().opens(), 1);
    EXPECT_EQ(kox_close(stack), KOX_OK);
    EXPECT_EQ(kox_close(stack), KOX_OK);
    EXPECT_EQ(io().closes(), 1);
}

TEST_F(Stack, FailedTransportOpenLeavesStackClosed) {
    stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    io().open_result = KOX_ERR_OPEN_IO;
    EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
    for (kox_protocol *q = stack; q; q = q->base) EXPECT_EQ(q->opened, 0);
}

TEST_F(Stack, SendEmptiesTheFrameAndChecksState) {
    // A bare composite: the reader protocol layer would reframe the bytes.
    stack = kox_create_composite();
    kox_frame_write_int8(&stack->send_frm, 1);
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_CLOSED);

    kox_protocol *bare = kox_create_custom(0);
    // With the slot empty the layer can still be opened, but sending has nothing to call and must
    // say so instead of jumping through null.
    bare->send_frame = nullptr;
    ASSERT_EQ(kox_open(bare), KOX_OK);
    EXPECT_EQ(kox_send_frame(bare), KOX_ERR_NOT_IMPLEMENTED);
    kox_destroy(bare);

    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Drops the byte written for the refused send above, so that the transport sees exactly the
    // three bytes that follow.
    kox_frame_write_start(&stack->send_frm);
    send({0x0C, 0x00, 0x04});
    EXPECT_EQ(stack->send_frm.len, 0u);
    ASSERT_EQ(io().sent().size(), 1u);
    EXPECT_EQ(io().sent()[0], (std::vector<uint8_t>{0x0C, 0x00, 0x04}));

    io().send_result = KOX_ERR_WRITE_IO;
    kox_frame_write_int8(&stack->send_frm, 1);
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_WRITE_IO);
    for (kox_protocol *q = stack; q; q = q->base)
        EXPECT_EQ(q->send_frm.len, 0u)
            << "a failed send empties the frame too, layer " << q->layer_id;
}

TEST_F(Stack, SendOfFrameInErrorStateIsOutOfMemoryWithoutSending) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    {
        kox_test::FailNthAllocation fail(1);
        // The send frame has no buffer yet, so even one byte needs an allocation. The guard ends
        // before the send, which must therefore fail because of the frame's state and not through
        // a new allocation failure.
        kox_frame_write_int8(&stack->send_frm, 1);
    }
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(io().sent().empty());
}

TEST_F(Stack, ReceivePassesPayloadAndRecvTimeUp) {
    stack = kox_create_composite();
    // An extra layer between top and transport, so that the receive time has to be passed on twice
    // to arrive in stack.
    ASSERT_EQ(kox_add_layer(stack, 8), KOX_OK);
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // The reply comes after 42 time units of silence, well within the limit of 100, and those 42
    // must show up as recv_time.
    io().silence(42);
    io().reply({1, 2, 3});
    EXPECT_EQ(kox_recv_any_frame(stack, 100), KOX_OK);
    EXPECT_EQ(std::vector<uint8_t>(stack->recv_frm.data, stack->recv_frm.data + 3),
              (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(stack->recv_time, 42u);
    EXPECT_EQ(stack->base->recv_time, 42u);
}

TEST_F(Stack, FixFrameWithoutRecvFrameSlotChecksTheWholeFrame) {
    kox_protocol *layer = fake_io();
    ASSERT_EQ(kox_open(layer), KOX_OK);
    io().reply({1, 2, 3, 4, 5});
    io().reply({1, 2, 3, 4});
    // The frame of five bytes is consumed although it has the wrong length. The second call
    // therefore gets the four-byte frame, and the third finds nothing left.
    EXPECT_EQ(kox_recv_fix_frame(layer, 100, 4), KOX_ERR_PAYLOAD_FORMAT);
    EXPECT_EQ(kox_recv_fix_frame(layer, 100, 4), KOX_OK);
    EXPECT_EQ(kox_recv_fix_frame(layer, 100, 4), KOX_ERR_TIMEOUT);
    kox_destroy(layer);
}

TEST_F(Stack, DetachMonitorPositionLeavesOpenedStackUsable) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_add_layer(stack, KOX_LAYER_KOX), KOX_OK);
    ASSERT_EQ(kox_set_layer(stack, KOX_LAYER_MONITOR, kox_create_custom(5)), KOX_OK);
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(chain_ids(stack), (std::vector<int>{5, 3, 1}));

    // Takes the layer out of an opened stack: it comes back closed and unlinked, and an opened
    // placeholder fills its position so that the chain keeps its shape.
    kox_protocol *layer = kox_detach_layer(stack, KOX_LAYER_MONITOR);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->opened, 0);
    EXPECT_EQ(layer->base, nullptr);
    EXPECT_EQ(stack->opened, 1);
    EXPECT_EQ(io().closes(), 0) << "layers below keep their state";
    EXPECT_EQ(chain_ids(stack), (std::vector<int>{5, 3, 1}));
    EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr) << "a placeholder now";
    // Shows that the placeholder passes frames through to the transport.
    send({7});
    EXPECT_EQ(io().sent().size(), 1u);
    EXPECT_EQ(kox_destroy(layer), KOX_OK);
    EXPECT_EQ(kox_detach_layer(stack, 9), nullptr);
}

TEST_F(Stack, DetachingTheMonitorOfAnOpenedStandardStackKeepsTheRestOpened) {
    stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    kox_protocol *monitor = kox_detach_layer(stack, KOX_LAYER_MONITOR);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->protocol_id, KOX_PROTOCOL_MONITOR);
    EXPECT_EQ(monitor->opened, 0);
    EXPECT_EQ(monitor->base, nullptr);
    EXPECT_EQ(chain_ids(stack), (std::vector<int>{6, 4, 5, 3, 1}));
    // Includes the new placeholder at position 5, which must be opened like its neighbours
    // although it joined after kox_open.
    for (kox_protocol *q = stack; q; q = q->base) EXPECT_EQ(q->opened, 1) << q->layer_id;
    EXPECT_EQ(io().closes(), 0);
    EXPECT_EQ(kox_destroy(monitor), KOX_OK);
}

TEST_F(Stack, SetLayerInOpenedStackOpensNewAndClosesOnlyTheOld) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_set_layer(stack, 5, kox_create_custom(5)), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    kox_protocol *replacement = kox_create_custom(6);
    ASSERT_EQ(kox_set_layer(stack, 5, replacement), KOX_OK);
    EXPECT_EQ(replacement->opened, 1);
    // The 6 given to kox_create_custom selects the protocol id only; the position comes from
    // kox_set_layer.
    EXPECT_EQ(replacement->layer_id, 5);
    EXPECT_EQ(io().closes(), 0);
    EXPECT_EQ(kox_get_layer(stack, 5), replacement);
    send({1});
}

TEST_F(Stack, SetLayerWhoseOpenFailsLeavesStackUnchanged) {
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    kox_protocol *failing = kox_create_custom(2);
    // The stack is opened, so kox_set_layer must open the new layer before it can keep it. When
    // that fails the layer is unlinked again, position 5 does not appear in the chain, and the
    // caller still owns the layer.
    failing->open = [](kox_protocol *) -> kox_errcode { return KOX_ERR_OPEN_IO; };
    EXPECT_EQ(kox_set_layer(stack, 5, failing), KOX_ERR_OPEN_IO);
    EXPECT_EQ(failing->base, nullptr);
    EXPECT_EQ(chain_ids(stack), std::vector<int>{1});
    kox_destroy(failing);
}

TEST_F(Stack, DestroyOfOpenedStackClosesAndFreesNestedStackOnce) {
    // A complete stack serves as the transport of another one. The outer stack then owns it, and
    // destroying the outer one must reach the scripted transport exactly once.
    kox_protocol *inner = kox_create_composite();
    ASSERT_EQ(kox_set_io(inner, fake_io()), KOX_OK);
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_crypto(stack, kox_create_custom(3)), KOX_OK);
    ASSERT_EQ(kox_set_io(stack, inner), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(io().opens(), 1);
    EXPECT_EQ(kox_destroy(stack), KOX_OK);
    // Keeps TearDown from destroying the stack a second time.
    stack = nullptr;
    EXPECT_EQ(io().closes(), 1);
    EXPECT_EQ(destroyed(), 1);
}

TEST_F(Stack, DetachingANestedTransportKeepsItsChain) {
    kox_protocol *inner = kox_create_composite();
    ASSERT_EQ(kox_set_io(inner, fake_io()), KOX_OK);
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, inner), KOX_OK);
    kox_protocol *back = kox_detach_layer(stack, KOX_LAYER_IO);
    ASSERT_EQ(back, inner);
    // A single detached layer comes back with a null base, but a nested stack needs its own layers
    // below it to stay usable.
    EXPECT_NE(inner->base, nullptr);
    EXPECT_EQ(kox_destroy(inner), KOX_OK);
    EXPECT_EQ(destroyed(), 1);
}

TEST_F(Stack, FlushWalksToTheFirstLayerThatCan) {
    stack = kox_create_composite();
    EXPECT_EQ(kox_flush(stack), KOX_ERR_CLOSED);
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Without this slot no layer in the chain can flush; the walk then ends below the transport
    // with success.
    kox_get_layer(stack, 1)->flush = nullptr;
    EXPECT_EQ(kox_flush(stack), KOX_OK) << "no layer flushes: past the bottom is success";
    kox_get_layer(stack, 1)->flush = [](kox_protocol *) -> kox_errcode { return KOX_ERR_READ_IO; };
    EXPECT_EQ(kox_flush(stack), KOX_ERR_READ_IO);
}

TEST_F(Stack, IoIdAndFriendlyNameComeFromBelow) {
    stack = kox_create();
    const char *kind = nullptr;
    kox_frame id;
    kox_frame_init(&id);
    EXPECT_EQ(kox_get_io_id(stack, &kind, &id), KOX_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
    EXPECT_EQ(kox_get_io_id(stack, &kind, &id), KOX_OK) << "no opened test";
    EXPECT_STREQ(kind, "FAKE");
    // Compared as a C string, so the id in the frame has to include its terminating zero.
    EXPECT_STREQ(reinterpret_cast<char *>(id.data), "F1");
    kox_frame_deinit(&id);

    // The preset text proves that the call stores null when no layer has a name, while still
    // returning success.
    const char *name = "unset";
    EXPECT_EQ(kox_get_friendly_name(stack, &name), KOX_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(kox_get_friendly_name(stack, nullptr), KOX_ERR_INVALID_API_CALL);
    kox_get_layer(stack, 1)->friendly_name = "Reader";
    EXPECT_EQ(kox_get_friendly_name(stack, &name), KOX_OK);
    EXPECT_STREQ(name, "Reader");
}

TEST_F(Stack, NullObjectsAreInvalidCalls) {
    EXPECT_EQ(kox_open(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_close(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_destroy(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_send_frame(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_recv_any_frame(nullptr, 0), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_recv_fix_frame(nullptr, 0, 1), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_flush(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_set_layer(nullptr, 3, nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_set_monitor(nullptr, 1), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_suppress_monitoring(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_detach_layer(nullptr, 1), nullptr);
    EXPECT_EQ(kox_get_layer(nullptr, 1), nullptr);
    // 127 gives protocol id 255, so custom ids start at 128 and an argument of 128 would lead past
    // 255.
    EXPECT_EQ(kox_create_custom(128), nullptr);
    kox_protocol *custom = kox_create_custom(127);
    EXPECT_EQ(custom->protocol_id, 255u);
    EXPECT_EQ(kox_set_monitor(custom, 1), KOX_ERR_INVALID_API_CALL) << "not a composite";
    kox_destroy(custom);
}

TEST_F(Stack, EveryAllocationFailureOfCreateIsSurvived) {
    // Lets the first allocation fail, then the second, and so on. Once the guard was not
    // triggered, kox_create made fewer than n allocations and every failure point has been
    // visited.
    for (uint64_t n = 1;; ++n) {
        kox_test::FailNthAllocation fail(n);
        kox_protocol *p = kox_create();
        // Read before kox_destroy, so that only what kox_create did counts.
        bool delivered = fail.delivered();
        if (p) kox_destroy(p);
        if (!delivered) break; // every allocation of kox_create was tried
        ASSERT_LT(n, 1000u);
    }
}

TEST_F(Stack, PlacingALayerOfTheSameChainIsRefusedAndLeavesItInPlace) {
    using Place = kox_errcode (*)(kox_protocol *, int, kox_protocol *);
    const Place set_layer = kox_set_layer;
    // Brings calls with different parameters into one signature for the table; the position is
    // ignored because kox_set_io always uses the transport's.
    const Place set_io = [](kox_protocol *p, int, kox_protocol *l) { return kox_set_io(p, l); };
    const Place set_crypto = [](kox_protocol *p, int, kox_protocol *l) {
        return kox_set_crypto(p, l);
    };
    struct Case {
        const char *what;
        Place place;
        int target, from; // from: layer id of the stack's own layer; 0 = the stack itself
        bool opened;
    } cases[] = {
        {"move the monitor up", set_layer, 6, 5, false},
        {"reader layer to a new position", set_layer, 7, 3, false},
        {"reader layer as transport", set_io, 1, 3, false},
        {"transport of an opened stack again", set_io, 1, 1, true},
        {"monitor of an opened stack as crypto", set_crypto, 4, 5, true},
        {"the stack into itself", set_layer, 7, 0, false},
    };
    for (const Case &c : cases) {
        forget_ios();
        stack = kox_create();
        ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
        if (c.opened) {
            ASSERT_EQ(kox_open(stack), KOX_OK);
        }
        // The layer under test already belongs to this chain, or is the stack itself. Linking it
        // again would make the chain loop or lose layers.
        kox_protocol *own = c.from ? kox_get_layer(stack, c.from) : stack;
        EXPECT_EQ(c.place(stack, c.target, own), KOX_ERR_EXISTING_LAYER) << c.what;
        EXPECT_EQ(chain_ids(stack), (std::vector<int>{6, 4, 5, 3, 1})) << c.what;
        // Here kox_set_io must not destroy the refused layer as it otherwise does, because the
        // chain still refers to it; the destroy of the stack releases the transport once.
        EXPECT_EQ(destroyed(), 0) << c.what;
        EXPECT_EQ(kox_destroy(stack), KOX_OK) << c.what;
        EXPECT_EQ(destroyed(), 1) << c.what;
        stack = nullptr;
    }
}

TEST_F(Stack, AStackCannotBecomeATransportOfAStackBelowIt) {
    kox_protocol *inner = kox_create_composite();
    ASSERT_EQ(kox_set_io(inner, fake_io()), KOX_OK);
    stack = kox_create_composite();
    ASSERT_EQ(kox_set_io(stack, inner), KOX_OK);
    // stack already stands above inner, so accepting it below inner would close the chain into a
    // ring. It is refused without being destroyed, and TearDown releases both.
    EXPECT_EQ(kox_set_io(inner, stack), KOX_ERR_EXISTING_LAYER);
    EXPECT_EQ(inner->base->protocol_id, KOX_PROTOCOL_CUSTOM + 1);
    EXPECT_EQ(destroyed(), 0);
}

TEST_F(Stack, MonitorThatCannotBeRemovedGivesTheReasonNotOutOfMemory) {
    using Remove = kox_errcode (*)(kox_protocol *);
    const Remove set_monitor = [](kox_protocol *p) { return kox_set_monitor(p, 1); };
    const Remove suppress = kox_suppress_monitoring;
    struct Case {
        const char *what;
        Remove remove;
        kox_errcode close_result;
        uint64_t failing_allocation; // 0 = none
        kox_errcode expected;
    } cases[] = {
        {"set_monitor, old monitor fails to close", set_monitor, KOX_ERR_CLOSE_IO, 0,
         KOX_ERR_CLOSE_IO},
        {"suppress, old monitor fails to close", suppress, KOX_ERR_CLOSE_IO, 0, KOX_ERR_CLOSE_IO},
        {"set_monitor, no memory for the placeholder", set_monitor, KOX_OK, 1,
         KOX_ERR_OUT_OF_MEMORY},
        {"suppress, no memory for the placeholder", suppress, KOX_OK, 1, KOX_ERR_OUT_OF_MEMORY},
    };
    // Static because the close function below has to be a plain function pointer: a lambda that
    // captured a local variable could not be converted to one.
    static kox_errcode close_result;
    for (const Case &c : cases) {
        forget_ios();
        close_result = c.close_result;
        stack = kox_create_composite();
        kox_protocol *old = kox_create_custom(6);
        old->close = [](kox_protocol *) { return close_result; };
        ASSERT_EQ(kox_set_layer(stack, KOX_LAYER_MONITOR_ABOVE_CRYPTO, old), KOX_OK);
        ASSERT_EQ(kox_set_io(stack, fake_io()), KOX_OK);
        // Opening comes first because only an opened monitor has to be closed when it is removed,
        // which is where close_result takes effect.
        ASSERT_EQ(kox_open(stack), KOX_OK);
        {
            // The placeholder that would replace the old monitor is the first allocation of the
            // removal, so failing number 1 hits exactly that one.
            kox_test::FailNthAllocation fail(c.failing_allocation);
            EXPECT_EQ(c.remove(stack), c.expected) << c.what;
        }
        // Whichever step failed, the old monitor must still be in its place, and the next check
        // shows that no new one was added at the other position.
        EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR_ABOVE_CRYPTO), old) << c.what;
        EXPECT_EQ(kox_get_layer(stack, KOX_LAYER_MONITOR), nullptr) << c.what;
        // Expected to succeed even in the cases where the monitor's close still returns an error:
        // destroying does not pass that error on.
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        stack = nullptr;
    }
}
