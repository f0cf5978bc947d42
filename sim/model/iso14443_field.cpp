/*
 * Carries out the ISO 14443-3 steps by changing the Session of the cards listed in the reader's
 * field. A request picks the cards that answer and ready() restarts their sessions; resolve_a or
 * find_b then finds one of them, and select_levels or attrib makes it active. Activation drops the
 * previously active card of the same type only, so one type A and one type B card can be active
 * together.
 */
#include "model/iso14443_field.h"

#include <algorithm>

namespace kox::sim::picc {
namespace {

// Bits count from the lowest bit of byte 0: 12 bits compare byte 0 and the low half of byte 1.
// Zero bits match every card, and 40 bits never match a 4-byte UID.
bool bits_match(std::span<const uint8_t> have, std::span<const uint8_t> known, size_t bits) {
    if (bits > have.size() * 8 || bits > known.size() * 8) return false;
    for (size_t i = 0; i < bits; ++i)
        if (((have[i / 8] ^ known[i / 8]) >> (i % 8)) & 1) return false;
    return true;
}

std::vector<Card *> cards_of(ReaderState &s, bool type_b) {
    std::vector<Card *> out;
    for (const auto &id : s.field) {
        Card *c = s.card(id);
        if (c && c->iso14443 && c->iso14443->type_b() == type_b) out.push_back(c);
    }
    return out;
}

// The halt must be read before the session is cleared. It survives in halted_before, so a card
// woken from Halt and later dropped returns to Halt, where a plain REQA or REQB does not reach it.
void ready(Iso14443Card &iso) {
    bool halted = iso.session.state == PiccState::Halt || iso.session.halted_before;
    iso.session = {};
    iso.session.state = PiccState::Ready;
    iso.session.halted_before = halted;
    if (iso.app) iso.app->reset();
}

// Another card became active: this one saw a frame not meant for it.
void drop_back(Iso14443Card &iso) {
    bool halted = iso.session.halted_before;
    iso.session = {};
    iso.session.state = halted ? PiccState::Halt : PiccState::Idle;
    iso.session.halted_before = halted;
    if (iso.app) iso.app->reset();
}

} // namespace

std::vector<Card *> cards_a(ReaderState &s) {
    return cards_of(s, false);
}

std::vector<Card *> cards_b(ReaderState &s) {
    return cards_of(s, true);
}

std::optional<std::array<uint8_t, 2>> request_a(ReaderState &s, bool wakeup) {
    std::optional<std::array<uint8_t, 2>> atqa;
    for (Card *c : cards_a(s)) {
        auto &iso = *c->iso14443;
        // Only a wake-up reaches halted cards; ready and active ones are restarted by either
        // request.
        if (!wakeup && iso.session.state == PiccState::Halt) continue;
        ready(iso);
        if (!atqa) atqa = std::array<uint8_t, 2>{};
        (*atqa)[0] |= iso.atqa[0];
        (*atqa)[1] |= iso.atqa[1];
    }
    return atqa;
}

int cascade_levels(const std::vector<uint8_t> &uid) {
    return uid.size() <= 4 ? 1 : uid.size() <= 7 ? 2 : 3;
}

// A 7-byte UID u0..u6 gives 88 u0 u1 u2 at level 1 and, starting from index 3, u3 u4 u5 u6 at
// level 2.
std::array<uint8_t, 4> cascade_bytes(const std::vector<uint8_t> &uid, int level) {
    std::array<uint8_t, 4> out{};
    bool last = level == cascade_levels(uid);
    size_t from = size_t(level - 1) * 3;
    if (last) {
        for (size_t i = 0; i < 4 && from + i < uid.size(); ++i) out[i] = uid[from + i];
    } else {
        out[0] = 0x88;
        for (size_t i = 0; i < 3 && from + i < uid.size(); ++i) out[i + 1] = uid[from + i];
    }
    return out;
}

uint8_t cascade_sak(const Card &card, int level) {
    return level < cascade_levels(card.snr) ? 0x04 : card.iso14443->sak;
}

Card *resolve_a(ReaderState &s, int level, std::span<const uint8_t> known, size_t bits) {
    Card *best = nullptr;
    std::vector<uint8_t> best_bytes;
    for (Card *c : cards_a(s)) {
        auto &session = c->iso14443->session;
        if (session.state != PiccState::Ready) continue;
        std::vector<uint8_t> bytes = c->snr;
        if (level > 0) {
            // Level 2 needs cascade_done to be 1, so a card joins in only after its own level 1
            // select.
            if (level > cascade_levels(c->snr) || session.cascade_done != level - 1) continue;
            auto cb = cascade_bytes(c->snr, level);
            bytes.assign(cb.begin(), cb.end());
        }
        if (!bits_match(bytes, known, bits)) continue;
        // Strictly smaller bytes replace the best match, so of two cards with equal bytes, such as
        // a shared level 1 prefix, the one that arrived first stays.
        if (!best || bytes < best_bytes) best = c, best_bytes = bytes;
    }
    return best;
}

void select_levels(ReaderState &s, Card &card, int levels) {
    auto &session = card.iso14443->session;
    session.cascade_done = levels;
    // A partly selected card stays Ready and the active card is left alone; only the last level
    // changes who is active.
    if (levels < cascade_levels(card.snr)) return;
    for (Card *other : cards_a(s))
        if (other != &card && other->iso14443->session.state == PiccState::Active)
            drop_back(*other->iso14443);
    session.state = PiccState::Active;
}

Card *active_a(ReaderState &s) {
    for (Card *c : cards_a(s))
        if (c->iso14443->session.state == PiccState::Active) return c;
    return nullptr;
}

// Type A is searched first, so it wins when cards of both types have layer 4 active.
Card *active_layer4(ReaderState &s) {
    for (Card *c : cards_a(s))
        if (c->iso14443->session.state == PiccState::Active && c->iso14443->session.layer4)
            return c;
    for (Card *c : cards_b(s))
        if (c->iso14443->session.state == PiccState::Active && c->iso14443->session.layer4)
            return c;
    return nullptr;
}

// Clearing the session also drops layer 4 and the authenticated sector, so a woken card has to go
// through both again.
void halt(Card &card) {
    auto &iso = *card.iso14443;
    iso.session = {};
    iso.session.state = PiccState::Halt;
    if (iso.app) iso.app->reset();
}

AtqbAnswer request_b(ReaderState &s, bool wakeup, unsigned slots, uint8_t afi) {
    std::vector<std::vector<Card *>> by_slot(slots);
    for (Card *c : cards_b(s)) {
        auto &iso = *c->iso14443;
        if (!wakeup && iso.session.state == PiccState::Halt) continue;
        bool family_only = (afi & 0x0F) == 0;
        // A low half of 0 asks for a whole family: 0x20 reaches cards with AFI 0x20 to 0x2F, while
        // 0x21 reaches only 0x21.
        if (afi && iso.afi != afi && !(family_only && (iso.afi & 0xF0) == afi)) continue;
        // Without a fixed slot the last PUPI byte decides: 0x2B is 43, which is slot 11 of 16 or
        // slot 3 of 4. A fixed slot wraps the same way.
        unsigned slot = iso.slot ? *iso.slot : c->snr.back();
        by_slot[slot % slots].push_back(c);
    }
    AtqbAnswer answer;
    for (auto &cards : by_slot) {
        if (cards.size() > 1) answer.collision = true;
        // Colliding cards keep the state they had, as ready() runs only for a card alone in its
        // slot.
        if (cards.size() != 1) continue;
        ready(*cards[0]->iso14443);
        answer.cards.push_back(cards[0]);
    }
    return answer;
}

std::vector<uint8_t> atqb_bytes(const Card &card) {
    const auto &iso = *card.iso14443;
    std::vector<uint8_t> out(card.snr.begin(),
                             card.snr.begin() + long(std::min<size_t>(4, card.snr.size())));
    // Pads a short serial number with zeros, so the result keeps its 11 bytes (4 + 4 + 3).
    out.resize(4);
    out.insert(out.end(), iso.app_data.begin(), iso.app_data.end());
    out.insert(out.end(), iso.protocol_info.begin(), iso.protocol_info.end());
    return out;
}

// The comparison includes the length, so a `pupi` that is not 4 bytes long matches no card. With
// `ready_or_active` false, idle and halted cards are found too.
Card *find_b(ReaderState &s, std::span<const uint8_t> pupi, bool ready_or_active) {
    for (Card *c : cards_b(s)) {
        auto state = c->iso14443->session.state;
        bool awake = state == PiccState::Ready || state == PiccState::Active;
        bool same = c->snr.size() >= 4 && std::ranges::equal(pupi, std::span(c->snr).first(4));
        if (same && (!ready_or_active || awake)) return c;
    }
    return nullptr;
}

void attrib(ReaderState &s, Card &card, uint8_t cid) {
    for (Card *other : cards_b(s))
        if (other != &card && other->iso14443->session.state == PiccState::Active)
            drop_back(*other->iso14443);
    auto &session = card.iso14443->session;
    session.state = PiccState::Active;
    // Without this protocol bit the card becomes active, but active_layer4 passes it over and it
    // takes no APDUs.
    session.layer4 = (card.iso14443->protocol_info[1] & 0x01) != 0;
    session.cid = cid;
}

} // namespace kox::sim::picc
