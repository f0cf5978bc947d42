// What the handler tells PC/SC clients about a reader (SCARD_ATTR_VENDOR_*,
// SCARD_ATTR_CHANNEL_ID, SCARD_ATTR_MAXINPUT), worked out when it opens.
#pragma once

#include "device_name.h"

#include <cstdint>
#include <span>
#include <string>

namespace kox::ifd {

struct ReaderAttributes {
    std::string vendor = "KOX";
    std::string model;    // the reader's designation from its information record
    uint32_t version = 0; // firmware 0xMMmmbbbb (major, minor, build)
    std::string serial;
    uint32_t channel_id = 0; // 0xDDDDCCCC: 0x0001 serial line, 0x0020 USB; the port number
    uint32_t max_input = 261; // the largest command APDU passed on
};

// Model, version and serial number from the text of Sys.GetInfo's record:
// the first word is the model, the first word of the form M.m[.b] the
// firmware version, and the last word (when there are three or more) the
// serial number. Trailing blanks and NUL bytes end the text.
ReaderAttributes attributes_from_info(std::span<const uint8_t> info);

// The channel id of a device: serial lines 0x0001 with the number that ends
// the port's name (ttyS3: 3), USB 0x0020.
uint32_t channel_id_of(const DeviceName &name);

} // namespace kox::ifd
