// The pass-through walks go past a monitor that has no log file and will not
// look for one yet, by the query the monitor registers with the core: they
// stop at it as soon as its own slots would log again, and an application's
// layer that carries the monitor's protocol id is never gone past.
#include "monitor_fixture.h"

#include "core/protocol.h"

namespace monitor_test {
namespace {

class IdleQuery : public MonitorTest {};

TEST_F(IdleQuery, AnIdleMonitorIsGonePastUntilItLooksForItsLogAgain) {
    stack = make_stack();
    ASSERT_EQ(kox_open(stack), KOX_OK); // no log directory: idle for about a second
    kox_protocol *monitor = kox_get_layer(stack, KOX_LAYER_MONITOR);
    kox_protocol *io = kox_get_layer(stack, KOX_LAYER_IO);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(kox::sending_object(stack), io);
    EXPECT_EQ(kox::receiving_object(stack), io);
    send(0, 0x0004, 50);
    EXPECT_EQ(recv(KOX_OK, {0x01, 0x02}), KOX_OK);
    EXPECT_EQ(stack->recv_frm.len, 2u);
    EXPECT_EQ(monitor->send_frm.data, nullptr) << "a frame was copied into the idle monitor";
    EXPECT_EQ(monitor->recv_frm.data, nullptr) << "a frame was copied into the idle monitor";
    // Time to look for the log again: the monitor's own slots run.
    FakeClock::advance(1000);
    EXPECT_EQ(kox::sending_object(stack), monitor);
    EXPECT_EQ(kox::receiving_object(stack), monitor);
}

TEST_F(IdleQuery, AnApplicationLayerWithTheMonitorsIdIsNeverGonePast) {
    stack = make_stack(); // a monitor was made: its query is registered
    kox_protocol *custom = kox_create_custom(5);
    ASSERT_NE(custom, nullptr);
    custom->protocol_id = KOX_PROTOCOL_MONITOR;
    custom->send_frame = [](kox_protocol *self) { return kox::pass_send_frame(self); };
    custom->recv_any_frame = [](kox_protocol *self, uint32_t timeout) {
        return kox::pass_recv_any_frame(self, timeout);
    };
    ASSERT_EQ(kox_set_layer(stack, KOX_LAYER_MONITOR, custom), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(kox::sending_object(stack), custom);
    EXPECT_EQ(kox::receiving_object(stack), custom);
}

} // namespace
} // namespace monitor_test
