// One interface per kind of card the simulated field holds: how the VHL
// commands see it (card-type bits, the memory they reach, the ATR, the APDUs
// it answers) and what it forgets when the field goes away.
//
// Adding a card kind: write sim/model/cards/<kind>.cpp that defines a
// `const CardKind` (see cards/mifare_classic.cpp), and add it to the list of
// card kinds in model/extensions.cpp, ahead of the kinds it is more specific
// than. A kind names only the slots it fills; an empty slot means the
// default written at the slot, applied in one place (model/vhl_view.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kox::sim {

struct Card;
struct ReaderState;

// Bytes [begin, end) of a card's memory that VHL.Read and VHL.Write reach;
// a status other than 0 refuses them (VHL.ErrAuth, VHL.ErrFormat).
struct VhlWindow {
    size_t begin = 0;
    size_t end = 0;
    uint8_t status = 0;
};

struct CardKind {
    // Unique name; `kox-sim --card ...,type=NAME` makes a card of this kind
    // when `make` is set.
    const char *name;
    // Whether `card` is of this kind. Kinds are asked in the order of their
    // list; the plain memory card, last, takes every card.
    bool (*is)(const Card &card);
    // Gives a card as --card left it (id, serial number, memory) what the
    // kind needs: answers, memory layout, application. False when the serial
    // number does not fit the kind. Null: made otherwise (--label).
    bool (*make)(Card &card) = nullptr;
    // VHL.Select card-type bits (model/codes.h, vhl_type).
    uint16_t (*vhl_type)(const Card &card);
    // The memory the last VHL setup for the kind opens. Null: the whole
    // memory.
    VhlWindow (*window)(const ReaderState &state, const Card &card) = nullptr;
    // Whether the setup's key opens bytes [begin, end) of the window: 0 or
    // VHL.ErrAuth. Null: always open.
    uint8_t (*authorize)(const ReaderState &state, const Card &card, size_t begin,
                         size_t end) = nullptr;
    // VHL.GetLegacyATR when the card has no ATR of its own.
    std::vector<uint8_t> (*atr)(const Card &card);
    // The response APDU to `command`. Null: the card has no application.
    std::optional<std::vector<uint8_t>> (*apdu)(Card &card,
                                               std::span<const uint8_t> command) = nullptr;
    // The card left the field or the field went off. Null: nothing to forget.
    void (*power_off)(Card &card) = nullptr;
};

// Every card kind, most specific first (model/extensions.cpp).
std::span<const CardKind *const> card_kinds();
// The first kind of the list that takes `card`.
const CardKind &card_kind_of(const Card &card);
// The kind `--card type=NAME` makes; null when no kind of that name has `make`.
const CardKind *card_kind_named(std::string_view name);
// The card left the field, or the field went off: it forgets what its kind
// keeps while powered.
void power_off(Card &card);

} // namespace kox::sim
