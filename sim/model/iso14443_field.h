// The ISO 14443 cards in the simulated field and the steps of ISO 14443-3
// that several command groups share: the Iso14a, Mif and Iso14b commands
// and the raw frames of the transparent commands all act through these, so
// a card behaves the same whichever way the host reaches it.
//
// Type A: a request (REQA) readies every card that is not halted, a wake-up
// (WUPA) every card. Select resolves one ready card by the UID bits the host
// already knows (several matching cards: the smallest UID wins, as a
// bitwise anticollision that prefers 0 would) and makes it the one active
// card; an active card that sees another card selected goes back to idle.
// Type B: REQB/WUPB puts each answering card into a slot (its own setting,
// else its PUPI modulo the slot count); cards sharing a slot collide and
// stay silent. ATTRIB activates one ready card by PUPI.
#pragma once

#include "model/state.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim::picc {

// Cards of each type that are in the field, in arrival order.
std::vector<Card *> cards_a(ReaderState &s);
std::vector<Card *> cards_b(ReaderState &s);

// REQA or WUPA; the ATQA the reader hears (the OR of every answer), none
// when no card answers.
std::optional<std::array<uint8_t, 2>> request_a(ReaderState &s, bool wakeup);

// Cascade level 1..3 of a UID: 4 bytes, the cascade tag 0x88 first on
// every level but the last.
int cascade_levels(const std::vector<uint8_t> &uid);
std::array<uint8_t, 4> cascade_bytes(const std::vector<uint8_t> &uid, int level);
// SAK of a cascade level: 0x04 (UID not complete) or the card's SAK.
uint8_t cascade_sak(const Card &card, int level);

// The ready type A card whose bytes (the UID for level 0, else that
// cascade level's) begin with the first `bits` bits of `known`, bit 0 of
// byte 0 first; for levels 2 and 3 only cards whose lower levels are done.
Card *resolve_a(ReaderState &s, int level, std::span<const uint8_t> known, size_t bits);
// `card` finished `levels` cascade levels; the last makes it active.
void select_levels(ReaderState &s, Card &card, int levels);
Card *active_a(ReaderState &s);
// The card that takes ISO 14443-4 blocks (type A after RATS, B after ATTRIB).
Card *active_layer4(ReaderState &s);
void halt(Card &card);

struct AtqbAnswer {
    std::vector<Card *> cards; // answers heard, by slot
    bool collision = false;    // some cards shared a slot
};
// REQB/WUPB: `slots` is the number of slots (1..16), `afi` 0 for all cards.
AtqbAnswer request_b(ReaderState &s, bool wakeup, unsigned slots, uint8_t afi);
// The 11 bytes of a card's ATQB after its first byte: PUPI, app data, protocol info.
std::vector<uint8_t> atqb_bytes(const Card &card);
Card *find_b(ReaderState &s, std::span<const uint8_t> pupi, bool ready_or_active);
// ATTRIB of a ready card: active, layer 4 when its protocol type says so.
void attrib(ReaderState &s, Card &card, uint8_t cid);

} // namespace kox::sim::picc
