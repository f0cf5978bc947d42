#include "contactless_card.h"

#include "atr.h"

#include <algorithm>
#include <iterator>

namespace kox::ifd {
namespace {

constexpr unsigned kMifareBlockSize = 16;
constexpr unsigned kUltralightPageSize = 4;

bool no_card(kox_errcode rc) {
    return is_no_card(rc);
}

// A device status other than success: this technology found nothing to
// power up, the next one may. Anything else (the reader gone, a broken
// answer) ends the search.
bool try_next(kox_errcode rc) {
    return is_reader_status(rc);
}

kox_errcode nothing_found() {
    return KOX_ERR_STATUS(code_named("Iso14a.RequestLegacy"), kStatusNoCard);
}

struct ClassicRow {
    uint8_t sak;
    uint16_t name;
    unsigned blocks;
};

// MIFARE Classic kinds by SAK (bit 7 cleared): 1K, 4K, Mini (5 sectors).
constexpr ClassicRow kClassicKinds[] = {
    {0x08, card_name::kMifare1k, 64},
    {0x01, card_name::kMifare1k, 64},
    {0x18, card_name::kMifare4k, 256},
    {0x09, card_name::kMifareMini, 20},
};

struct VersionRow {
    uint8_t storage_size; // byte 6 of GET_VERSION
    unsigned pages;
};

// Pages of the Ultralight EV1 and NTAG21x sizes: 20 (EV1 MF0UL11, NTAG210),
// 41 (EV1 MF0UL21, NTAG212), 45 (NTAG213), 135 (NTAG215), 231 (NTAG216).
constexpr VersionRow kVersionSizes[] = {
    {0x0B, 20}, {0x0E, 41}, {0x0F, 45}, {0x11, 135}, {0x13, 231},
};

// An Ultralight-family card: its page count from GET_VERSION. A card that
// does not answer it (Ultralight, Ultralight C) is selected again and its
// page count left to the card.
kox_errcode describe_ultralight(CardCommands &commands, ContactlessCard &card) {
    card.memory = MemoryKind::Ultralight;
    card.name = card_name::kUltralight;
    card.write_size = kUltralightPageSize;
    std::vector<uint8_t> version;
    kox_errcode rc = commands.get_version(version);
    if (rc == KOX_OK && version.size() >= 7) {
        auto row = std::ranges::find(kVersionSizes, version[6], &VersionRow::storage_size);
        if (row != std::end(kVersionSizes)) card.units = row->pages;
        return KOX_OK;
    }
    if (rc != KOX_OK && !try_next(rc)) return rc;
    return reselect(commands, card);
}

kox_errcode describe_storage_a(CardCommands &commands, ContactlessCard &card) {
    const uint8_t sak = card.sak & 0x7F;
    auto classic = std::ranges::find(kClassicKinds, sak, &ClassicRow::sak);
    kox_errcode rc = KOX_OK;
    if (classic != std::end(kClassicKinds)) {
        card.memory = MemoryKind::MifareClassic;
        card.name = classic->name;
        card.units = classic->blocks;
        card.write_size = kMifareBlockSize;
    } else if (sak == 0x00) {
        rc = describe_ultralight(commands, card);
    }
    if (rc != KOX_OK) return rc;
    card.atr = atr_for_storage_card(StorageStandard::Iso14443A, card.name);
    card.historical.assign(card.atr.begin() + 4, card.atr.end() - 1);
    return KOX_OK;
}

kox_errcode activate_type_a(CardCommands &commands, ContactlessCard &card) {
    card = {};
    card.tech = Technology::Iso14443A;
    kox_errcode rc = commands.wake_up(card.atqa);
    SelectedCard selected;
    if (rc == KOX_OK) rc = commands.select(selected);
    if (rc != KOX_OK) return rc;
    card.uid = std::move(selected.uid);
    card.sak = selected.sak;
    card.iso14443_4 = selected.iso14443_4();
    if (!card.iso14443_4) return describe_storage_a(commands, card);
    std::vector<uint8_t> ats;
    rc = commands.request_ats(ats);
    if (rc != KOX_OK) return rc;
    std::optional<std::vector<uint8_t>> historical = ats_historical_bytes(ats);
    if (!historical) return KOX_ERR_PAYLOAD_FORMAT;
    card.historical = std::move(*historical);
    card.atr = atr_for_iso14443_4(card.historical);
    return KOX_OK;
}

kox_errcode activate_type_b(CardCommands &commands, ContactlessCard &card) {
    card = {};
    card.tech = Technology::Iso14443B;
    uint8_t attrib_answer = 0;
    kox_errcode rc = commands.wake_up_b(card.type_b);
    if (rc == KOX_OK) rc = commands.attrib(card.type_b, attrib_answer);
    if (rc != KOX_OK) return rc;
    const TypeBCard &b = card.type_b;
    card.uid.assign(b.pupi.begin(), b.pupi.end());
    card.iso14443_4 = b.iso14443_4();
    card.atr = card.iso14443_4
                   ? atr_for_type_b(b.app_data, b.protocol_info, attrib_answer)
                   : atr_for_storage_card(StorageStandard::Iso14443B, card_name::kUnknown);
    card.historical.assign(card.atr.begin() + 4, card.atr.end() - 1);
    return KOX_OK;
}

kox_errcode activate_label(CardCommands &commands, ContactlessCard &card) {
    card = {};
    card.tech = Technology::Iso15693;
    std::array<uint8_t, 8> uid{};
    kox_errcode rc = commands.inventory(uid);
    if (rc == KOX_OK) rc = commands.address_label(uid);
    if (rc != KOX_OK) return rc;
    card.uid.assign(uid.begin(), uid.end());
    card.memory = MemoryKind::Label;
    LabelMemory geometry;
    rc = commands.label_memory(geometry);
    if (rc != KOX_OK && !try_next(rc)) return rc;
    if (no_card(rc)) return rc;
    // A label that does not tell its geometry decides each access itself.
    card.units = geometry.block_count;
    card.write_size = geometry.block_size;
    card.atr = atr_for_storage_card(StorageStandard::Iso15693, card_name::kUnknown);
    card.historical.assign(card.atr.begin() + 4, card.atr.end() - 1);
    return KOX_OK;
}

kox_errcode same_type_b_card(CardCommands &commands, const ContactlessCard &card) {
    TypeBCard again;
    uint8_t attrib_answer = 0;
    kox_errcode rc = commands.wake_up_b(again);
    if (rc == KOX_OK && again.pupi != card.type_b.pupi)
        rc = KOX_ERR_STATUS(code_named("Iso14b.Request"), kStatusNoCard);
    if (rc == KOX_OK) rc = commands.attrib(again, attrib_answer);
    return rc;
}

// A memory read that leaves the card's state as it is; a card that answers
// anything but "no card" is there, except for a refusal the card might give
// while present and absent alike, which is settled by selecting it again.
kox_errcode read_presence(CardCommands &commands, ContactlessCard &card, uint8_t block) {
    std::array<uint8_t, 16> data{};
    kox_errcode rc = commands.mifare_read(block, data);
    if (rc == KOX_OK || no_card(rc) || !try_next(rc)) return rc;
    card.authenticated_block.reset(); // lost already, or lost now
    return reselect(commands, card);
}

} // namespace

uint8_t ContactlessCard::icc_type() const {
    switch (tech) {
    case Technology::Iso14443A:
        return 5;
    case Technology::Iso14443B:
        return 6;
    case Technology::Iso15693:
        return 7;
    }
    return 0;
}

std::vector<uint8_t> ContactlessCard::pcsc_uid() const {
    if (tech != Technology::Iso15693) return uid;
    return {uid.rbegin(), uid.rend()};
}

kox_errcode activate_card(CardCommands &commands, ContactlessCard &card) {
    using Activation = kox_errcode (*)(CardCommands &, ContactlessCard &);
    for (Activation activate : {activate_type_a, activate_type_b, activate_label}) {
        kox_errcode rc = activate(commands, card);
        if (rc == KOX_OK || !try_next(rc)) return rc;
    }
    card = {};
    return nothing_found();
}

kox_errcode find_card(CardCommands &commands) {
    std::array<uint8_t, 2> atqa{};
    kox_errcode rc = commands.wake_up(atqa);
    if (rc == KOX_OK) {
        (void)commands.halt(); // back to HALT, where the next wake-up finds it
        return KOX_OK;
    }
    if (!try_next(rc)) return rc;
    TypeBCard b;
    rc = commands.wake_up_b(b);
    if (rc == KOX_OK) {
        (void)commands.halt_b(b);
        return KOX_OK;
    }
    if (!try_next(rc)) return rc;
    std::array<uint8_t, 8> uid{};
    rc = commands.inventory(uid);
    return rc == KOX_OK || !try_next(rc) ? rc : nothing_found();
}

kox_errcode reselect(CardCommands &commands, const ContactlessCard &card) {
    std::array<uint8_t, 2> atqa{};
    SelectedCard again;
    kox_errcode rc = commands.wake_up(atqa);
    if (rc == KOX_OK) rc = commands.select(again);
    if (rc == KOX_OK && again.uid != card.uid)
        rc = KOX_ERR_STATUS(code_named("Iso14a.Select"), kStatusNoCard);
    return rc;
}

kox_errcode check_presence(CardCommands &commands, ContactlessCard &card) {
    if (card.iso14443_4) return commands.check_layer4_presence(card.tech == Technology::Iso14443B);
    switch (card.memory) {
    case MemoryKind::Label: {
        LabelMemory geometry;
        kox_errcode rc = commands.label_memory(geometry);
        return rc == KOX_OK || (try_next(rc) && !no_card(rc)) ? KOX_OK : rc;
    }
    case MemoryKind::Ultralight:
        return read_presence(commands, card, 0);
    case MemoryKind::MifareClassic:
        // Selecting the card again would end its authentication.
        if (card.authenticated_block) return read_presence(commands, card, *card.authenticated_block);
        return reselect(commands, card);
    case MemoryKind::None:
        break;
    }
    return card.tech == Technology::Iso14443B ? same_type_b_card(commands, card)
                                              : reselect(commands, card);
}

} // namespace kox::ifd
