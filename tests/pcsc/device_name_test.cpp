// Device names as pcscd passes them, and the USB serial number from sysfs.
#include "device_name.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace kox::ifd;

// Checks two lookups: parsing a device name into kind, path, speed, parity and serial number, and
// finding a USB device's serial number in a sysfs tree. The names run through one parameterised
// test with a row per name. The lookup reads a small tree built in a temporary directory, so it
// needs no real device.
struct NameCase {
    const char *text;
    bool valid;
    DeviceName::Kind kind;
    const char *path;
    // 115200 is expected wherever the name gives no speed, USB names included.
    uint32_t baud;
    char parity;
    int64_t serial;
};

class DeviceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNames, ParseAsDocumented) {
    const NameCase &c = GetParam();
    auto name = parse_device_name(c.text);
    // Both sides must agree before the result is dereferenced. In a row marked invalid the
    // remaining columns are fillers and are not compared.
    ASSERT_EQ(name.has_value(), c.valid) << c.text;
    if (!name) return;
    EXPECT_EQ(name->kind, c.kind) << c.text;
    EXPECT_EQ(name->path, c.path) << c.text;
    EXPECT_EQ(name->baud, c.baud) << c.text;
    EXPECT_EQ(name->parity, c.parity) << c.text;
    EXPECT_EQ(name->usb_serial, c.serial) << c.text;
}

constexpr auto kSerial = DeviceName::Kind::Serial;
constexpr auto kUsb = DeviceName::Kind::Usb;

INSTANTIATE_TEST_SUITE_P(
    Forms, DeviceNames,
    ::testing::Values(NameCase{"/dev/ttyUSB0", true, kSerial, "/dev/ttyUSB0", 115200, 'N', 0},
                      NameCase{"/dev/ttyUSB0:57600", true, kSerial, "/dev/ttyUSB0", 57600, 'N', 0},
                      NameCase{"/dev/ttyS1:9600:E", true, kSerial, "/dev/ttyS1", 9600, 'E', 0},
                      NameCase{"usb:12345678", true, kUsb, "", 115200, 'N', 12345678},
                      NameCase{"usb:0", true, kUsb, "", 115200, 'N', 0},
                      NameCase{"usb:7a3c/03e8:libudev:0:/dev/bus/usb/001/005", true, kUsb,
                               "/dev/bus/usb/001/005", 115200, 'N', 0},
                      NameCase{"/dev/ttyUSB0:fast", false, kSerial, "", 0, 'N', 0},
                      NameCase{"/dev/ttyUSB0:0", false, kSerial, "", 0, 'N', 0},
                      NameCase{"/dev/ttyUSB0:9600:X", false, kSerial, "", 0, 'N', 0},
                      NameCase{"/dev/ttyUSB0:9600:E:extra", false, kSerial, "", 0, 'N', 0},
                      NameCase{"usb:-4", false, kSerial, "", 0, 'N', 0},
                      NameCase{"usb:7a3c/03e8", false, kSerial, "", 0, 'N', 0},
                      NameCase{"ttyUSB0", false, kSerial, "", 0, 'N', 0},
                      NameCase{"", false, kSerial, "", 0, 'N', 0}));

TEST(UsbSerialFromSysfs, MatchesBusAndDeviceNumber) {
    kox_test::TempDir sysfs;
    // Writes one device directory. The directory must exist first because ofstream creates files
    // only, and a null serial leaves that file out.
    auto device = [&](const char *dir, const char *bus, const char *dev, const char *serial) {
        std::string d = sysfs.file(dir);
        mkdir(d.c_str(), 0755);
        std::ofstream(d + "/busnum") << bus << "\n";
        std::ofstream(d + "/devnum") << dev << "\n";
        if (serial) std::ofstream(d + "/serial") << serial << "\n";
    };
    // The entries overlap: 1-1 shares the bus and 2-1 the device number with 1-2, so matching one
    // number alone could pick the wrong device.
    device("1-1", "1", "4", "11111111");
    device("1-2", "1", "5", "12345678");
    device("2-1", "2", "5", nullptr);
    // The padded 001 and 005 must match the plain 1 and 5 in the files.
    EXPECT_EQ(usb_serial_from_sysfs("/dev/bus/usb/001/005", sysfs.path()), 12345678);
    EXPECT_EQ(usb_serial_from_sysfs("/dev/bus/usb/002/005", sysfs.path()), 0); // no serial
    EXPECT_EQ(usb_serial_from_sysfs("/dev/bus/usb/003/001", sysfs.path()), 0); // no such device
    EXPECT_EQ(usb_serial_from_sysfs("nonsense", sysfs.path()), 0);
}
