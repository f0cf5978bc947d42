/*
 * Checks the command lookups, code to name and code to documentation address, against
 * kCommandRows. Hand-written samples and unknown codes pin single results, then walks over the
 * table and over the code range check order, naming and completeness. Expected addresses are
 * rebuilt here from each name, and a last test checks that lookups allocate nothing.
 */
#include "catalog/command_catalog.h"

#include "build_config.h"
#include "kox_catalog.h"
#include "name_forms.h"
#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using kox::catalog::kCommandRows;

const std::string kDocBase = KOX_BUILD_DOC_BASE_URL;

// Lets a lookup result be compared by content: a null becomes nullopt and fails as a plain
// mismatch, where building a std::string from it would be undefined.
std::optional<std::string> text(const char *s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, hence the cast.
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(CommandCatalog, KnownCodesGiveNameAndLowerCaseAddress) {
    const struct {
        unsigned code;
        const char *name;
        const char *page;
    } cases[] = {
        {0x0000, "Sys.GetBufferSize", "/refman/cmds/sys/getbuffersize.html"},
        {0x0004, "Sys.GetInfo", "/refman/cmds/sys/getinfo.html"},
        {0x0706, "Sec.Tunnel", "/refman/cmds/sec/tunnel.html"},
        {0x1305, "Iso14a.RequestATS", "/refman/cmds/iso14a/requestats.html"},
        {0xE091, "DHWCtrlLegacy.Rc5180EepromWrite",
         "/refman/cmds/dhwctrllegacy/rc5180eepromwrite.html"},
        {0xE1F0, "DHWCtrl.ListPeripherals", "/refman/cmds/dhwctrl/listperipherals.html"},
        {0xF301, "Dbg.RunCmd", "/refman/cmds/dbg/runcmd.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(kox_map_cmdcode(c.code)), c.name);
        EXPECT_EQ(text(kox_map_cmdcode_to_docurl(c.code)), kDocBase + c.page);
    }
}

// Codes above 16 bits must not be cut down: 0x00010004 would otherwise be found as 0x0004.
TEST(CommandCatalog, UnknownCodesGiveNull) {
    const unsigned unknown[] = {
        0x0002,     // a gap in the Sys group
        0x0080,     // past the last Sys command
        0x0300,     // a group without commands
        0x1B09,     // a gap in the Desfire group
        0xF302,     // past the last row
        0xFFFF,     //
        0x00010004, // Sys.GetInfo with bits above 16
        0x80000000, 0xFFFFFFFF,
    };
    for (unsigned code : unknown) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kox_map_cmdcode(code), nullptr);
        EXPECT_EQ(kox_map_cmdcode_to_docurl(code), nullptr);
    }
}

// Walks every row through the public functions and checks names and
// addresses independently of the compile-time checks.
TEST(CommandCatalog, WholeTableIsOrderedAndEveryAddressFollowsTheName) {
    // Adding or removing a row means changing this count and the one in
    // SixteenBitRangeHoldsExactlyTheRows.
    ASSERT_EQ(std::size(kCommandRows), 405u);
    for (std::size_t i = 0; i < std::size(kCommandRows); ++i) {
        const auto &row = kCommandRows[i];
        SCOPED_TRACE(row.name);
        if (i > 0) {
            unsigned previous = kCommandRows[i - 1].code;
            ASSERT_LT(previous, row.code);
            // The strict order asserted above keeps this subtraction from wrapping. Rows at 0x10
            // and 0x13 would have 0x11 tried for a name and 0x12 for an address.
            if (row.code - previous > 1) { // the codes just beside a gap are not found
                EXPECT_EQ(kox_map_cmdcode(previous + 1), nullptr);
                EXPECT_EQ(kox_map_cmdcode_to_docurl(row.code - 1), nullptr);
            }
        }
        EXPECT_LE(row.code, 0xFFFFu);
        // Compares pointers, not text: the lookup must hand out the row's own string.
        EXPECT_EQ(kox_map_cmdcode(row.code), row.name);
        auto parts = catalog_test::split(row.name, '.');
        // Fatal, since parts[1] is read next.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_TRUE(catalog_test::is_word(parts[0]) && catalog_test::is_word(parts[1]));
        std::string page = "/refman/cmds/" + lower(parts[0]) + "/" + lower(parts[1]) + ".html";
        EXPECT_EQ(text(kox_map_cmdcode_to_docurl(row.code)), kDocBase + page);
    }
}

// Keeps a map in each direction. emplace leaves an existing entry alone and returns it, so the
// first row of a group sets the pairing and later rows are compared with it.
TEST(CommandCatalog, EachGroupByteHasOneGroupName) {
    std::map<unsigned, std::string> group_of_byte;
    std::map<std::string, unsigned> byte_of_group;
    for (const auto &row : kCommandRows) {
        std::string name = row.name;
        std::string group = name.substr(0, name.find('.'));
        auto [at, fresh] = group_of_byte.emplace(row.code >> 8, group);
        EXPECT_EQ(at->second, group) << row.name;
        auto [back, fresh_name] = byte_of_group.emplace(group, row.code >> 8);
        EXPECT_EQ(back->second, row.code >> 8) << row.name;
    }
    EXPECT_EQ(group_of_byte.size(), 39u);
}

TEST(CommandCatalog, SixteenBitRangeHoldsExactlyTheRows) {
    std::size_t found = 0;
    // Runs past 0xFFFF on purpose: a lookup that dropped the higher bits would find each row twice
    // and count 810.
    for (unsigned code = 0; code <= 0x1FFFF; ++code)
        if (kox_map_cmdcode(code)) ++found;
    EXPECT_EQ(found, 405u);
}

TEST(CommandCatalog, LookupsAllocateNothingAndHandOutTheSameConstants) {
    kox_test::AllocationCounter allocations;
    // Taken after the counter starts, so that even the first lookup is covered.
    const char *first = kox_map_cmdcode_to_docurl(0x0004);
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        (void)kox_map_cmdcode(code);
        (void)kox_map_cmdcode_to_docurl(code);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(kox_map_cmdcode_to_docurl(0x0004), first);
}

} // namespace
