// Connection strings: the grammar's forms, the old forms that keep working,
// what is refused, and the transport each names.
#include "kox_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
    const char *text;
    int kind; // 0: refused
    const char *path;
    uint32_t baud;
    char parity;
    int64_t serial;
};

constexpr int kSerial = KOX_CONNECTION_SERIAL;
constexpr int kUsb = KOX_CONNECTION_USB;

TEST(Connection, EveryFormIsReadAndEveryMalformedTextRefused) {
    const Case cases[] = {
        {"serial:/dev/ttyUSB0", kSerial, "/dev/ttyUSB0", 115200, 'N', 0},
        {"serial:/dev/ttyUSB0:57600", kSerial, "/dev/ttyUSB0", 57600, 'N', 0},
        {"serial:COM3:9600:E", kSerial, "COM3", 9600, 'E', 0},
        {"usb:12345678", kUsb, "", 115200, 'N', 12345678},
        {"usb:", kUsb, "", 115200, 'N', 0},
        {"usb", kUsb, "", 115200, 'N', 0},
        // The PC/SC handler's device names.
        {"/dev/ttyS1:9600:O", kSerial, "/dev/ttyS1", 9600, 'O', 0},
        {"/dev/ttyUSB0", kSerial, "/dev/ttyUSB0", 115200, 'N', 0},
        {"usb:7a3c/03e8:libudev:0:/dev/bus/usb/001/005", kUsb, "/dev/bus/usb/001/005", 115200,
         'N', 0},
        // Refused.
        {"serial:", 0, "", 0, 0, 0},
        {"serial:/dev/ttyUSB0:0", 0, "", 0, 0, 0},
        {"serial:/dev/ttyUSB0:fast", 0, "", 0, 0, 0},
        {"/dev/ttyUSB0:9600:X", 0, "", 0, 0, 0},
        {"/dev/ttyUSB0:9600:e", 0, "", 0, 0, 0},
        {"/dev/ttyUSB0:9600:E:extra", 0, "", 0, 0, 0},
        {"usb:-4", 0, "", 0, 0, 0},
        {"usb:12ab", 0, "", 0, 0, 0},
        {"usb:7a3c/03e8", 0, "", 0, 0, 0},
        {"ttyUSB0", 0, "", 0, 0, 0},
        {"/", 0, "", 0, 0, 0},
        {"", 0, "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        kox_connection conn;
        std::memset(&conn, 0x5A, sizeof conn);
        kox_errcode rc = kox_parse_connection(c.text, &conn);
        if (c.kind == 0) {
            EXPECT_EQ(rc, KOX_ERR_INVALID_API_CALL);
            EXPECT_EQ(conn.kind, 0);
            continue;
        }
        ASSERT_EQ(rc, KOX_OK);
        EXPECT_EQ(conn.kind, c.kind);
        EXPECT_STREQ(conn.path, c.path);
        EXPECT_EQ(conn.baud, c.baud);
        EXPECT_EQ(conn.parity, c.parity);
        EXPECT_EQ(conn.usb_serial, c.serial);
    }
    std::string long_path = "serial:/" + std::string(KOX_CONNECTION_PATH_SIZE, 'a');
    kox_connection conn;
    EXPECT_EQ(kox_parse_connection(long_path.c_str(), &conn), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_parse_connection(nullptr, &conn), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_parse_connection("usb", nullptr), KOX_ERR_INVALID_API_CALL);
}

TEST(Connection, TheTransportIsTheOneTheTextNames) {
    kox_protocol *io = nullptr;
    ASSERT_EQ(kox_create_connection("serial:/dev/ttyUSB7:57600:E", &io), KOX_OK);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->protocol_id, uint32_t(KOX_PROTOCOL_RS232));
    kox_destroy(io);
    ASSERT_EQ(kox_create_connection("usb:4242", &io), KOX_OK);
    EXPECT_EQ(io->protocol_id, uint32_t(KOX_PROTOCOL_USB_HID));
    kox_destroy(io);
    io = reinterpret_cast<kox_protocol *>(&io);
    EXPECT_EQ(kox_create_connection("usb:7a3c/03e8:libudev:0:/dev/bus/usb/001/005", &io),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(io, nullptr);
    EXPECT_EQ(kox_create_connection("nonsense", &io), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_create_connection("usb", nullptr), KOX_ERR_INVALID_API_CALL);
}

} // namespace
