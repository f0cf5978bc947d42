// The legacy label application end to end: against the reader model in this
// process, against kox-sim on a pseudo-terminal, and against a virtual USB
// reader.
#include "driver_fixture.h"
#include "label_story.h"

namespace {

using namespace kox_drv_test;

TEST(LabelSessions, InProcessReader) {
    SimSession sim;
    add_story_cards(sim.reader);
    expect_legacy_label_application(sim.handle());
}

TEST(LabelSessions, KoxSimOnAPseudoTerminal) {
    KoxSimSerial sim(kLabelArgs, 40, kLabelEnv);
    ASSERT_TRUE(sim.started());
    int h = -1;
    ASSERT_EQ(kox_open_serial_session(&h, sim.port_index(), 11, 0), KOX_DRV_OK);
    expect_legacy_label_application(h);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

class LabelHidSession : public HidSimTest {};

TEST_F(LabelHidSession, VirtualUsbReader) {
    int dev = hidsim::add_reader(4711);
    ASSERT_NE(hidsim::model(dev), nullptr);
    add_story_cards(*hidsim::model(dev));
    int h = -1;
    ASSERT_EQ(kox_open_hid_session(&h, "4711"), KOX_DRV_OK);
    expect_legacy_label_application(h);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

} // namespace
