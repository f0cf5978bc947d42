#include "ifd_reader.h"

#include "kox_catalog.h"
#include "storage_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kox::ifd {
namespace {

// Room the secure channel's tunnel takes from the reader's largest command.
constexpr uint32_t kTunnelOverhead = 32;
// The APDU length field in front of the APDU of Iso14L4.ExchangeAPDU.
constexpr uint32_t kApduLengthField = 2;

// Failures of the link to the reader, as opposed to those of the card. They end up as
// IFD_NO_SUCH_DEVICE.
bool is_io_failure(kox_errcode rc) {
    return rc == KOX_ERR_OPEN_IO || rc == KOX_ERR_READ_IO || rc == KOX_ERR_WRITE_IO ||
           rc == KOX_ERR_NO_DEVICE_FOUND || rc == KOX_ERR_CLOSED;
}

std::string status_text(kox_errcode rc) {
    const char *name = kox_map_errcode(rc);
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", unsigned(rc));
    return name ? std::string(name) + " (" + number + ")" : std::string(number);
}

kox_protocol *create_transport(const DeviceName &name) {
    if (name.kind == DeviceName::Kind::Serial)
        return kox_create_rs232(name.path.c_str(), name.baud, name.parity);
    int64_t serial = name.usb_serial;
    // Only a hotplug name has both serial 0 and a path. "usb:0" has no path and skips the lookup;
    // a lookup that finds nothing also leaves 0, which stands for the only reader.
    if (!serial && !name.path.empty())
        serial = usb_serial_from_sysfs(name.path, "/sys/bus/usb/devices");
    return kox_create_usb_hid(serial);
}

// Puts a secure channel on the stack when the settings ask for one; the key
// is read from its file, handed to the channel (which copies it) and wiped.
RESPONSECODE add_secure_channel(kox_protocol *stack, const ReaderSettings &settings,
                                std::string &problem) {
    if (settings.secure_level == 0) return IFD_SUCCESS;
    std::optional<Key> key = read_key_file(settings.key_file, problem);
    if (!key) return IFD_COMMUNICATION_ERROR;
    kox_errcode rc =
        kox_set_crypto(stack, kox_create_secure_channel(settings.secure_level, key->data(),
                                                        settings.secure_flags));
    explicit_bzero(key->data(), key->size());
    if (rc != KOX_OK) problem = "the secure channel cannot be set up: " + status_text(rc);
    return rc == KOX_OK ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

// No traffic log unless the configuration names a directory; that one is
// made (0700) when missing, and the library creates its files 0600.
RESPONSECODE set_up_log(kox_protocol *stack, const ReaderSettings &settings,
                        std::string &problem) {
    if (settings.log_dir.empty()) {
        kox_errcode rc = kox_suppress_monitoring(stack);
        if (rc != KOX_OK) problem = "the traffic log cannot be switched off: " + status_text(rc);
        return rc == KOX_OK ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
    }
    if (mkdir(settings.log_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = settings.log_dir + ": " + std::strerror(errno);
        return IFD_COMMUNICATION_ERROR;
    }
    const std::string dir = settings.log_dir.back() == '/' ? settings.log_dir : settings.log_dir + "/";
    kox_errcode rc = kox_set_log_path(stack, dir.c_str());
    if (rc != KOX_OK) problem = "the traffic log cannot be placed: " + status_text(rc);
    return rc == KOX_OK ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
}

// All or nothing: an answer that does not fit is not truncated, and the length is then 0.
RESPONSECODE copy_out(const std::vector<uint8_t> &bytes, uint8_t *out, DWORD capacity,
                      DWORD *out_len) {
    if (bytes.size() > capacity) {
        *out_len = 0;
        return IFD_ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    *out_len = DWORD(bytes.size());
    return IFD_SUCCESS;
}

} // namespace

// The order matters: a code that counts as "no card" is reported as an absent card even if it also
// carries timeout bits, which are tested last.
RESPONSECODE ifd_status(kox_errcode rc) {
    if (rc == KOX_OK) return IFD_SUCCESS;
    if (is_no_card(rc)) return IFD_ICC_NOT_PRESENT;
    if (is_io_failure(rc)) return IFD_NO_SUCH_DEVICE;
    if (rc == KOX_ERR_BUFFER_OVERFLOW) return IFD_ERROR_INSUFFICIENT_BUFFER;
    if ((rc & KOX_ERRGRP_COMM_TIMEOUT) != 0) return IFD_RESPONSE_TIMEOUT;
    return IFD_COMMUNICATION_ERROR;
}

// Example: in 80 31 E0 73 00 00 40 the object at 1 has tag 3 and length 1, so the walk moves to 3.
// There tag 7 has length 3, and its third byte, 40, has the bit set: true. An object that runs
// past the end gives false.
bool announces_extended_length(std::span<const uint8_t> historical) {
    if (historical.empty() || historical[0] != 0x80) return false;
    // Compact-TLV objects: tag in the high nibble, length in the low one.
    for (size_t pos = 1; pos < historical.size();) {
        const uint8_t tag = historical[pos] >> 4, len = historical[pos] & 0x0F;
        if (pos + 1 + len > historical.size()) return false;
        // Card capabilities: the third byte's bit 6 announces extended Lc/Le.
        if (tag == 0x7 && len >= 3) return (historical[pos + 3] & 0x40) != 0;
        pos += 1 + len;
    }
    return false;
}

bool is_extended_apdu(std::span<const uint8_t> apdu) {
    // A zero fifth byte alone is not enough: 00 B0 00 00 00 is a short command with Le 0, while 00
    // B0 00 00 00 01 00 has an extended Le of 256.
    return apdu.size() >= 7 && apdu[4] == 0x00;
}

// The reader owns the stack and destroys it; `commands_` works on the same pointer.
IfdReader::IfdReader(kox_protocol *stack) : stack_(stack), commands_(stack) {}

IfdReader::~IfdReader() {
    keys_.wipe();
    kox_destroy(stack_);
}

RESPONSECODE IfdReader::open(const std::string &device_name, const ReaderSettings &settings,
                             std::unique_ptr<IfdReader> &reader, std::string &problem) {
    std::optional<DeviceName> name = parse_device_name(device_name);
    if (!name) {
        problem = "\"" + device_name + "\" is no device name of a KOX reader";
        return IFD_NO_SUCH_DEVICE;
    }
    kox_protocol *stack = kox_create();
    if (!stack) return IFD_COMMUNICATION_ERROR;
    std::unique_ptr<IfdReader> made(new IfdReader(stack));
    if (kox_set_io(stack, create_transport(*name)) != KOX_OK) return IFD_COMMUNICATION_ERROR;
    if (RESPONSECODE rc = set_up_log(stack, settings, problem); rc != IFD_SUCCESS) return rc;
    if (RESPONSECODE rc = add_secure_channel(stack, settings, problem); rc != IFD_SUCCESS)
        return rc;
    kox_errcode rc = kox_open(stack);
    // A reader that does not answer its own information is no reader.
    std::array<uint8_t, KOX_SYS_INFO_LEN> info{};
    if (rc == KOX_OK) rc = made->commands_.reader_info(info);
    if (rc != KOX_OK) {
        problem = device_name + ": no KOX reader answers there: " + status_text(rc);
        return is_io_failure(rc) ? IFD_NO_SUCH_DEVICE : IFD_COMMUNICATION_ERROR;
    }
    made->attributes_ = attributes_from_info(info);
    made->attributes_.channel_id = channel_id_of(*name);
    if (name->kind == DeviceName::Kind::Usb && name->usb_serial)
        made->attributes_.serial = std::to_string(name->usb_serial);
    uint16_t max_send = 0;
    const uint32_t overhead = kApduLengthField + (settings.secure_level ? kTunnelOverhead : 0);
    if (made->commands_.max_send_size(max_send) == KOX_OK && max_send > overhead)
        made->attributes_.max_input = max_send - overhead;
    // With a traffic log, commands that carry a key pass below the monitor
    // that would show them in plain text.
    if (!settings.log_dir.empty())
        made->commands_.set_unlogged_path(
            kox_get_layer(stack, settings.secure_level ? KOX_LAYER_CRYPTO : KOX_LAYER_KOX));
    reader = std::move(made);
    return IFD_SUCCESS;
}

// Forgets the card only when it or the reader is gone. Other errors, such as a timeout, keep the
// session so that the caller may try again.
RESPONSECODE IfdReader::fail(kox_errcode rc) {
    RESPONSECODE status = ifd_status(rc);
    if (status == IFD_ICC_NOT_PRESENT || status == IFD_NO_SUCH_DEVICE) deactivate();
    return status;
}

void IfdReader::deactivate() {
    powered_ = false;
    card_ = {};
    extended_apdus_ = false;
}

RESPONSECODE IfdReader::power(DWORD action, uint8_t *atr, DWORD *atr_len) {
    std::lock_guard lock(mutex_);
    const bool layer4 = powered_ && card_.iso14443_4;
    if (action == IFD_POWER_DOWN) {
        if (layer4) (void)commands_.deselect();
        else if (powered_ && card_.tech == Technology::Iso14443A) (void)commands_.halt();
        deactivate();
        if (atr_len) *atr_len = 0;
        return IFD_SUCCESS;
    }
    if (action != IFD_POWER_UP && action != IFD_RESET) return IFD_NOT_SUPPORTED;
    if (layer4) (void)commands_.deselect();
    deactivate();
    ContactlessCard card;
    kox_errcode rc = activate_card(commands_, card);
    if (rc != KOX_OK) {
        RESPONSECODE status = fail(rc);
        return status == IFD_NO_SUCH_DEVICE ? status : IFD_ERROR_POWER_ACTION;
    }
    card_ = std::move(card);
    extended_apdus_ = announces_extended_length(card_.historical);
    powered_ = true;
    return atr_len ? copy_out(card_.atr, atr, MAX_ATR_SIZE, atr_len) : IFD_SUCCESS;
}

RESPONSECODE IfdReader::transmit(std::span<const uint8_t> apdu, uint8_t *out, DWORD *out_len) {
    std::lock_guard lock(mutex_);
    return transmit_locked(apdu, out, out_len);
}

RESPONSECODE IfdReader::transmit_locked(std::span<const uint8_t> apdu, uint8_t *out,
                                        DWORD *out_len) {
    const DWORD capacity = *out_len;
    *out_len = 0;
    if (!powered_) return IFD_ICC_NOT_PRESENT;
    std::vector<uint8_t> response;
    if (!apdu.empty() && apdu[0] == kPseudoCla) {
        kox_errcode rc = run_pseudo_apdu(commands_, card_, keys_, apdu, response);
        if (rc != KOX_OK) return fail(rc);
        return copy_out(response, out, capacity, out_len);
    }
    if (apdu.size() < 4) return IFD_COMMUNICATION_ERROR;
    // A memory card speaks no APDUs: they never reach the reader.
    if (!card_.iso14443_4) return copy_out(status_answer(sw::kClaNotSupported), out, capacity, out_len);
    if (is_extended_apdu(apdu) && !extended_apdus_) return IFD_NOT_SUPPORTED;
    kox_errcode rc = commands_.exchange_apdu(apdu, response, capacity);
    if (rc != KOX_OK) return fail(rc);
    return copy_out(response, out, capacity, out_len);
}

RESPONSECODE IfdReader::control(std::span<const uint8_t> command, uint8_t *out, DWORD out_size,
                                DWORD *out_len) {
    std::lock_guard lock(mutex_);
    if (!powered_) {
        *out_len = 0;
        return IFD_ICC_NOT_PRESENT;
    }
    if (command.empty() || command[0] != kPseudoCla) {
        *out_len = 0;
        return IFD_ERROR_NOT_SUPPORTED;
    }
    DWORD len = out_size;
    RESPONSECODE rc = transmit_locked(command, out, &len);
    *out_len = rc == IFD_SUCCESS ? len : 0;
    return rc;
}

RESPONSECODE IfdReader::presence() {
    std::lock_guard lock(mutex_);
    kox_errcode rc = powered_ ? check_presence(commands_, card_) : find_card(commands_);
    if (rc == KOX_OK) return IFD_ICC_PRESENT;
    RESPONSECODE status = ifd_status(rc);
    deactivate(); // silence or any failure: the card is gone
    return status == IFD_NO_SUCH_DEVICE ? status : IFD_ICC_NOT_PRESENT;
}

RESPONSECODE IfdReader::atr(uint8_t *out, DWORD *len) {
    std::lock_guard lock(mutex_);
    if (!powered_) {
        *len = 0;
        return IFD_SUCCESS;
    }
    return copy_out(card_.atr, out, *len, len);
}

uint8_t IfdReader::icc_type() {
    std::lock_guard lock(mutex_);
    return powered_ ? card_.icc_type() : 0;
}

} // namespace kox::ifd
