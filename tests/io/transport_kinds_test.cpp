// Every transport describes itself through one record (io/transport.h): a
// stack's transport is found by its destroy slot, with its kind name and the
// reason of its last failed opening; anything else is not taken for one.
#include "hidsim.h"
#include "io/transport.h"
#include "kox_io_error.h"
#include "kox_lib.h"
#include "rs232/pty_pair.h"
#include "support/open_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace {

using kox_test::FlockHolder;
using kox_test::PtyPair;

// The kind kox_get_io_id() gives for `p`, or "" when it gives none.
std::string io_kind(kox_protocol *p) {
    const char *kind = nullptr;
    kox_frame id;
    kox_frame_init(&id);
    kox_errcode rc = kox_get_io_id(p, &kind, &id);
    kox_frame_deinit(&id);
    return rc == KOX_OK && kind ? kind : "";
}

// One object at the bottom of a stack. make() builds it (and what it needs,
// kept in `keep`); an opening that fails leaves its reason; the expected
// description name is null for an object that is no transport.
struct Case {
    const char *name;
    std::function<kox_protocol *(std::shared_ptr<void> &keep, std::string &device)> make;
    const char *kind;
    int os_error;
};

kox_protocol *serial_on_pty(std::shared_ptr<void> &keep, std::string &device) {
    auto pty = std::make_shared<PtyPair>();
    keep = pty;
    device = pty->slave_path();
    return kox_create_rs232(device.c_str(), 115200, 'N');
}

kox_protocol *serial_held_by_another(std::shared_ptr<void> &keep, std::string &device) {
    auto pty = std::make_shared<PtyPair>();
    auto holder = std::make_shared<FlockHolder>(pty->slave_path());
    EXPECT_TRUE(holder->holding());
    keep = std::make_shared<std::pair<std::shared_ptr<PtyPair>, std::shared_ptr<FlockHolder>>>(
        pty, holder);
    device = pty->slave_path();
    return kox_create_rs232(device.c_str(), 115200, 'N');
}

kox_protocol *usb_reader(std::shared_ptr<void> &, std::string &device) {
    device = hidsim::path_of(hidsim::add_reader(21));
    return kox_create_usb_hid(21);
}

kox_protocol *usb_reader_refusing(std::shared_ptr<void> &, std::string &device) {
    int dev = hidsim::add_reader(22);
    hidsim::inject_fault(dev, hidsim::Fault::OpenFails); // EACCES, as hidraw answers
    device = hidsim::path_of(dev);
    return kox_create_usb_hid(22);
}

// An application's layer that carries a transport's id and opens like one.
kox_protocol *custom_with_id(uint32_t protocol_id) {
    kox_protocol *custom = kox_create_custom(2);
    custom->protocol_id = protocol_id;
    custom->open = [](kox_protocol *) { return KOX_OK; };
    return custom;
}

const Case kCases[] = {
    {"serial on a pseudo-terminal", serial_on_pty, "RS232", 0},
    {"serial held by another process", serial_held_by_another, "RS232", EBUSY},
    {"USB reader", usb_reader, "USB/HID", 0},
    {"USB reader the system refuses", usb_reader_refusing, "USB/HID", EACCES},
    {"application layer with the serial id",
     [](std::shared_ptr<void> &, std::string &) { return custom_with_id(KOX_PROTOCOL_RS232); },
     nullptr, 0},
    {"application layer with the USB id",
     [](std::shared_ptr<void> &, std::string &) { return custom_with_id(KOX_PROTOCOL_USB_HID); },
     nullptr, 0},
};

void expect_found_as(kox_protocol *p, const Case &c, const std::string &device) {
    kox::io::Transport t = kox::io::transport_of_stack(p);
    if (!c.kind) {
        EXPECT_EQ(t.kind, nullptr);
        EXPECT_EQ(t.object, nullptr);
    } else {
        ASSERT_NE(t.kind, nullptr);
        EXPECT_STREQ(t.kind->name, c.kind);
        EXPECT_EQ(t.object, kox::io::io_object(p));
    }
    kox_io_error e{};
    ASSERT_EQ(kox_get_io_error(p, &e), KOX_OK);
    EXPECT_EQ(e.os_error, c.os_error);
    EXPECT_EQ(std::string(e.device), c.os_error ? device : "");
}

class TransportKinds : public ::testing::Test {
  protected:
    void SetUp() override { hidsim::reset(); }
    void TearDown() override { EXPECT_EQ(hidsim::open_handles(), 0); }
};

TEST_F(TransportKinds, EachObjectIsFoundAloneAndInAStackWithItsKindAndReason) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> keep;
        std::string device;
        kox_protocol *io = c.make(keep, device);
        ASSERT_NE(io, nullptr);
        kox_protocol *stack = kox_create();
        ASSERT_EQ(kox_set_io(stack, io), KOX_OK);
        EXPECT_EQ(kox_open(stack), c.os_error ? KOX_ERR_OPEN_IO : KOX_OK);
        expect_found_as(stack, c, device);
        expect_found_as(io, c, device);
        // The description names the kind the transport itself gives.
        if (c.kind && !c.os_error) {
            EXPECT_EQ(io_kind(io), c.kind);
        }
        kox_destroy(stack);
    }
}

TEST_F(TransportKinds, NothingIsFoundWhereNoTransportIs) {
    kox_protocol *stack = kox_create();
    EXPECT_EQ(kox::io::transport_of_stack(stack).kind, nullptr); // layer 1 holds a placeholder
    EXPECT_EQ(kox::io::transport_of_stack(kox_get_layer(stack, KOX_LAYER_KOX)).kind, nullptr);
    EXPECT_EQ(kox::io::transport_of_stack(nullptr).kind, nullptr);
    kox_destroy(stack);
}

} // namespace
