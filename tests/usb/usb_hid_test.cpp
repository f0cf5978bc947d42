/*
 * Checks the USB HID transport from the bottom up: first the rules that pick readers and parse
 * serial numbers, then lookup and identification, then the exchange of frames through reports.
 * Lookup tests register simulated devices, create an object by serial number and open it, where 0
 * means the only reader present. Traffic tests open one reader, send through send_frm and compare
 * what arrives in recv_frm with what the simulated device wrote or echoed. Injected faults are
 * used up by the operation they hit, so many tests repeat the same call to show recovery.
 */
#include "io/usb_hid.h"
#include "kox_lib.h"
#include "support/alloc_guard.h"
#include "usb_fixture.h"

#include <cerrno>
#include <climits>

using namespace usb_test;

namespace {

// Destroys the object at the end of the scope, also when a failed ASSERT leaves the test early,
// and checks that destruction succeeds.
struct Closer {
    kox_protocol *p;
    ~Closer() { EXPECT_EQ(kox_destroy(p), KOX_OK); }
};

// Echoes each frame back to the host, so that what arrives is what was sent.
std::vector<Bytes> echo(const Bytes &frame) {
    return {frame};
}

// The values sit on both sides of each limit: 999 and 1000, 1999 and 2000, 39999 and 40000, 40999
// and 41000. In the high range 0xF000 is refused while 0xF001, 0xF003 and 0xFFFF pass.
TEST(UsbReaderFilter, ProductIdRule) {
    struct Case {
        unsigned short product_id;
        bool reader;
    } cases[] = {
        {999, false},   {1000, true},    {1280, true},   {1999, true},
        {2000, false},  {2304, false},   {39999, false}, {40000, true},
        {40999, true},  {41000, false},  {0xF001, true}, {0xF000, false},
        {0xF003, true}, {0x7001, false}, {0xFFFF, true}, {0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kox::usb::is_reader_product(c.product_id), c.reader) << c.product_id;
}

// Leading blanks and one sign are accepted, and reading stops at the first character that isn't a
// digit, so "0042abc" gives 42. Text without leading digits and a null pointer give 0, and values
// out of range stick at the 64-bit limits.
TEST(UsbReaderFilter, SerialNumberReadsAsWideDecimal) {
    struct Case {
        const wchar_t *text;
        int64_t value;
    } cases[] = {
        {L"12345678", 12345678},
        {L"  \t42", 42},
        {L"-7", -7},
        {L"+9", 9},
        {L"0042abc", 42},
        {L"12\u00e934", 12},
        {L"\u00e912", 0},
        {L"abc", 0},
        {L"", 0},
        {L"-", 0},
        {L"99999999999999999999", INT64_MAX},
        {L"-99999999999999999999", INT64_MIN},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kox::usb::parse_serial_number(c.text), c.value)
            << (c.text ? std::wstring(c.text).size() : 0);
}

TEST(UsbReaderFilter, RecordFields) {
    // The record holds pointers to modifiable wide text, so the strings live in local arrays that
    // outlast every use of the record.
    wchar_t serial[] = L"1234";
    wchar_t zero[] = L"0";
    wchar_t empty[] = L"";
    hid_device_info reader{};
    reader.vendor_id = 0x7A3C;
    reader.product_id = 1000;
    reader.usage_page = 0xFF00;
    reader.usage = 1;
    reader.serial_number = serial;
    EXPECT_TRUE(kox::usb::passes_reader_filter(reader));

    struct Case {
        const char *what;
        void (*change)(hid_device_info &);
    } cases[] = {
        {"other vendor", [](hid_device_info &d) { d.vendor_id = 0x7A3D; }},
        {"other usage page", [](hid_device_info &d) { d.usage_page = 0xFF01; }},
        {"other usage", [](hid_device_info &d) { d.usage = 2; }},
        {"other product", [](hid_device_info &d) { d.product_id = 2000; }},
        {"null serial", [](hid_device_info &d) { d.serial_number = nullptr; }},
    };
    for (const Case &c : cases) {
        // Each case alters one field of a copy of the accepted record, so a refusal can only come
        // from that field.
        hid_device_info d = reader;
        c.change(d);
        EXPECT_FALSE(kox::usb::passes_reader_filter(d)) << c.what;
    }
    // Text that reads as 0 is refused as well as a null serial number, since 0 is the value
    // callers pass to ask for the only reader.
    reader.serial_number = zero;
    EXPECT_FALSE(kox::usb::passes_reader_filter(reader));
    reader.serial_number = empty;
    EXPECT_FALSE(kox::usb::passes_reader_filter(reader));
}

using UsbHidLookup = UsbTest;

TEST_F(UsbHidLookup, OnlyReaderIsFoundBySerialNumberZero) {
    int dev = hidsim::add_reader(1234567);
    Closer c{kox_create_usb_hid(0)};
    ASSERT_EQ(kox_open(c.p), KOX_OK);
    // The seven digits of 1234567 are padded with a zero on the left to make eight.
    EXPECT_EQ(io_id(c.p), "01234567");
    EXPECT_EQ(friendly_name(c.p), "Virtual Reader");
    (void)dev;
}

TEST_F(UsbHidLookup, TwoReadersMakeSerialNumberZeroAmbiguousAndBindTheFirst) {
    int first = hidsim::add_reader(11111111);
    int second = hidsim::add_reader(22222222, 1000, L"Second");
    // With both readers echoing, the lists of received frames tell which of them each object is
    // connected to.
    hidsim::set_responder(first, echo);
    hidsim::set_responder(second, echo);

    Closer any{kox_create_usb_hid(0)};
    EXPECT_EQ(kox_open(any.p), KOX_ERR_AMBIGUOUS_DEVICE);
    EXPECT_FALSE(any.p->opened);
    // The failed lookup bound the object to the first reader: it now opens
    // that one instead of failing again.
    EXPECT_EQ(io_id(any.p), "11111111");
    EXPECT_EQ(friendly_name(any.p), "Virtual Reader");
    ASSERT_EQ(kox_open(any.p), KOX_OK);
    set_send(any.p, {0xA1});
    ASSERT_EQ(kox_send_frame(any.p), KOX_OK);
    EXPECT_EQ(hidsim::frames_received(first).size(), 1u);
    EXPECT_TRUE(hidsim::frames_received(second).empty());

    // A serial number that is given explicitly isn't ambiguous, even with two readers present.
    Closer named{kox_create_usb_hid(22222222)};
    ASSERT_EQ(kox_open(named.p), KOX_OK);
    EXPECT_EQ(friendly_name(named.p), "Second");
    set_send(named.p, {0xB2});
    ASSERT_EQ(kox_send_frame(named.p), KOX_OK);
    EXPECT_EQ(hidsim::frames_received(second), std::vector<Bytes>{{0xB2}});
}

TEST_F(UsbHidLookup, DevicesThatAreNotReadersAreNeverFound) {
    // Each device misses being a reader for a different reason: serial number 0, an empty one, an
    // unreadable one, a keyboard interface (usage page 1, usage 6) and product id 2304.
    hidsim::DeviceConfig zero;
    zero.serial_number = L"0";
    hidsim::add_device(zero);
    hidsim::DeviceConfig empty;
    empty.serial_number = L"";
    hidsim::add_device(empty);
    hidsim::DeviceConfig unreadable; // no permission to read the strings
    unreadable.serial_number = std::nullopt;
    unreadable.product = std::nullopt;
    hidsim::add_device(unreadable);
    hidsim::DeviceConfig keyboard;
    keyboard.serial_number = L"555";
    keyboard.interfaces = {hidsim::other_interface(1, 6)};
    hidsim::add_device(keyboard);
    hidsim::DeviceConfig wrong_product;
    wrong_product.serial_number = L"556";
    wrong_product.product_id = 2304;
    hidsim::add_device(wrong_product);

    // Serial number 0 must find no reader at all here, not an ambiguous choice. 555 and 556 name
    // existing devices, which the filter still has to refuse.
    for (int64_t serial : {int64_t(0), int64_t(555), int64_t(556)}) {
        Closer c{kox_create_usb_hid(serial)};
        EXPECT_EQ(kox_open(c.p), KOX_ERR_NO_DEVICE_FOUND) << serial;
        EXPECT_FALSE(c.p->opened);
    }
}

TEST_F(UsbHidLookup, ReaderWithoutProductStringOpensWithoutName) {
    hidsim::DeviceConfig config;
    config.serial_number = L"77";
    config.product = std::nullopt;
    hidsim::add_device(config);
    Closer c{kox_create_usb_hid(77)};
    ASSERT_EQ(kox_open(c.p), KOX_OK);
    EXPECT_EQ(friendly_name(c.p), "(null)");
}

TEST_F(UsbHidLookup, PathLongerThan256CharactersIsRefused) {
    for (size_t length : {size_t(256), size_t(257)}) {
        hidsim::reset();
        hidsim::DeviceConfig config;
        // The slash counts towards the length, so the two rounds use paths of exactly 256 and 257
        // characters. The longer one is refused with the out-of-memory code, although no
        // allocation is made to fail.
        config.interfaces[0].path = "/" + std::string(length - 1, 'p');
        hidsim::add_device(config);
        Closer c{kox_create_usb_hid(12345678)};
        EXPECT_EQ(kox_open(c.p), length == 256 ? KOX_OK : KOX_ERR_OUT_OF_MEMORY) << length;
    }
}

TEST_F(UsbHidLookup, DeviceThatCannotBeOpenedStaysClosed) {
    int dev = hidsim::add_reader(5);
    hidsim::inject_fault(dev, hidsim::Fault::OpenFails);
    Closer c{kox_create_usb_hid(5)};
    EXPECT_EQ(kox_open(c.p), KOX_ERR_OPEN_IO);
    EXPECT_FALSE(c.p->opened);
    // The fault applied to one open only, and the object can be tried again without being
    // recreated.
    EXPECT_EQ(kox_open(c.p), KOX_OK);
}

TEST_F(UsbHidLookup, TheSystemsReasonForAFailedOpenIsKeptWithTheDevicePath) {
    int dev = hidsim::add_reader(5);
    hidsim::inject_fault(dev, hidsim::Fault::OpenFails); // EACCES, as hidraw answers
    kox_protocol *stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, kox_create_usb_hid(5)), KOX_OK);
    EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
    kox_io_error e;
    ASSERT_EQ(kox_get_io_error(stack, &e), KOX_OK);
    EXPECT_EQ(e.os_error, EACCES);
    EXPECT_STREQ(e.text, "Permission denied");
    EXPECT_EQ(std::string(e.device), hidsim::path_of(dev));
    EXPECT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(kox_get_io_error(stack, &e), KOX_OK);
    // A successful open clears the stored error, so the earlier EACCES isn't reported again.
    EXPECT_EQ(e.os_error, 0);
    kox_destroy(stack);
}

TEST_F(UsbHidLookup, InfoNamesTheWholeSerialNumberIdsAndPath) {
    int numbered = hidsim::add_reader(912345678, 1234);
    int single = hidsim::add_reader(40123, 40001);
    struct Case {
        int64_t serial;
        int dev;
        unsigned short product_id;
        int single_report;
    } cases[] = {{912345678, numbered, 1234, 0}, {40123, single, 40001, 1}};
    // The information is available without opening the object. Unlike the eight-digit identifier,
    // it carries the full serial number, and product id 40001 marks a reader with a single report
    // format.
    for (const Case &c : cases) {
        Closer closed{kox_create_usb_hid(c.serial)};
        kox_usb_hid_info info;
        ASSERT_EQ(kox_get_usb_hid_info(closed.p, &info), KOX_OK);
        EXPECT_EQ(info.serial_number, c.serial);
        EXPECT_EQ(info.vendor_id, KOX_USB_VENDOR_ID);
        EXPECT_EQ(info.product_id, c.product_id);
        EXPECT_EQ(info.single_report, c.single_report);
        EXPECT_EQ(std::string(info.path), hidsim::path_of(c.dev));
    }
    // Serial number 0 binds to the reader found, as kox_open does.
    hidsim::unplug(single);
    Closer any{kox_create_usb_hid(0)};
    kox_usb_hid_info info;
    ASSERT_EQ(kox_get_usb_hid_info(any.p, &info), KOX_OK);
    EXPECT_EQ(info.serial_number, 912345678);
    hidsim::unplug(numbered);
    // The object now knows its serial number but still looks the device up on each call, so it
    // reports the reader as missing after the unplug.
    EXPECT_EQ(kox_get_usb_hid_info(any.p, &info), KOX_ERR_NO_DEVICE_FOUND);
    Closer rs232{kox_create_rs232("ttyS0", 9600, 'N')};
    // The function accepts only USB HID objects, so a serial port transport is refused, as is a
    // null result pointer.
    EXPECT_EQ(kox_get_usb_hid_info(rs232.p, &info), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_get_usb_hid_info(any.p, nullptr), KOX_ERR_INVALID_API_CALL);
}

TEST_F(UsbHidLookup, FriendlyNameIsSevenBitText) {
    hidsim::add_reader(9, 1000, L"Lecteur \u00e9t\u00e9 \U0001F600!");
    Closer c{kox_create_usb_hid(9)};
    ASSERT_EQ(kox_open(c.p), KOX_OK);
    // Each character outside seven-bit text becomes one question mark, including the one beyond 16
    // bits, and the rest stays in place.
    EXPECT_EQ(friendly_name(c.p), "Lecteur ?t? ?!");
}

TEST_F(UsbHidLookup, FriendlyNameIsEmptyWhenItsAllocationFails) {
    hidsim::add_reader(9);
    Closer c{kox_create_usb_hid(9)};
    // Losing the name doesn't stop the open. The result is an empty name, distinct from the null
    // name of a reader without a product string, and delivered() confirms that an allocation
    // really failed.
    kox_test::FailNthAllocation fail(1);
    ASSERT_EQ(kox_open(c.p), KOX_OK);
    EXPECT_TRUE(fail.delivered());
    EXPECT_EQ(friendly_name(c.p), "");
}

TEST_F(UsbHidLookup, IdentifierOfClosedObject) {
    struct Case {
        int64_t serial;
        const char *id;
    } cases[] = {
        {1234567, "01234567"}, {912345678, "12345678"}, {1, "00000001"}, {INT64_MAX, "54775807"}};
    // The identifier is the serial number's last eight digits with leading zeros: 1 gives 00000001
    // and INT64_MAX, which ends in 54775807, gives just that. With serial number 0 the lookup
    // happens on request and leaves the object closed.
    for (const Case &c : cases) {
        hidsim::reset();
        hidsim::add_reader(c.serial);
        Closer any{kox_create_usb_hid(0)};
        EXPECT_EQ(io_id(any.p), c.id) << c.serial;
        EXPECT_FALSE(any.p->opened);
        // Known serial number: no lookup needed, even with the reader gone.
        hidsim::reset();
        Closer named{kox_create_usb_hid(c.serial)};
        EXPECT_EQ(io_id(named.p), c.id);
    }
}

TEST_F(UsbHidLookup, IdentifierFrameHoldsEightDigitsAndNul) {
    hidsim::add_reader(42);
    Closer c{kox_create_usb_hid(0)};
    const char *kind = nullptr;
    kox_frame id;
    kox_frame_init(&id);
    // The frame starts with 11 bytes of other content. Exactly nine bytes must be left afterwards,
    // so the identifier replaces the old content and isn't appended to it.
    kox_frame_write(&id, "old content", 11);
    ASSERT_EQ(kox_get_io_id(c.p, &kind, &id), KOX_OK);
    EXPECT_EQ(frame_bytes(id), (Bytes{'0', '0', '0', '0', '0', '0', '4', '2', 0}));
    kox_frame_deinit(&id);
}

TEST_F(UsbHidLookup, IdentifierOfNegativeSerialNumberKeepsItsSign) {
    Closer c{kox_create_usb_hid(INT64_MIN)};
    // The sign comes on top of the eight digits, giving nine characters, and INT64_MIN must
    // survive although its magnitude doesn't fit in an int64_t.
    EXPECT_EQ(io_id(c.p), "-54775808");
}

TEST_F(UsbHidLookup, IdentifierWithoutReaderAnswersLookupError) {
    Closer c{kox_create_usb_hid(0)};
    kox_errcode rc = KOX_OK;
    io_id(c.p, &rc);
    EXPECT_EQ(rc, KOX_ERR_NO_DEVICE_FOUND);
}

// An opened transport on a fresh simulated reader.
class UsbHidIo : public UsbTest {
  protected:
    // Called by each test, because the product id decides the report format: 1000 gives numbered
    // reports and 40000 a single report without an id.
    void open(unsigned short product_id = 1000) {
        dev = hidsim::add_reader(31337, product_id);
        p = kox_create_usb_hid(31337);
        ASSERT_EQ(kox_open(p), KOX_OK);
    }
    void TearDown() override {
        if (p) {
            EXPECT_EQ(kox_destroy(p), KOX_OK);
        }
        UsbTest::TearDown();
    }
    kox_errcode send(const Bytes &frame) {
        set_send(p, frame);
        return kox_send_frame(p);
    }
    // The bytes run 1, 8, 15 and so on, and repeat only after 256. The first is never zero, so a
    // frame that was moved or lost in the zero fill is noticed.
    static Bytes pattern(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
        return b;
    }
    int dev = -1;
    kox_protocol *p = nullptr;
};

// Each report spends three bytes on its id and the length. Sizes 15, 63, 255 and 1023 therefore
// carry up to 12, 60, 252 and 1020 bytes, and the 233-byte single report carries 230. The cases
// lie on both sides of each limit.
TEST_F(UsbHidIo, FrameGoesInSmallestReportWithZeroFill) {
    struct Case {
        unsigned short product_id;
        size_t frame;
        size_t written; // 0: refused
        uint8_t report_id;
    } cases[] = {
        {1000, 0, 15, 1},        {1000, 12, 15, 1},   {1000, 13, 63, 2},    {1000, 60, 63, 2},
        {1000, 61, 255, 3},      {1000, 252, 255, 3}, {1000, 253, 1023, 4}, {1000, 1020, 1023, 4},
        {1000, 1021, 0, 0},      {40000, 0, 233, 0},  {40500, 230, 233, 0}, {40999, 231, 0, 0},
        {0xF001, 1020, 1023, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.product_id << " / " << c.frame);
        // The old object is destroyed before the reset removes its device, and the pointer is
        // cleared so that TearDown doesn't destroy it again.
        if (p) kox_destroy(p);
        p = nullptr;
        hidsim::reset();
        open(c.product_id);
        Bytes frame = pattern(c.frame);
        if (!c.written) {
            EXPECT_EQ(send(frame), KOX_ERR_CALLED_INVALID_FRAME);
            // The refusal comes before any write, so the reader never sees part of a frame that is
            // too long.
            EXPECT_TRUE(hidsim::written(dev).empty());
            continue;
        }
        ASSERT_EQ(send(frame), KOX_OK);
        ASSERT_EQ(hidsim::written(dev).size(), 1u);
        const Bytes &report = hidsim::written(dev)[0];
        ASSERT_EQ(report.size(), c.written);
        EXPECT_EQ(report[0], c.report_id);
        // The length goes out low byte first: a frame of 1020 bytes, 0x03FC, gives 0xFC and then
        // 0x03.
        EXPECT_EQ(report[1], uint8_t(c.frame));
        EXPECT_EQ(report[2], uint8_t(c.frame >> 8));
        EXPECT_EQ(Bytes(report.begin() + 3, report.begin() + 3 + long(c.frame)), frame);
        // The rest of the report must be zero. A 13-byte frame in the 63-byte report leaves 47
        // such bytes, which must not carry data from an earlier frame.
        EXPECT_EQ(Bytes(report.begin() + 3 + long(c.frame), report.end()),
                  Bytes(c.written - 3 - c.frame, 0));
        // The reader's own unpacking agrees.
        EXPECT_EQ(hidsim::frames_received(dev), std::vector<Bytes>{frame});
        // A successful send empties the send frame.
        EXPECT_EQ(p->send_frm.len, 0u);
    }
}

TEST_F(UsbHidIo, ShortOrFailedWriteIsWriteError) {
    open();
    hidsim::inject_fault(dev, hidsim::Fault::WriteShort);
    EXPECT_EQ(send({1, 2, 3}), KOX_ERR_WRITE_IO);
    // A failed write doesn't close the object, so the next send works without reopening.
    EXPECT_TRUE(p->opened);
    EXPECT_EQ(send({1, 2, 3}), KOX_OK);
    hidsim::unplug(dev);
    EXPECT_EQ(send({1, 2, 3}), KOX_ERR_WRITE_IO);
}

TEST_F(UsbHidIo, ReceivesFrameFromEachReportSize) {
    for (unsigned short product_id : {1000, 40000}) {
        if (p) kox_destroy(p);
        p = nullptr;
        hidsim::reset();
        open(product_id);
        hidsim::set_responder(dev, echo);
        // The lengths lie on both sides of the report limits, and 0 checks that an empty frame is
        // received as a frame and not as a timeout.
        for (size_t n : {0, 1, 12, 13, 60, 61, 230, 252, 253, 1020}) {
            if (product_id == 40000 && n > 230) continue;
            SCOPED_TRACE(testing::Message() << product_id << " / " << n);
            Bytes frame = pattern(n);
            ASSERT_EQ(send(frame), KOX_OK);
            ASSERT_EQ(kox_recv_any_frame(p, 100), KOX_OK);
            EXPECT_EQ(frame_bytes(p->recv_frm), frame);
        }
    }
}

TEST_F(UsbHidIo, SingleReportReaderDeliversNoIdByte) {
    open(40000);
    hidsim::push_input_report(dev, [] {
        // Two length bytes and 230 bytes of data make 232, one less than the host writes. The
        // length is at index 0 and the data starts at index 2.
        Bytes r(232, 0);
        r[0] = 2;
        r[2] = 0xAB;
        r[3] = 0xCD;
        return r;
    }());
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
    EXPECT_EQ(frame_bytes(p->recv_frm), (Bytes{0xAB, 0xCD}));
}

// The declared length n, the report size and the actual frame bytes are independent, so a test can
// build reports that contradict themselves. The size must be at least 3 plus the length of the
// frame.
Bytes numbered_report(uint8_t id, uint16_t n, size_t total, const Bytes &frame = {}) {
    Bytes r(total, 0);
    r[0] = id;
    r[1] = uint8_t(n);
    r[2] = uint8_t(n >> 8);
    std::copy(frame.begin(), frame.end(), r.begin() + 3);
    return r;
}

// A report is rejected for an unknown id, for being shorter than its id requires, or for declaring
// more than that id can carry. For report 1 that means fewer than 15 bytes or a length above 12.
TEST_F(UsbHidIo, MalformedInputReportsAreFrameFormatErrors) {
    struct Case {
        const char *what;
        Bytes report;
    } cases[] = {
        {"report id 0", numbered_report(0, 1, 15, {9})},
        {"report id 5", numbered_report(5, 1, 1023, {9})},
        {"shorter than its capacity", numbered_report(1, 1, 14, {9})},
        {"report 4 shorter than its capacity", numbered_report(4, 1, 1022, {9})},
        {"length 13 in report 1", numbered_report(1, 13, 15)},
        {"length 1021 in report 4", numbered_report(4, 1021, 1023)},
        {"only an id byte", Bytes{1}},
    };
    open();
    for (const Case &c : cases) {
        hidsim::push_input_report(dev, c.report);
        EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_FRAMEFORMAT) << c.what;
        // A bad report is an error of that one receive, and the object stays open for the next
        // case.
        EXPECT_TRUE(p->opened);
    }
    // Bytes after the frame are ignored, also past the report's capacity.
    hidsim::push_input_report(dev, numbered_report(1, 12, 20, pattern(12)));
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
    EXPECT_EQ(frame_bytes(p->recv_frm), pattern(12));
}

TEST_F(UsbHidIo, ReaderSendsMalformedReports) {
    open();
    hidsim::set_responder(dev, echo);
    for (hidsim::Fault f : {hidsim::Fault::ReportIdZero, hidsim::Fault::ReportIdFive,
                            hidsim::Fault::ReportShort, hidsim::Fault::LengthTooLarge}) {
        hidsim::inject_fault(dev, f);
        ASSERT_EQ(send({1, 2}), KOX_OK);
        EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_FRAMEFORMAT) << int(f);
    }
    // Once the faults are used up, a normal exchange shows that no rejected report left anything
    // behind.
    ASSERT_EQ(send({1, 2}), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
}

TEST_F(UsbHidIo, SingleReportReaderRejectsShortAndOverlongReports) {
    open(40000);
    hidsim::set_responder(dev, echo);
    // The two faults that change the report id are left out, since this reader's reports have no
    // id byte.
    for (hidsim::Fault f : {hidsim::Fault::ReportShort, hidsim::Fault::LengthTooLarge}) {
        hidsim::inject_fault(dev, f);
        ASSERT_EQ(send({1, 2}), KOX_OK);
        EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_FRAMEFORMAT) << int(f);
    }
}

TEST_F(UsbHidIo, NoReportIsTimeoutWithWholeTimeCharged) {
    open();
    hidsim::set_responder(dev, echo);
    hidsim::inject_fault(dev, hidsim::Fault::NoReport);
    ASSERT_EQ(send({1}), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 250), KOX_ERR_TIMEOUT);
    // The whole waiting time is charged to recv_time.
    EXPECT_EQ(p->recv_time, 250u);
}

TEST_F(UsbHidIo, FailedReadIsReadError) {
    open();
    hidsim::set_responder(dev, echo);
    hidsim::inject_fault(dev, hidsim::Fault::ReadFails);
    ASSERT_EQ(send({1}), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_READ_IO);
    EXPECT_TRUE(p->opened);
}

TEST_F(UsbHidIo, CheckerThatWantsMoreAfterOneReportIsPayloadFormat) {
    open();
    hidsim::set_responder(dev, echo);
    ASSERT_EQ(send({1, 2, 3}), KOX_OK);
    // One report holds one whole frame. The echo has three bytes where four are wanted, and the
    // receive answers with a payload error instead of waiting for another report to complete it.
    EXPECT_EQ(kox_recv_fix_frame(p, 10, 4), KOX_ERR_PAYLOAD_FORMAT);
    ASSERT_EQ(send({1, 2, 3}), KOX_OK);
    EXPECT_EQ(kox_recv_fix_frame(p, 10, 3), KOX_OK);
    EXPECT_EQ(frame_bytes(p->recv_frm), (Bytes{1, 2, 3}));
}

TEST_F(UsbHidIo, FlushDiscardsEveryWaitingReport) {
    open();
    for (int i = 0; i < 3; ++i) hidsim::push_input_report(dev, numbered_report(1, 1, 15, {9}));
    // One flush has to take all three reports. If it removed just one, the receive below would
    // return a frame instead of timing out.
    EXPECT_EQ(kox_flush(p), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_TIMEOUT);
    hidsim::push_input_report(dev, numbered_report(1, 1, 15, {9}));
    // Flushing reads from the device, so a read failure must come back as its result and not pass
    // for an empty queue.
    hidsim::inject_fault(dev, hidsim::Fault::ReadFails);
    EXPECT_EQ(kox_flush(p), KOX_ERR_READ_IO);
}

TEST_F(UsbHidIo, ReopenAfterUnplugFindsTheReaderAgain) {
    open();
    hidsim::set_responder(dev, echo);
    hidsim::unplug(dev);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_READ_IO);
    // The object has to be closed before it can look for the device again. The first open fails
    // while the reader is away, and the same object works once it is back.
    EXPECT_EQ(kox_close(p), KOX_OK);
    EXPECT_EQ(kox_open(p), KOX_ERR_NO_DEVICE_FOUND);
    hidsim::replug(dev);
    ASSERT_EQ(kox_open(p), KOX_OK);
    ASSERT_EQ(send({5}), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
}

TEST_F(UsbHidIo, ExhaustedMemoryWhileBuildingOrReadingAReport) {
    open();
    hidsim::set_responder(dev, echo);
    {
        // A frame of 100 bytes needs the 255-byte report, so the buffer must grow first. When that
        // fails, nothing has been written to the device.
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(send(pattern(100)), KOX_ERR_OUT_OF_MEMORY);
        EXPECT_TRUE(fail.delivered());
    }
    EXPECT_TRUE(hidsim::written(dev).empty());
    ASSERT_EQ(send(pattern(12)), KOX_OK); // report buffer now 16 bytes
    {
        // A buffer sized for the 15-byte report is too small for reading, so the receive has to
        // enlarge it and reports the failure. Flushing has the same need.
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_OUT_OF_MEMORY);
    }
    {
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_flush(p), KOX_ERR_OUT_OF_MEMORY);
    }
    ASSERT_EQ(send(pattern(300)), KOX_OK);
    ASSERT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
    ASSERT_EQ(send(pattern(300)), KOX_OK);
    // The exchanges with 300 bytes have already enlarged the report buffer. Releasing the receive
    // frame's storage makes that frame the one that must allocate, so this failure comes after the
    // report has been read.
    kox_test::FailNthAllocation fail(1); // the receive frame must grow
    kox_frame_deinit(&p->recv_frm);
    kox_frame_init(&p->recv_frm);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_OUT_OF_MEMORY);
}

TEST_F(UsbHidIo, ClosedObjectRefusesTraffic) {
    open();
    ASSERT_EQ(kox_close(p), KOX_OK);
    EXPECT_EQ(hidsim::open_handles(), 0);
    // Sending and receiving are refused with their own error code, and closing a second time
    // succeeds without doing harm.
    EXPECT_EQ(send({1}), KOX_ERR_CLOSED);
    EXPECT_EQ(kox_recv_any_frame(p, 1), KOX_ERR_CLOSED);
    EXPECT_EQ(kox_close(p), KOX_OK);
}

} // namespace

namespace {

// Arbitrary input reports, of any length up to the read buffer: each gives a
// frame that fits its report, or a frame format error; never anything else.
TEST_F(UsbHidIo, ArbitraryInputReportsAreTakenApartSafely) {
    for (unsigned short product_id : {1000, 40000}) {
        if (p) kox_destroy(p);
        p = nullptr;
        hidsim::reset();
        open(product_id);
        // A fixed seed gives the same reports on each run, so a failure can be repeated.
        uint32_t seed = 12345;
        int accepted = 0;
        // The comma expression first advances the generator, modulo 2^32, and then returns its
        // upper 16 bits, which vary better than the lowest ones.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        for (int i = 0; i < 2000; ++i) {
            Bytes report(1 + next() % 1023);
            for (auto &b : report) b = uint8_t(next());
            // Offset of the length field: numbered reports have their id in front of it, single
            // reports start with it.
            const size_t at = product_id == 40000 ? 0 : 1;
            // Every second report gets a believable header if it is long enough. Purely random
            // bytes would mostly be rejected early and seldom reach the length checks. Lengths go
            // up to 1099, so values above the 1020-byte limit occur as well.
            if (i % 2 == 0 && report.size() > at + 2) { // plausible id and length
                if (at) report[0] = uint8_t(1 + next() % 4);
                uint32_t n = next() % 1100;
                report[at] = uint8_t(n);
                report[at + 1] = uint8_t(n >> 8);
            }
            hidsim::push_input_report(dev, report);
            kox_errcode rc = kox_recv_any_frame(p, 1);
            ASSERT_TRUE(rc == KOX_OK || rc == KOX_ERR_FRAMEFORMAT) << std::hex << rc;
            // Counts the accepted reports, since the loop would also pass if each one were
            // rejected.
            accepted += rc == KOX_OK;
            if (rc != KOX_OK) continue;
            // Rebuilds the length from the report itself: bytes 0x2C and 0x01 give 300. The
            // received frame must have that length and hold exactly the bytes after the length
            // field.
            size_t n = report[at] | size_t(report[at + 1]) << 8;
            ASSERT_EQ(p->recv_frm.len, n);
            EXPECT_EQ(frame_bytes(p->recv_frm),
                      Bytes(report.begin() + long(at) + 2, report.begin() + long(at + 2 + n)));
        }
        EXPECT_GT(accepted, 0) << "not one of the plausible reports gave a frame";
    }
}

} // namespace

namespace {

// Once the report buffer has its size, exchanges allocate nothing.
TEST_F(UsbHidIo, SteadyExchangesAllocateNothing) {
    open();
    hidsim::set_responder(dev, echo);
    // One exchange with the largest frame brings the report buffer and both frames to their full
    // size before counting starts.
    ASSERT_EQ(send(pattern(1020)), KOX_OK);
    ASSERT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
    kox_test::AllocationCounter counter;
    // The sizes switch between small and large reports, so a buffer that was released or resized
    // when the report size changes would show up in the count.
    for (size_t n : {1, 12, 13, 300, 1020}) {
        ASSERT_EQ(send(pattern(n)), KOX_OK);
        ASSERT_EQ(kox_recv_any_frame(p, 10), KOX_OK);
        ASSERT_EQ(kox_flush(p), KOX_OK);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
