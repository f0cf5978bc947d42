// Shared fixture of the USB tests: a clean hidapi simulation per test, and a
// check that every handle and enumeration list was released.
#pragma once

#include "hidsim.h"
#include "kox_ioiter.h"
#include "kox_usb_hid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace usb_test {

using Bytes = std::vector<uint8_t>;

class UsbTest : public ::testing::Test {
  protected:
    void SetUp() override { hidsim::reset(); }
    void TearDown() override {
        // Derived fixtures must release their objects before calling this, or handles still in use
        // count as leaks.
        EXPECT_EQ(hidsim::open_handles(), 0) << "a device handle was not closed";
        EXPECT_EQ(hidsim::live_enumerations(), 0) << "an enumeration list was not freed";
    }
};

// Returns a copy, which stays valid when the frame is reused by the next receive.
inline Bytes frame_bytes(const kox_frame &f) {
    return Bytes(f.data, f.data + f.len);
}

inline void set_send(kox_protocol *p, const Bytes &frame) {
    kox_frame_write_start(&p->send_frm);
    kox_frame_write(&p->send_frm, frame.data(), uint32_t(frame.size()));
}

// On failure the text is empty, and the error is visible only through rc, so a test that expects
// one has to pass it.
inline std::string io_id(kox_protocol *p, kox_errcode *rc = nullptr) {
    const char *kind = nullptr;
    kox_frame id;
    kox_frame_init(&id);
    kox_errcode r = kox_get_io_id(p, &kind, &id);
    if (rc) *rc = r;
    std::string text;
    if (r == KOX_OK) {
        EXPECT_STREQ(kind, "USB/HID");
        // The text is read as a C string below, so the terminator must be part of the frame.
        EXPECT_EQ(id.data[id.len - 1], 0) << "identifier not NUL-terminated";
        text.assign(reinterpret_cast<const char *>(id.data));
    }
    kox_frame_deinit(&id);
    return text;
}

inline std::string friendly_name(kox_protocol *p) {
    const char *name = nullptr;
    EXPECT_EQ(kox_get_friendly_name(p, &name), KOX_OK);
    // A null pointer can't initialise a std::string, so a reader without a name gets this marker,
    // distinct from an empty name.
    return name ? name : "(null)";
}

} // namespace usb_test
