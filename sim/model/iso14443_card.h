// What an ISO 14443 card in the simulated field is and remembers: its
// answers (ATQA, SAK, ATS, ATQB), its memory layout, its ISO 14443-4
// application and its state while it is powered (idle, ready, active,
// halted; authenticated MIFARE sector; layer 4 active).
//
// The UID of a type A card and the PUPI of a type B card are the card's
// serial number (Card::snr): 4, 7 or 10 bytes for type A, 4 for type B.
// MIFARE Classic keys live where the card keeps them, in the sector
// trailers of Card::memory (key A in bytes 0..5, key B in bytes 10..15).
#pragma once

#include "model/apdu_application.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kox::sim {

enum class CardTech : uint8_t {
    MifareClassic1k,  // type A, MIFARE Classic 1K memory behind per-sector keys
    MifareClassic4k,  // the same with 40 sectors (32 of 4 blocks, 8 of 16)
    MifareMini,       // the same with 5 sectors
    Iso14443A,        // type A memory card: 4-byte pages, read without keys
    MifareUltralight, // 16 pages with lock bits and a capability container
    Ntag213,          // NTAG21x: 45, 135 or 231 pages, and GET_VERSION
    Ntag215,
    Ntag216,
    Iso14443_4A,      // type A card with an ISO 14443-4 application
    Iso14443B,        // type B card with an ISO 14443-4 application
};

enum class PiccState : uint8_t { Idle, Ready, Active, Halt };

struct Iso14443Card {
    CardTech tech = CardTech::Iso14443A;
    // Type A: ATQA as sent on air (the first byte holds the UID size bits),
    // SAK of the last cascade level, ATS (TL first; empty: no layer 4).
    std::array<uint8_t, 2> atqa{};
    uint8_t sak = 0;
    std::vector<uint8_t> ats;
    // Type B: ATQB parts, the card's AFI, a fixed answer slot (none: the
    // card picks one from its PUPI) and the higher-layer response of ATTRIB.
    std::array<uint8_t, 4> app_data{};
    std::array<uint8_t, 3> protocol_info{};
    uint8_t afi = 0;
    std::optional<uint8_t> slot;
    std::vector<uint8_t> hlr;
    // Layer 4 application; none for memory cards.
    std::optional<ApduApplication> app;

    // What the card remembers while it is powered.
    struct Session {
        PiccState state = PiccState::Idle;
        bool halted_before = false; // an unexpected frame sends it back to Halt, not Idle
        int cascade_done = 0;       // type A cascade levels selected so far
        bool layer4 = false;        // RATS (type A) or ATTRIB (type B) done
        uint8_t cid = 0;
        std::optional<int> auth_sector; // MIFARE Classic
    } session;

    bool type_b() const { return tech == CardTech::Iso14443B; }
    bool mifare_classic() const {
        return tech == CardTech::MifareClassic1k || tech == CardTech::MifareClassic4k ||
               tech == CardTech::MifareMini;
    }
    // Blocks of a MIFARE Classic card (64, 256 or 20); 0 for other cards.
    int mifare_blocks() const;
    // An Ultralight or NTAG21x card (model/cards/ultralight.h).
    bool ultralight_family() const {
        return tech == CardTech::MifareUltralight || tech == CardTech::Ntag213 ||
               tech == CardTech::Ntag215 || tech == CardTech::Ntag216;
    }
    // The card lost the field: every state returns to its start.
    void power_off();
};

// A card of `tech` with the serial number `snr`, as its card kind
// (model/cards/) makes it: default answers, memory layout (written into
// `memory`) and application. False when the serial number does not fit the
// technology (type A: 4, 7 or 10 bytes; B: 4).
bool make_iso14443_card(CardTech tech, const std::vector<uint8_t> &snr,
                        std::vector<uint8_t> &memory, Iso14443Card &card);
// The reader's own ISO 14443 settings.
struct Iso14443Reader {
    std::array<uint8_t, 2> transparent_a{}; // as the host sent them
    std::array<uint8_t, 2> transparent_b{};
    std::array<uint8_t, 5> setup_apdu{0x0C, 0x00, 0x00, 0x55, 0x00};
};

// MIFARE Classic layout: sectors of 4 blocks of 16 bytes (1K: 16 of them,
// Mini: 5), on a 4K card 32 such sectors and then 8 sectors of 16 blocks.
inline constexpr int kMifareBlocks = 64; // of a 1K card
inline constexpr int kMifareBlockSize = 16;
inline constexpr int kMifareSmallSectors = 32;
inline int mifare_sector_of(int block) {
    return block < kMifareSmallSectors * 4 ? block / 4 : kMifareSmallSectors + (block - 128) / 16;
}
inline int mifare_trailer_of(int sector) {
    return sector < kMifareSmallSectors ? sector * 4 + 3 : 128 + (sector - kMifareSmallSectors) * 16 + 15;
}

} // namespace kox::sim

namespace kox::sim {

struct Card;
// One ISO 14443 setting of `kox-sim --card` (type=NAME, atqa=, sak=, ats=,
// key-a=S:HEX, key-b=S:HEX, afi=, app-data=, slot=, hlr=, aid=, pin=,
// file=FID:HEX). None: not such a setting; false: a bad value (`error`
// set); true: applied. type= comes before the settings that need it.
std::optional<bool> apply_iso14443_setting(const std::string &key, const std::string &value,
                                           Card &card, std::string &error);

} // namespace kox::sim
