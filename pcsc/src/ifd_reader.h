// One KOX reader as pcscd sees it: a kox_lib stack on a serial line or USB,
// and the card in its field, activated on power-up and spoken to by APDU.
// Every method takes the reader's own lock, so pcscd's polling thread and
// the thread of an application's transaction never interleave commands.
#pragma once

#include "card_commands.h"
#include "contactless_card.h"
#include "device_name.h"
#include "handler_config.h"
#include "key_slots.h"
#include "reader_attributes.h"

#include "pcsc_api.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kox::ifd {

class IfdReader {
  public:
    // Opens the reader named `device_name` with `settings` (secure channel,
    // traffic log). IFD_SUCCESS, IFD_NO_SUCH_DEVICE (nothing there, or a USB
    // reader not found) or IFD_COMMUNICATION_ERROR (opened but not
    // answering, bad key); `problem` then says why, for the daemon's log.
    static RESPONSECODE open(const std::string &device_name, const ReaderSettings &settings,
                             std::unique_ptr<IfdReader> &reader, std::string &problem);
    ~IfdReader();
    IfdReader(const IfdReader &) = delete;
    IfdReader &operator=(const IfdReader &) = delete;

    // IFD_POWER_UP / IFD_RESET activate the first card any technology finds
    // and hand out its ATR; IFD_POWER_DOWN deselects it.
    RESPONSECODE power(DWORD action, uint8_t *atr, DWORD *atr_len);
    // One APDU in, the response APDU (with its status word) out. APDUs of
    // class FF are the storage-card pseudo-APDUs (storage_commands.h); the
    // others go to an ISO/IEC 14443-4 card (a memory card answers 6E00).
    RESPONSECODE transmit(std::span<const uint8_t> apdu, uint8_t *out, DWORD *out_len);
    // The same pseudo-APDUs as an IFDHControl escape.
    RESPONSECODE control(std::span<const uint8_t> command, uint8_t *out, DWORD out_size,
                         DWORD *out_len);
    RESPONSECODE presence();
    // ATR of the powered card; an empty one without a card.
    RESPONSECODE atr(uint8_t *out, DWORD *len);
    // SCARD_ATTR_ICC_TYPE_PER_ATR of the powered card (0 without one).
    uint8_t icc_type();
    const ReaderAttributes &attributes() const { return attributes_; }

  private:
    explicit IfdReader(kox_protocol *stack);
    RESPONSECODE fail(kox_errcode rc);
    void deactivate();
    RESPONSECODE transmit_locked(std::span<const uint8_t> apdu, uint8_t *out, DWORD *out_len);

    std::mutex mutex_;
    kox_protocol *stack_;
    CardCommands commands_;
    ReaderAttributes attributes_;
    KeySlots keys_;
    bool powered_ = false;
    ContactlessCard card_;
    bool extended_apdus_ = false;
};

// The IFD status that stands for a kox_lib status.
RESPONSECODE ifd_status(kox_errcode rc);

// True when the historical bytes (compact-TLV, category 0x80) announce
// extended Lc/Le fields in their card capabilities.
bool announces_extended_length(std::span<const uint8_t> historical);

// True for a command APDU with extended length fields (Lc or Le of 0 then
// two bytes).
bool is_extended_apdu(std::span<const uint8_t> apdu);

} // namespace kox::ifd
