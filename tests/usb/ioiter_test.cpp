/*
 * Runs the reader iterators against simulated HID devices, covering what they yield, in which
 * order, and who owns the results. Each test sets up devices, creates an iterator and steps it
 * with kox_ioiter_next, where KOX_OK with a null object marks the end. Several tests run both
 * creation functions through the same checks. Yielded objects belong to the caller and are
 * destroyed apart from the iterator, while the enumeration list belongs to the iterator. The
 * fixture's teardown then finds any handle or list that was left behind.
 */
#include "support/alloc_guard.h"
#include "usb_fixture.h"

using namespace usb_test;

namespace {

using IoIter = UsbTest;

// Drains an iterator: identifier and friendly name of each yielded object.
std::vector<std::string> yielded(kox_ioiter *it) {
    // The caller keeps the iterator, but each object is destroyed here once its text has been
    // copied. A call that fails and leaves io null also ends the loop, so an error can't make it
    // spin.
    std::vector<std::string> out;
    for (;;) {
        kox_protocol *io = nullptr;
        EXPECT_EQ(kox_ioiter_next(it, &io), KOX_OK);
        if (!io) break;
        EXPECT_EQ(io->protocol_id, KOX_PROTOCOL_USB_HID);
        EXPECT_FALSE(io->opened);
        out.push_back(io_id(io) + " " + friendly_name(io));
        kox_destroy(io);
    }
    return out;
}

// A reader device whose first interface is a keyboard of the same vendor.
hidsim::DeviceConfig reader_with_keyboard(const wchar_t *serial, const wchar_t *product) {
    hidsim::DeviceConfig config;
    config.serial_number = serial;
    config.product = product;
    // The keyboard is interface 0 with usage page 1 and usage 6, and the reader is interface 1. A
    // lookup that looked only at the first interface of a device would miss this reader.
    hidsim::InterfaceSpec reader;
    reader.interface_number = 1;
    config.interfaces = {hidsim::other_interface(1, 6, 0), reader};
    return config;
}

TEST_F(IoIter, NothingConnectedEndsAtOnce) {
    for (auto create : {kox_ioiter_create, kox_ioiter_create_usb_hid}) {
        kox_ioiter *it = create();
        ASSERT_NE(it, nullptr);
        EXPECT_TRUE(yielded(it).empty());
        kox_ioiter_destroy(&it);
    }
}

TEST_F(IoIter, YieldsEachReaderOnceInEnumerationOrder) {
    hidsim::add_device(reader_with_keyboard(L"912345678", L"Desk reader"));
    hidsim::DeviceConfig other; // same vendor, another usage page
    other.serial_number = L"333";
    other.interfaces = {hidsim::other_interface(0xFF01, 1)};
    hidsim::add_device(other);
    hidsim::add_reader(1234567, 40000, L"Gate \u00e9");

    for (auto create : {kox_ioiter_create, kox_ioiter_create_usb_hid}) {
        kox_ioiter *it = create();
        // Identifiers are the last eight digits, zero-padded: 912345678 gives 12345678 and 1234567
        // gives 01234567. The accented letter becomes a question mark, and the device on usage
        // page 0xFF01 doesn't appear.
        EXPECT_EQ(yielded(it),
                  (std::vector<std::string>{"12345678 Desk reader", "01234567 Gate ?"}));
        // The pointer starts out non-null, holding its own address, so the null seen afterwards
        // must have been written by the call.
        kox_protocol *io = reinterpret_cast<kox_protocol *>(&io);
        EXPECT_EQ(kox_ioiter_next(it, &io), KOX_OK);
        EXPECT_EQ(io, nullptr) << "the end repeats";
        kox_ioiter_destroy(&it);
        EXPECT_EQ(it, nullptr);
    }
}

TEST_F(IoIter, YieldedObjectOpensItsOwnReader) {
    int first = hidsim::add_reader(100);
    int second = hidsim::add_reader(200);
    // Each reader answers with its own number, so the received byte shows which device the yielded
    // object really opened.
    hidsim::set_responder(first, [](const Bytes &) { return std::vector<Bytes>{{1}}; });
    hidsim::set_responder(second, [](const Bytes &) { return std::vector<Bytes>{{2}}; });
    kox_ioiter *it = kox_ioiter_create();
    for (uint8_t expected : {1, 2}) {
        kox_protocol *io = nullptr;
        ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
        ASSERT_NE(io, nullptr);
        ASSERT_EQ(kox_open(io), KOX_OK);
        set_send(io, {0});
        ASSERT_EQ(kox_send_frame(io), KOX_OK);
        ASSERT_EQ(kox_recv_any_frame(io, 10), KOX_OK);
        EXPECT_EQ(frame_bytes(io->recv_frm), Bytes{expected});
        EXPECT_EQ(kox_destroy(io), KOX_OK);
    }
    kox_ioiter_destroy(&it);
}

TEST_F(IoIter, ObjectsOutliveTheIterator) {
    hidsim::add_reader(100);
    kox_ioiter *it = kox_ioiter_create_usb_hid();
    kox_protocol *io = nullptr;
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    kox_ioiter_destroy(&it);
    // The name is read after the iterator is gone, so the object can't depend on the enumeration
    // list for it. Opening must work from the object's own data too.
    EXPECT_EQ(friendly_name(io), "Virtual Reader");
    EXPECT_EQ(kox_open(io), KOX_OK);
    EXPECT_EQ(kox_destroy(io), KOX_OK);
}

TEST_F(IoIter, ListIsASnapshot) {
    int gone = hidsim::add_reader(100);
    kox_ioiter *it = kox_ioiter_create();
    hidsim::add_reader(200); // attached later: not seen
    hidsim::unplug(gone);    // removed: still yielded, but cannot be opened
    kox_protocol *io = nullptr;
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io_id(io), "00000100");
    EXPECT_EQ(kox_open(io), KOX_ERR_NO_DEVICE_FOUND);
    kox_destroy(io);
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    EXPECT_EQ(io, nullptr);
    kox_ioiter_destroy(&it);
}

TEST_F(IoIter, CombinedIteratorFreesTheListAtTheEnd) {
    hidsim::add_reader(100);
    kox_ioiter *it = kox_ioiter_create();
    EXPECT_EQ(hidsim::live_enumerations(), 1);
    EXPECT_EQ(yielded(it).size(), 1u);
    // The count drops before the destroy call, so reaching the end already released the list. The
    // destroy that follows must cope with a list that is gone.
    EXPECT_EQ(hidsim::live_enumerations(), 0);
    kox_ioiter_destroy(&it);
}

TEST_F(IoIter, DestroyMidwayFreesTheList) {
    hidsim::add_reader(100);
    hidsim::add_reader(200);
    for (auto create : {kox_ioiter_create, kox_ioiter_create_usb_hid}) {
        kox_ioiter *it = create();
        kox_protocol *io = nullptr;
        // Only the first of two readers is taken, so the list is still in use when the iterator is
        // destroyed.
        ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
        kox_destroy(io);
        kox_ioiter_destroy(&it);
        EXPECT_EQ(hidsim::live_enumerations(), 0);
    }
}

TEST_F(IoIter, NullArguments) {
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *io = nullptr;
    EXPECT_EQ(kox_ioiter_next(it, nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_ioiter_next(nullptr, &io), KOX_ERR_INVALID_API_CALL);
    kox_ioiter_destroy(&it);
    kox_ioiter_destroy(&it); // second call does nothing
    kox_ioiter_destroy(nullptr);
    EXPECT_EQ(it, nullptr);
}

TEST_F(IoIter, ReaderWhoseObjectCannotBeCreatedIsSkipped) {
    hidsim::add_reader(100);
    hidsim::add_reader(200);
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *io = nullptr;
    {
        // The failing allocation costs reader 100 its turn: the iterator has moved past it, and
        // the later drain yields reader 200 alone.
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_ioiter_next(it, &io), KOX_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(io, nullptr);
    }
    EXPECT_EQ(yielded(it), std::vector<std::string>{"00000200 Virtual Reader"});
    kox_ioiter_destroy(&it);
}

TEST_F(IoIter, CreationFailsCleanlyWhenMemoryIsShort) {
    hidsim::add_reader(100);
    // Whichever of the first two allocations fails, creation returns null and no enumeration list
    // stays alive.
    for (uint64_t n : {1, 2}) {
        kox_test::FailNthAllocation fail(n);
        EXPECT_EQ(kox_ioiter_create(), nullptr) << n;
        EXPECT_EQ(hidsim::live_enumerations(), 0);
    }
    kox_test::FailNthAllocation fail(1);
    EXPECT_EQ(kox_ioiter_create_usb_hid(), nullptr);
}

TEST_F(IoIter, UnreadableRecordsAreSkipped) {
    hidsim::DeviceConfig unreadable;
    unreadable.serial_number = std::nullopt;
    unreadable.product = std::nullopt;
    hidsim::add_device(unreadable);
    // A missing product string alone doesn't exclude a reader. It is yielded with a null name,
    // which the helper shows as "(null)"; the device without a readable serial number is left out.
    hidsim::DeviceConfig nameless;
    nameless.serial_number = L"5";
    nameless.product = std::nullopt;
    hidsim::add_device(nameless);
    kox_ioiter *it = kox_ioiter_create();
    EXPECT_EQ(yielded(it), std::vector<std::string>{"00000005 (null)"});
    kox_ioiter_destroy(&it);
}

} // namespace
