// The reader commands the handler uses to reach a contactless card: ISO/IEC
// 14443 type A and B activation, APDU exchange with an ISO/IEC 14443-4 card,
// MIFARE memory access, ISO/IEC 15693 label access, deselect and halt. Each
// returns the kox_errcode of the exchange; outputs are written only on KOX_OK.
#pragma once

#include "command_table.h"
#include "kox_lib.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kox::ifd {

// Commands are named by the command table (command_table.h), which gives
// their codes and timeout rules at compile time.
using commands::code_named;
using commands::row_named;
using commands::timeout_ms;

// Status bytes of the reader that the handler tells apart (any group).
inline constexpr uint8_t kStatusNoCard = 0x01;
inline constexpr uint8_t kStatusMifAuth = 0x04;    // wrong key
inline constexpr uint8_t kStatusMifNotAuth = 0x0A; // sector not authenticated

struct SelectedCard {
    std::vector<uint8_t> uid;
    uint8_t sak = 0;
    bool iso14443_4() const { return (sak & 0x20) != 0; }
};

// A type B card's answer to a request: PUPI, application data, protocol info.
struct TypeBCard {
    std::array<uint8_t, 4> pupi{};
    std::array<uint8_t, 4> app_data{};
    std::array<uint8_t, 3> protocol_info{};
    // Bit 0 of the protocol type: the card speaks ISO/IEC 14443-4.
    bool iso14443_4() const { return (protocol_info[1] & 0x01) != 0; }
};

// What GetSystemInformation says of a label's memory; zero when it does not say.
struct LabelMemory {
    unsigned block_size = 0;
    unsigned block_count = 0;
};

class CardCommands {
  public:
    explicit CardCommands(kox_protocol *stack) : stack_(stack), unlogged_(stack) {}
    // Where commands that carry a key go: a layer below the plain-text
    // monitor, so that a configured traffic log never shows a key.
    void set_unlogged_path(kox_protocol *layer) { unlogged_ = layer ? layer : stack_; }

    // Wake-up (WUPA): also reaches a card that was halted. The ATQA as it
    // travels on air (least significant byte first).
    kox_errcode wake_up(std::array<uint8_t, 2> &atqa);
    // Every cascade level, until the SAK says the UID is complete.
    kox_errcode select(SelectedCard &card);
    // RATS with FSDI 8 (256-byte frames) and CID 0; the whole ATS.
    kox_errcode request_ats(std::vector<uint8_t> &ats);
    // GET_VERSION of the Ultralight family through the transparent command:
    // the 8 version bytes. A card that does not know it stays silent (no card)
    // and must be selected again.
    kox_errcode get_version(std::vector<uint8_t> &version);
    // One command APDU; the response APDU with its status word in `response`
    // (at most `capacity` bytes; a longer one is KOX_ERR_BUFFER_OVERFLOW).
    kox_errcode exchange_apdu(std::span<const uint8_t> apdu, std::vector<uint8_t> &response,
                              size_t capacity);
    kox_errcode deselect();
    kox_errcode halt();
    // The ISO/IEC 14443-4 presence check: an R(NAK) block, which an active
    // card answers with R(ACK) without losing its state (type A or B).
    kox_errcode check_layer4_presence(bool type_b);

    // Type B: wake-up (WUPB) with one slot, then ATTRIB with CID 0 and
    // 256-byte frames; `mbli` gets the answer's MBLI/CID byte.
    kox_errcode wake_up_b(TypeBCard &card);
    kox_errcode attrib(const TypeBCard &card, uint8_t &mbli);
    kox_errcode halt_b(const TypeBCard &card);

    // MIFARE Classic authentication of `block`'s sector with key A (0x60) or
    // B (0x61); 16 bytes of a block (or 4 pages); one block or page written
    // (a page takes the first 4 of the 16 bytes).
    kox_errcode mifare_authenticate(uint8_t key_type, uint8_t block, std::span<const uint8_t, 6> key);
    kox_errcode mifare_read(uint8_t block, std::array<uint8_t, 16> &data);
    kox_errcode mifare_write(uint8_t block, std::span<const uint8_t> data);

    // ISO/IEC 15693: the first label of an inventory (UID as the reader
    // reports it, most significant byte first); addressing that label for
    // the commands that follow; its memory geometry; one block read or written.
    kox_errcode inventory(std::array<uint8_t, 8> &uid);
    kox_errcode address_label(std::span<const uint8_t, 8> uid);
    kox_errcode label_memory(LabelMemory &memory);
    kox_errcode label_read(uint8_t block, std::vector<uint8_t> &data);
    kox_errcode label_write(uint8_t block, std::span<const uint8_t> data);

    // Sys.GetInfo's information record, and the reader's largest command
    // (first value of Sys.GetBufferSize).
    kox_errcode reader_info(std::array<uint8_t, KOX_SYS_INFO_LEN> &info);
    kox_errcode max_send_size(uint16_t &size);

  private:
    // One command with the timeout its table rule gives for `quantity`.
    kox_errcode exec(const kox_command_row &row, std::span<const uint8_t> params, uint8_t *resp,
                     uint32_t resp_size, uint32_t *resp_len, uint32_t quantity = 0);
    kox_protocol *stack_;
    kox_protocol *unlogged_;
};

// True for a status the reader answered itself (the exchange worked).
bool is_reader_status(kox_errcode rc);
// True for a device status word "no card" of any command group.
bool is_no_card(kox_errcode rc);
// True for the device status `status` of any command group.
bool is_device_status(kox_errcode rc, uint8_t status);

} // namespace kox::ifd
