// The card the handler powers up: found by trying each technology the reader
// supports in turn (ISO/IEC 14443 A, ISO/IEC 14443 B, ISO/IEC 15693), then
// described the way PC/SC describes contactless cards (ATR, UID, historical
// bytes) and, for memory cards, by how its memory is reached.
#pragma once

#include "card_commands.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kox::ifd {

enum class Technology : uint8_t { Iso14443A, Iso14443B, Iso15693 };

// How READ BINARY and UPDATE BINARY reach the card's memory.
enum class MemoryKind : uint8_t {
    None,          // an ISO/IEC 14443-4 card, or a memory the handler does not know
    MifareClassic, // 16-byte blocks behind per-sector keys
    Ultralight,    // 4-byte pages, read 16 bytes at a time (also NTAG21x)
    Label,         // ISO/IEC 15693 blocks of the label's block size
};

struct ContactlessCard {
    Technology tech = Technology::Iso14443A;
    MemoryKind memory = MemoryKind::None;
    bool iso14443_4 = false;
    // Type A UID, type B PUPI, or label UID, as the reader reports it.
    std::vector<uint8_t> uid;
    std::array<uint8_t, 2> atqa{}; // type A, as on air (least significant byte first)
    uint8_t sak = 0;
    TypeBCard type_b;
    std::vector<uint8_t> historical; // the ATR's historical bytes
    std::vector<uint8_t> atr;
    uint16_t name = 0; // card name of a storage card's ATR
    // Units READ BINARY addresses (blocks or pages; 0: unknown, the card
    // decides) and the bytes UPDATE BINARY writes to one of them.
    unsigned units = 0;
    unsigned write_size = 0;
    std::optional<uint8_t> authenticated_block; // MIFARE Classic, last good authentication

    // SCARD_ATTR_ICC_TYPE_PER_ATR: 5 type A, 6 type B, 7 ISO/IEC 15693.
    uint8_t icc_type() const;
    // The UID as FF CA 00 00 gives it: as reported, except an ISO/IEC 15693
    // UID, which PC/SC readers give as it travels on air (least significant
    // byte first, E0 last).
    std::vector<uint8_t> pcsc_uid() const;
};

// Activates the first card found: KOX_OK with `card` filled, a "no card"
// device status when no technology finds one, or the failure that stopped
// the search (the reader gone, a malformed answer).
kox_errcode activate_card(CardCommands &commands, ContactlessCard &card);

// Whether any technology finds a card, leaving it where the next
// activation finds it. KOX_OK: a card; "no card": none; else the failure.
kox_errcode find_card(CardCommands &commands);

// Whether the powered card is still there without losing its state (a
// layer 4 session, a MIFARE authentication). KOX_OK: there; "no card": gone.
kox_errcode check_presence(CardCommands &commands, ContactlessCard &card);

// Wakes and selects the type A card again after it fell silent (a failed
// authentication, an unknown command); "no card" when another card answers.
kox_errcode reselect(CardCommands &commands, const ContactlessCard &card);

} // namespace kox::ifd
