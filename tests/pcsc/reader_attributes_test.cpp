// Reader attributes from the information record and the device name.
#include "reader_attributes.h"

#include <gtest/gtest.h>

#include <string>

using namespace kox::ifd;

namespace {

std::vector<uint8_t> record(const std::string &text) {
    std::vector<uint8_t> info(41, ' ');
    std::copy(text.begin(), text.end(), info.begin());
    return info;
}

TEST(ReaderAttributes, ComeFromTheInformationRecord) {
    ReaderAttributes a = attributes_from_info(record("KOX-SIM 4.02.00 simulated reader 0001"));
    EXPECT_EQ(a.vendor, "KOX");
    EXPECT_EQ(a.model, "KOX-SIM");
    EXPECT_EQ(a.version, 0x04020000u);
    EXPECT_EQ(a.serial, "0001");

    a = attributes_from_info(record("KOX-T2 1.7"));
    EXPECT_EQ(a.version, 0x01070000u);
    EXPECT_EQ(a.serial, "") << "two words: no serial number";

    a = attributes_from_info(record("ID-READER 3.1.12 X"));
    EXPECT_EQ(a.version, 0x0301000Cu);
    a = attributes_from_info(record("ID-READER 3.1.x 4.2"));
    EXPECT_EQ(a.version, 0x04020000u) << "the first word that is a version";
    EXPECT_EQ(a.serial, "") << "the version is no serial number";
    EXPECT_EQ(attributes_from_info(record("")).model, "");
    EXPECT_EQ(attributes_from_info(record("A 999.1 B")).version, 0u);
}

TEST(ReaderAttributes, ChannelIdTellsSerialFromUsb) {
    DeviceName serial;
    serial.path = "/dev/ttyS3";
    EXPECT_EQ(channel_id_of(serial), 0x00010003u);
    DeviceName usb;
    usb.kind = DeviceName::Kind::Usb;
    usb.path = "/dev/bus/usb/001/005";
    EXPECT_EQ(channel_id_of(usb), 0x00200105u);
    usb.path = "";
    EXPECT_EQ(channel_id_of(usb), 0x00200000u);
}

} // namespace
