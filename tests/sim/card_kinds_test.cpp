// The list of card kinds: every kind fills the slots that have no default,
// names are unique, and a card made by a kind is seen as that kind (a kind
// listed behind a less specific one would never be reached).
#include "model/card_kind.h"
#include "model/state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace kox::sim;

TEST(CardKinds, EveryKindIsCompleteAndReachable) {
    std::set<std::string> names;
    for (const CardKind *kind : card_kinds()) {
        SCOPED_TRACE(kind->name);
        EXPECT_TRUE(kind->is && kind->vhl_type && kind->atr);
        EXPECT_TRUE(names.insert(kind->name).second) << "name used twice";
        if (!kind->make) continue;
        Card card;
        bool made = false;
        for (size_t size : {4, 7, 8, 10}) { // the first serial number size the kind takes
            card = Card{};
            card.snr.assign(size, 0x04);
            if ((made = kind->make(card))) break;
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(&card_kind_of(card), kind);
        EXPECT_EQ(card_kind_named(kind->name), kind);
    }
    EXPECT_EQ(&card_kind_of(Card{}), card_kinds().back()) << "the last kind takes any card";
}

} // namespace
