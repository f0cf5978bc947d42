/*
 * Finds a card's kind by asking each entry of the shared ordered list, or by name among those that
 * can make cards, and uses the first lookup to power cards off.
 */
#include "model/card_kind.h"

namespace kox::sim {

const CardKind &card_kind_of(const Card &card) {
    for (const CardKind *kind : card_kinds())
        if (kind->is(card)) return *kind;
    return *card_kinds().back(); // the plain card takes every card
}

const CardKind *card_kind_named(std::string_view name) {
    for (const CardKind *kind : card_kinds())
        if (kind->make && name == kind->name) return kind;
    return nullptr;
}

void power_off(Card &card) {
    const CardKind &kind = card_kind_of(card);
    if (kind.power_off) kind.power_off(card);
}

} // namespace kox::sim
