// The reader commands the handler uses to reach a contactless card: ISO/IEC
// 14443 type A activation (wake-up, cascade select, RATS), APDU exchange
// with an ISO/IEC 14443-4 card, deselect and halt. Each returns the
// kox_errcode of the exchange; outputs are written only on KOX_OK.
#pragma once

#include "kox_lib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kox::ifd {

namespace code {
inline constexpr uint16_t kIso14aRequest = 0x1302; // request / wake-up, answers the ATQA
inline constexpr uint16_t kIso14aSelect = 0x1303;
inline constexpr uint16_t kIso14aHalt = 0x1304;
inline constexpr uint16_t kIso14aRequestAts = 0x1305;
inline constexpr uint16_t kIso14aTransparent = 0x1320;
inline constexpr uint16_t kIso14L4ExchangeApdu = 0x1601;
inline constexpr uint16_t kIso14L4Deselect = 0x1602;
} // namespace code

// Status byte "no card" of the ISO 14443 groups.
inline constexpr uint8_t kStatusNoCard = 0x01;

struct SelectedCard {
    std::vector<uint8_t> uid;
    uint8_t sak = 0;
    bool iso14443_4() const { return (sak & 0x20) != 0; }
};

class CardCommands {
  public:
    explicit CardCommands(kox_protocol *stack) : stack_(stack) {}

    // Wake-up (WUPA): also reaches a card that was halted. ATQA in `atqa`.
    kox_errcode wake_up(uint16_t &atqa);
    // Every cascade level, until the SAK says the UID is complete.
    kox_errcode select(SelectedCard &card);
    // RATS with FSDI 8 (256-byte frames) and CID 0; the whole ATS.
    kox_errcode request_ats(std::vector<uint8_t> &ats);
    // One command APDU; the response APDU with its status word in `response`
    // (at most `capacity` bytes; a longer one is KOX_ERR_BUFFER_OVERFLOW).
    kox_errcode exchange_apdu(std::span<const uint8_t> apdu, std::vector<uint8_t> &response,
                              size_t capacity);
    kox_errcode deselect();
    kox_errcode halt();
    // The ISO/IEC 14443-4 presence check: an R(NAK) block, which an active
    // card answers with R(ACK) without losing its state.
    kox_errcode check_layer4_presence();

  private:
    kox_errcode exec(uint16_t code, std::span<const uint8_t> params, uint8_t *resp,
                     uint32_t resp_size, uint32_t *resp_len, uint32_t timeout);
    kox_protocol *stack_;
};

// True for a device status word "no card" of any command group.
bool is_no_card(kox_errcode rc);

} // namespace kox::ifd
