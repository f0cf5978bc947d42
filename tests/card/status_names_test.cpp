// libkox_card's own statuses: each is found under its own name with a text,
// and nothing else is (the look-up bisects a table sorted by code).
#include "kox_card.h"
#include "kox_errcode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Named {
    kox_errcode code;
    const char *name;
};

// The # operator takes the argument as spelled, without expanding it, so the expected name is the
// constant's own identifier even if that constant is a macro.
#define KOX_NAMED(code)                                                                            \
    Named {                                                                                        \
        code, #code                                                                                \
    }

// A status added to the library is covered by these tests only once it also has a row here.
const Named kCardStatuses[] = {
    KOX_NAMED(KOX_CARD_ERR_NDEF_FORMAT), KOX_NAMED(KOX_CARD_ERR_NO_NDEF),
    KOX_NAMED(KOX_CARD_ERR_NO_CARD),     KOX_NAMED(KOX_CARD_ERR_NOT_SUPPORTED),
    KOX_NAMED(KOX_CARD_ERR_AUTH),        KOX_NAMED(KOX_CARD_ERR_READ_ONLY),
    KOX_NAMED(KOX_CARD_ERR_CAPACITY),    KOX_NAMED(KOX_CARD_ERR_CARD_ANSWER),
};

TEST(CardStatusNames, EachOwnStatusHasItsNameAndAText) {
    for (const Named &s : kCardStatuses) {
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(kox_card_status_name(s.code), s.name);
        const char *text = kox_card_status_text(s.code);
        // This must be an ASSERT: the next line builds a std::string from the pointer, which is
        // undefined for null.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::string(text).size(), 10u);
    }
}

TEST(CardStatusNames, OtherCodesHaveNone) {
    // The casts give the two named constants the type of the unsigned literals, since a braced
    // list in a range-for needs a single element type. 0xFFFFFFFF is the largest 32-bit value, so
    // the search also has to end properly past the top of its table.
    for (kox_errcode code : {kox_errcode(KOX_OK), kox_errcode(KOX_ERR_TIMEOUT), 0x02000100u,
                             0x04000100u, 0x04000109u, 0x00000103u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kox_card_status_name(code), nullptr);
        EXPECT_EQ(kox_card_status_text(code), nullptr);
    }
}

} // namespace
