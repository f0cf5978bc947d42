/*
 * Drives one reader and the card in its field. Opening builds a library stack from transport and
 * optional secure channel and proves it with one command. Power-up then activates a card and fills
 * the cached UID, historical bytes and ATR, from which later queries are answered without radio
 * traffic. `powered_` says whether this cache is valid, and a lost card or reader clears it.
 * Public calls on an open reader lock `mutex_`, while the private helpers expect it to be held
 * already.
 */
#include "ifd_reader.h"

#include "atr.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace kox::ifd {
namespace {

constexpr uint8_t kPseudoCla = 0xFF;
constexpr uint8_t kInsGetData = 0xCA;
constexpr uint32_t kInfoTimeoutMs = 50;

// Failures of the link to the reader, as opposed to those of the card. They end up as
// IFD_NO_SUCH_DEVICE.
bool is_io_failure(kox_errcode rc) {
    return rc == KOX_ERR_OPEN_IO || rc == KOX_ERR_READ_IO || rc == KOX_ERR_WRITE_IO ||
           rc == KOX_ERR_NO_DEVICE_FOUND || rc == KOX_ERR_CLOSED;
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
RESPONSECODE add_secure_channel(kox_protocol *stack, const ReaderSettings &settings) {
    // At level 0 the key file is not even opened, so `key_file` may be empty.
    if (settings.secure_level == 0) return IFD_SUCCESS;
    std::string problem;
    std::optional<Key> key = read_key_file(settings.key_file, problem);
    if (!key) return IFD_COMMUNICATION_ERROR;
    kox_errcode rc =
        kox_set_crypto(stack, kox_create_secure_channel(settings.secure_level, key->data(),
                                                        settings.secure_flags));
    // Wiped before `rc` is looked at, so the key is cleared whether or not the channel was
    // accepted.
    explicit_bzero(key->data(), key->size());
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

// Answer of FF CA: the data with 90 00, or 6C xx when Le asks for fewer
// bytes than there are.
std::vector<uint8_t> get_data_answer(const std::vector<uint8_t> &data, size_t le) {
    // For a 7-byte UID, Le 4 gives 6C 07, telling the caller which length to ask for. Le 0 or 16
    // gives all 7 bytes and 90 00, 9 bytes in total.
    if (le != 0 && le < data.size()) return {0x6C, uint8_t(data.size())};
    std::vector<uint8_t> answer = data;
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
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
    kox_destroy(stack_);
}

RESPONSECODE IfdReader::open(const std::string &device_name, const ReaderSettings &settings,
                             std::unique_ptr<IfdReader> &reader) {
    std::optional<DeviceName> name = parse_device_name(device_name);
    if (!name) return IFD_NO_SUCH_DEVICE;
    kox_protocol *stack = kox_create();
    if (!stack) return IFD_COMMUNICATION_ERROR;
    // `made` owns the stack from here on, so every early return below destroys it. The constructor
    // is private, which rules out make_unique.
    std::unique_ptr<IfdReader> made(new IfdReader(stack));
    if (kox_set_io(stack, create_transport(*name)) != KOX_OK) return IFD_COMMUNICATION_ERROR;
    // Transport and channel are put in place before kox_open. `reader` is assigned only at the
    // very end, so a failed open leaves it as it was.
    if (RESPONSECODE rc = add_secure_channel(stack, settings); rc != IFD_SUCCESS) return rc;
    kox_errcode rc = kox_open(stack);
    // A reader that does not answer its own information is no reader.
    uint8_t info[KOX_SYS_INFO_LEN];
    if (rc == KOX_OK)
        rc = kox_exec_cmd(stack, 0x0004, nullptr, 0, info, sizeof info, nullptr, kInfoTimeoutMs);
    if (rc != KOX_OK) return is_io_failure(rc) ? IFD_NO_SUCH_DEVICE : IFD_COMMUNICATION_ERROR;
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

// Each step runs only if the one before succeeded. The caller has cleared the old state, and
// `powered_` is set last, so a failure on the way leaves the reader unpowered.
RESPONSECODE IfdReader::activate() {
    uint16_t atqa = 0;
    kox_errcode rc = commands_.wake_up(atqa);
    SelectedCard card;
    if (rc == KOX_OK) rc = commands_.select(card);
    std::vector<uint8_t> ats;
    // Only a card that speaks ISO 14443-4 has an ATS to ask for.
    if (rc == KOX_OK && card.iso14443_4()) rc = commands_.request_ats(ats);
    if (rc != KOX_OK) return fail(rc);
    if (card.iso14443_4()) {
        std::optional<std::vector<uint8_t>> historical = ats_historical_bytes(ats);
        if (!historical) return IFD_COMMUNICATION_ERROR;
        historical_ = std::move(*historical);
        atr_ = atr_for_iso14443_4(historical_);
    } else {
        atr_ = atr_for_storage_card(card.sak);
        // Takes the historical bytes back out of the ATR, without its first four bytes and its
        // last one, so that FF CA 01 works for storage cards too.
        historical_.assign(atr_.begin() + 4, atr_.end() - 1);
    }
    extended_apdus_ = announces_extended_length(historical_);
    card_ = std::move(card);
    powered_ = true;
    return IFD_SUCCESS;
}

// `extended_apdus_` may stay stale: it is read only while powered, and activate() sets it anew
// before that.
void IfdReader::deactivate() {
    powered_ = false;
    atr_.clear();
    historical_.clear();
    card_ = {};
}

RESPONSECODE IfdReader::power(DWORD action, uint8_t *atr, DWORD *atr_len) {
    std::lock_guard lock(mutex_);
    if (action == IFD_POWER_DOWN) {
        // The result is ignored because the card may already have left the field; the state is
        // dropped either way.
        if (powered_) (void)(card_.iso14443_4() ? commands_.deselect() : commands_.halt());
        deactivate();
        if (atr_len) *atr_len = 0;
        return IFD_SUCCESS;
    }
    if (action != IFD_POWER_UP && action != IFD_RESET) return IFD_NOT_SUPPORTED;
    // Deselecting ends the layer 4 session and puts the card in HALT, from where the wake-up in
    // activate() can reach it.
    if (powered_ && card_.iso14443_4()) (void)commands_.deselect();
    deactivate();
    RESPONSECODE rc = activate();
    // A lost reader is reported as such; any other failure becomes the general power error.
    if (rc == IFD_NO_SUCH_DEVICE) return rc;
    if (rc != IFD_SUCCESS) return IFD_ERROR_POWER_ACTION;
    // The caller's buffer must hold MAX_ATR_SIZE bytes: the incoming value of `*atr_len` is not
    // consulted.
    return atr_len ? copy_out(atr_, atr, MAX_ATR_SIZE, atr_len) : IFD_SUCCESS;
}

// Refusals travel as status words in `out` while the return value stays IFD_SUCCESS, which is why
// transmit() need not look at it. The shortest form is the 4-byte header; a fifth byte is Le.
RESPONSECODE IfdReader::answer_pseudo_apdu(std::span<const uint8_t> apdu,
                                           std::vector<uint8_t> &out) {
    if (apdu.size() < 4 || apdu.size() > 5) {
        out = {0x67, 0x00};
        return IFD_SUCCESS;
    }
    const size_t le = apdu.size() == 5 ? apdu[4] : 0;
    if (apdu[1] != kInsGetData || apdu[3] != 0x00 || apdu[2] > 0x01) {
        out = {0x6A, 0x81}; // function not supported
        return IFD_SUCCESS;
    }
    out = get_data_answer(apdu[2] == 0x00 ? card_.uid : historical_, le);
    return IFD_SUCCESS;
}

RESPONSECODE IfdReader::transmit(std::span<const uint8_t> apdu, uint8_t *out, DWORD *out_len) {
    std::lock_guard lock(mutex_);
    // Read before the next line clears it; with the length at 0, the error returns below need not
    // set it.
    const DWORD capacity = *out_len;
    *out_len = 0;
    if (!powered_) return IFD_ICC_NOT_PRESENT;
    std::vector<uint8_t> response;
    // Comes before the checks for real APDUs, so that a storage card can still be asked for its
    // UID.
    if (!apdu.empty() && apdu[0] == kPseudoCla) {
        answer_pseudo_apdu(apdu, response);
        return copy_out(response, out, capacity, out_len);
    }
    if (apdu.size() < 4) return IFD_COMMUNICATION_ERROR;
    if (is_extended_apdu(apdu) && !extended_apdus_) return IFD_NOT_SUPPORTED;
    if (!card_.iso14443_4()) return IFD_NOT_SUPPORTED; // a storage card speaks no APDUs
    kox_errcode rc = commands_.exchange_apdu(apdu, response, capacity);
    if (rc != KOX_OK) return fail(rc);
    return copy_out(response, out, capacity, out_len);
}

RESPONSECODE IfdReader::control(std::span<const uint8_t> command, uint8_t *out, DWORD out_size,
                                DWORD *out_len) {
    {
        // The lock is held only for this block: transmit() takes the same non-recursive mutex and
        // would deadlock otherwise. It tests `powered_` again, since the card may go in between.
        std::lock_guard lock(mutex_);
        if (!powered_) {
            *out_len = 0;
            return IFD_ICC_NOT_PRESENT;
        }
    }
    DWORD len = out_size;
    RESPONSECODE rc = command.empty() || command[0] != kPseudoCla ? IFD_ERROR_NOT_SUPPORTED
                                                                  : transmit(command, out, &len);
    *out_len = rc == IFD_SUCCESS ? len : 0;
    return rc;
}

RESPONSECODE IfdReader::presence_of_powered_card() {
    kox_errcode rc = KOX_OK;
    if (card_.iso14443_4()) {
        rc = commands_.check_layer4_presence();
    } else {
        // A storage card keeps no session: woken and selected again.
        uint16_t atqa = 0;
        SelectedCard again;
        rc = commands_.wake_up(atqa);
        if (rc == KOX_OK) rc = commands_.select(again);
        // Another UID means the card was swapped between two polls. Treating it as absent makes
        // pcscd see a removal before the new card is reported.
        if (rc == KOX_OK && again.uid != card_.uid) rc = KOX_ERR_STATUS(code::kIso14aSelect, kStatusNoCard);
    }
    if (rc == KOX_OK) return IFD_ICC_PRESENT;
    RESPONSECODE status = fail(rc);
    if (status == IFD_NO_SUCH_DEVICE) return status;
    // Needed for errors after which fail() keeps the card, such as a timeout.
    deactivate(); // silence or any failure: the card is gone
    return IFD_ICC_NOT_PRESENT;
}

// A powered card is tested within its session. Without one, a bare wake-up shows whether a card is
// there, and neither ATR nor UID is cached.
RESPONSECODE IfdReader::presence() {
    std::lock_guard lock(mutex_);
    if (powered_) return presence_of_powered_card();
    uint16_t atqa = 0;
    kox_errcode rc = commands_.wake_up(atqa);
    if (rc == KOX_OK) {
        // Back to HALT, where the next power-up's wake-up finds it.
        (void)commands_.halt();
        return IFD_ICC_PRESENT;
    }
    RESPONSECODE status = ifd_status(rc);
    // Only a lost reader is an error here; any other failed wake-up just means an empty field.
    return status == IFD_NO_SUCH_DEVICE ? status : IFD_ICC_NOT_PRESENT;
}

RESPONSECODE IfdReader::atr(uint8_t *out, DWORD *len) {
    std::lock_guard lock(mutex_);
    if (!powered_) {
        *len = 0;
        return IFD_SUCCESS;
    }
    // `*len` is passed by value as the capacity before copy_out overwrites it with the ATR's
    // length.
    return copy_out(atr_, out, *len, len);
}

} // namespace kox::ifd
