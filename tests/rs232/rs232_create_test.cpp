/*
 * Checks what an RS232 object accepts, stores and reports before any serial line is in use:
 * creation arguments, the device path and identifier derived from the port name, allocation
 * failures, failed opens and the inter-byte timeout. Objects are made through the public create
 * functions, and the tests then look into the Rs232 structure behind the pointer to see what was
 * stored. The last test puts objects into composite stacks to see which layer the timeout setter
 * reaches.
 */
#include "io/rs232.h"
#include "io/usb_hid.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kox::rs232::Rs232;

// Valid only for pointers from kox_create_rs232, because nothing here checks the kind of object.
Rs232 *rs232(kox_protocol *p) {
    return reinterpret_cast<Rs232 *>(p);
}

// The identifier frame includes a terminating zero: "TTYS0" gives a length of 6. The string is
// built without it, and the length test keeps an empty frame from wrapping around to a huge size.
std::string io_id(kox_protocol *p, const char **kind) {
    kox_frame id;
    kox_frame_init(&id);
    EXPECT_EQ(kox_get_io_id(p, kind, &id), KOX_OK);
    std::string out(reinterpret_cast<char *>(id.data), id.len ? id.len - 1 : 0);
    EXPECT_EQ(id.len, out.size() + 1);
    EXPECT_EQ(id.data[id.len - 1], 0);
    kox_frame_deinit(&id);
    return out;
}

// Creation neither converts case nor falls back to a default: 'n' is refused just like 'M'. A new
// object starts with an inter-byte timeout of 20.
TEST(Rs232Create, OnlyUpperCaseParityLettersAndAPortAreAccepted) {
    for (char parity : {'N', 'O', 'E'}) {
        kox_protocol *p = kox_create_rs232("COM1", 9600, parity);
        ASSERT_NE(p, nullptr) << parity;
        EXPECT_EQ(p->protocol_id, KOX_PROTOCOL_RS232);
        EXPECT_EQ(rs232(p)->interbyte_timeout, 20u);
        EXPECT_EQ(p->friendly_name, nullptr);
        EXPECT_EQ(kox_destroy(p), KOX_OK);
    }
    for (char parity : {'n', 'o', 'e', 'M', 'S', '\0'})
        EXPECT_EQ(kox_create_rs232("COM1", 9600, parity), nullptr);
    EXPECT_EQ(kox_create_rs232(nullptr, 9600, 'N'), nullptr);
}

TEST(Rs232Create, BitRateZeroIsRefused) {
    // On a real UART a rate of 0 hangs the line up instead of setting a rate.
    EXPECT_EQ(kox_create_rs232("COM1", 0, 'N'), nullptr);
    // Creation takes any of these rates without opening the device, so success here does not mean
    // that a port supports the rate.
    for (uint32_t rate : {1u, 300u, 115200u, 4000000u}) {
        kox_protocol *p = kox_create_rs232("COM1", rate, 'N');
        EXPECT_NE(p, nullptr) << rate;
        kox_destroy(p);
    }
}

// COM1 to COM256 in either case map to ttyS numbers one lower, so COM3 gives /dev/ttyS2. Numbers
// outside that range and names with trailing characters are kept as they are. Names without a
// leading slash get /dev/ in front. The identifier is the part after the last slash or backslash
// in upper case, so "pts/3" gives "3".
TEST(Rs232Create, PortNamesBecomeDevicePathsAndIdentifiers) {
    struct Case {
        const char *name, *path, *id;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0", "TTYS0"},
        {"COM3", "/dev/ttyS2", "TTYS2"},
        {"\\\\.\\COM7", "/dev/ttyS6", "TTYS6"},
        {"com12", "/dev/ttyS11", "TTYS11"},
        {"\\\\.\\com5", "/dev/ttyS4", "TTYS4"},
        {"COM256", "/dev/ttyS255", "TTYS255"},
        {"COM0", "/dev/COM0", "COM0"},
        {"COM257", "/dev/COM257", "COM257"},
        {"COM1x", "/dev/COM1x", "COM1X"},
        {"ttyUSB0", "/dev/ttyUSB0", "TTYUSB0"},
        {"pts/3", "/dev/pts/3", "3"},
        {"/dev/serial/by-id/usb-Reader_if00", "/dev/serial/by-id/usb-Reader_if00",
         "USB-READER_IF00"},
        {"\\\\.\\/dev/ttyACM0", "/dev/ttyACM0", "TTYACM0"},
        {"\\\\.\\\\\\.\\COM2", "/dev/\\\\.\\COM2", "COM2"}, // the prefix is dropped once
        {"\\\\?\\COM2", "/dev/\\\\?\\COM2", "COM2"},        // exact prefix only
        {"dir\\tty1", "/dev/dir\\tty1", "TTY1"},
    };
    for (const auto &c : cases) {
        kox_protocol *p = kox_create_rs232(c.name, 115200, 'N');
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_STREQ(rs232(p)->port_path.c_str(), c.path) << c.name;
        const char *kind = nullptr;
        EXPECT_EQ(io_id(p, &kind), c.id) << c.name; // on a closed object
        EXPECT_STREQ(kind, "RS232");
        kox_destroy(p);
    }
}

// Makes the first allocation fail, then the second, and so on. Once creation finishes with fewer
// than n allocations the failure is not delivered; the object must then exist, and the loop ends.
TEST(Rs232Create, EveryAllocationFailureGivesNullAndLeaksNothing) {
    for (uint64_t n = 1;; ++n) {
        kox_test::FailNthAllocation fail(n);
        kox_protocol *p = kox_create_rs232("ttyUSB0", 9600, 'E');
        if (!fail.delivered()) {
            ASSERT_NE(p, nullptr);
            kox_destroy(p);
            break;
        }
        EXPECT_EQ(p, nullptr) << n;
    }
}

TEST(Rs232Create, AnyFrameReceiveIsNotOffered) {
    kox_protocol *p = kox_create_rs232("COM1", 9600, 'N');
    p->opened = 1; // the slot itself is what is tested, no port needed
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_NOT_IMPLEMENTED);
    // No port was opened, so the flag goes back before the object is destroyed.
    p->opened = 0;
    kox_destroy(p);
}

// /dev/null and /proc/self/status exist but are not terminals. A failed open has to leave the
// object closed with its descriptor at -1.
TEST(Rs232Create, OpeningAMissingOrNonTerminalDeviceFails) {
    for (const char *name : {"/dev/kox-no-such-port", "/dev/null", "/proc/self/status", ""}) {
        kox_protocol *p = kox_create_rs232(name, 9600, 'N');
        EXPECT_EQ(kox_open(p), KOX_ERR_OPEN_IO) << name;
        EXPECT_EQ(p->opened, 0);
        EXPECT_EQ(rs232(p)->port, -1);
        kox_destroy(p);
    }
}

TEST(Rs232InterbyteTimeout, AppliesToRs232ObjectsAndStacksHoldingOne) {
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(nullptr, 5), KOX_ERR_INVALID_API_CALL);

    kox_protocol *alone = kox_create_rs232("COM1", 9600, 'N');
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(alone, 7), KOX_OK);
    EXPECT_EQ(rs232(alone)->interbyte_timeout, 7u);
    kox_destroy(alone);

    kox_protocol *stack = kox_create();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(stack, 9), KOX_ERR_INVALID_API_CALL); // placeholder
    kox_protocol *io = kox_create_rs232("COM1", 9600, 'N');
    ASSERT_EQ(kox_set_io(stack, io), KOX_OK);
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(stack, 9), KOX_OK);
    EXPECT_EQ(rs232(io)->interbyte_timeout, 9u);

    kox_protocol *usb = kox_create_usb_hid(0);
    ASSERT_NE(usb, nullptr);
    ASSERT_EQ(kox_set_io(stack, usb), KOX_OK);
    // Keeps a byte copy of the USB object. If the setter took it for an RS232 object it would
    // write into foreign memory, and a return code alone would not show that.
    std::vector<uint8_t> before(sizeof(kox::usb::UsbHid));
    memcpy(before.data(), usb, before.size());
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(stack, 11), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(memcmp(before.data(), usb, before.size()), 0);
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(usb, 11), KOX_ERR_INVALID_API_CALL);
    kox_destroy(stack);

    kox_protocol *custom = kox_create_custom(3);
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(custom, 1), KOX_ERR_INVALID_API_CALL);
    kox_destroy(custom);

    // A composite whose layer 1 is another stack: not an RS232 object itself.
    kox_protocol *outer = kox_create_composite();
    kox_protocol *inner = kox_create_composite();
    // The RS232 object sits two levels below outer. The setter looks at the object itself and at
    // the I/O layer directly inside it, but does not search further down.
    ASSERT_EQ(kox_set_io(inner, kox_create_rs232("COM1", 9600, 'N')), KOX_OK);
    ASSERT_EQ(kox_set_io(outer, inner), KOX_OK);
    EXPECT_EQ(kox_set_rs232_interbyte_timeout(outer, 1), KOX_ERR_INVALID_API_CALL);
    kox_destroy(outer);
}

} // namespace
