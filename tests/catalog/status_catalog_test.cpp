/*
 * Checks the three status lookups, which map a code to its name, description and documentation
 * address, against kStatusRows. Samples and unknown codes pin single results; walks over the table
 * and the device range then check order, name forms and counts. Device rows are also compared with
 * the command catalogue, whose group names must appear in the status names. The address helpers
 * and the null-tolerant text() supply the expected and actual values for these comparisons.
 */
#include "catalog/status_catalog.h"

#include "build_config.h"
#include "kox_catalog.h"
#include "kox_device_status.h"
#include "name_forms.h"
#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using kox::catalog::kStatusRows;

// Must stay ahead of the two page addresses: strings in one file are initialised in the order they
// are written.
const std::string kDocBase = KOX_BUILD_DOC_BASE_URL;
const std::string kLibraryPage = kDocBase + "/api-docs/c/errorcodes_8h.html";
const std::string kDevicePage = kDocBase + "/api-docs/c/group__tesmaro__sdk.html";

// Turns a null result into nullopt, so that it shows up as a failed comparison and is never used
// to build a string.
std::optional<std::string> text(const char *s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

// Group part of the first command of `group` in the command catalogue.
std::string command_group_name(unsigned group) {
    // Tries the 256 codes of the group in rising order and cuts the first name found at its dot:
    // group 0x00 meets Sys.GetBufferSize and gives "Sys". Each name must contain a dot, as strchr
    // supplies the end of the range. A group without commands gives an empty string, which then
    // fails the caller's comparison.
    for (unsigned command = 0; command <= 0xFF; ++command) {
        if (const char *name = kox_map_cmdcode(group << 8 | command))
            return std::string(name, std::strchr(name, '.'));
    }
    return {};
}

// Lines end in "\n"; bold markers come in pairs; an indented line is a list
// item ("  * "); no tabs or carriage returns.
bool uses_only_light_markup(const std::string &text) {
    // Empty text is refused too, so a row without a description has to hold null and not "".
    if (text.empty() || text.find_first_of("\t\r") != std::string::npos) return false;
    std::size_t bold = 0;
    // Moves on by two characters after each hit so that markers do not overlap: "****" counts as
    // two, not three. An odd total means a marker was left open.
    for (std::size_t at = text.find("**"); at != std::string::npos; at = text.find("**", at + 2))
        ++bold;
    if (bold % 2 != 0) return false;
    // An indented line needs exactly two spaces, a star and a space; one space or four before the
    // star fails. The empty piece after a final line break passes.
    for (const std::string &line : catalog_test::split(text, '\n'))
        if (line.starts_with(" ") && !line.starts_with("  * ")) return false;
    return true;
}

struct Known {
    kox_errcode code;
    const char *name;
    // Refers to one of the two page strings above, which outlive the test.
    const std::string &page;
};

// The samples include the border between the pages: 0x00010000, the device group itself, is on the
// library page, while 0x00010001, the status right after it, is on the device page.
TEST(StatusCatalog, KnownCodesGiveNameAndPage) {
    const Known cases[] = {
        {0x00000000, "KOX_OK", kLibraryPage},
        {0x0000FFFF, "KOX_ERRMASK_CODE", kLibraryPage},
        {0x00010000, "KOX_ERRGRP_DEVICE", kLibraryPage},
        {0x00010001, "KOX_Sys_ErrCfgFull", kDevicePage},
        {0x0001007F, "KOX_Sys_ErrInvalidFwCrc", kDevicePage},
        {0x00011001, "KOX_Mif_ErrNoTag", kDevicePage},
        {0x0001F301, "KOX_Dbg_DbgErrBusy", kDevicePage},
        {0x00800020, "KOX_ERR_UNSUPPORTED_COMMAND", kLibraryPage},
        {0x02000023, "KOX_ERR_TIMEOUT", kLibraryPage},
        {0x40000029, "KOX_ERR_AMBIGUOUS_DEVICE", kLibraryPage},
        {0xF0000000, "KOX_ERRGRP_LIBRARY", kLibraryPage},
        {0xFFFF0000, "KOX_ERRMASK_GROUP", kLibraryPage},
    };
    for (const Known &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(kox_map_errcode(c.code)), c.name);
        EXPECT_EQ(text(kox_map_errcode_to_docurl(c.code)), c.page);
    }
}

// A code has to match as a whole. 0x00010010 lies in the known Sys group, yet it must give null
// and not fall back to the row of the group.
TEST(StatusCatalog, UnknownAndBetweenRowCodesGiveNullFromAllThree) {
    const kox_errcode unknown[] = {
        0x00000001,             // between KOX_OK and KOX_ERRMASK_CODE
        0x00010010,             // Sys group, unknown status byte
        0x00010300,             // a group without statuses
        0x000110FF,             // Mif group, unknown status byte
        0x0001FFFF, 0x00020001, // past the device statuses
        0x02000024,             // between library rows
        0x02000123,             // KOX_ERR_TIMEOUT with an extra bit
        0x0F800001, 0xFFFF0001, 0xFFFFFFFF,
    };
    for (kox_errcode code : unknown) {
        SCOPED_TRACE(code);
        EXPECT_EQ(kox_map_errcode(code), nullptr);
        EXPECT_EQ(kox_map_errcode_to_desc(code), nullptr);
        EXPECT_EQ(kox_map_errcode_to_docurl(code), nullptr);
    }
}

// Callers have to expect a null description even for a known code: this row has a name and an
// address but no text. The loop shows that it is the only such row.
TEST(StatusCatalog, OnlyTheCodeMaskHasNoDescription) {
    EXPECT_STREQ(kox_map_errcode(KOX_ERRMASK_CODE), "KOX_ERRMASK_CODE");
    EXPECT_EQ(kox_map_errcode_to_desc(KOX_ERRMASK_CODE), nullptr);
    EXPECT_NE(kox_map_errcode_to_docurl(KOX_ERRMASK_CODE), nullptr);
    for (const auto &row : kStatusRows)
        if (row.code != KOX_ERRMASK_CODE) {
            EXPECT_NE(kox_map_errcode_to_desc(row.code), nullptr);
        }
}

// Compares the full text, so the unusual spellings and double spaces are part of the expected
// value; tidying them here alone makes the test fail.
TEST(StatusCatalog, DescriptionsKeepTheirExactText) {
    const std::pair<kox_errcode, const char *> cases[] = {
        {KOX_OK, "If a function of return type :kox_errcode runs properly, it returns this value."},
        {KOX_ERRGRP_DEVICE,
         "A command failed to execute due to a error on the device side which is not host "
         "communication related (card error, ...) The lower 16bits of the error code will "
         "contains the command group code and the status code (see also #KOX_ERR_STATUS() on how "
         "to construct a specific error code). The exact list of error codes returned by the "
         "device can be found in the  tesmaro_sdk."},
        {KOX_ERR_CMD_TIMEOUT,
         "A KOX command that was send by kox_send_frame() exceeded the specified timeout (see "
         "also kox_send_cmd() / kox_exec_cmd()). **Attentention:** must not be intermixed with "
         "#KOX_ERR_TIMEOUT."},
        {KOX_ERR_CLOSE_IO, "Failed to open the I/O connection"},
        {KOX_ERRMASK_GROUP,
         "KOX_MASK_XXX  KOX_MASK_XXX Defines bitmasks for :kox_errcode. If a errcode is and'ed "
         "with one of the bitmasks the corresponding part of the error can be extracted."},
        {KOX_Sys_ErrCfgNotFound,
         "The meaning of this status code varies depending on the access mode: \n\n  * _Read "
         "access:_ The desired key/value couldn't be found in the configuration. \n  * _Write "
         "access:_ The key/value ID is invalid. The value couldn't be set."},
        {KOX_Lga_ErrNotAssembled, "No LEGIC reader chip is assembled on this hardware. \n\nThis "
                                  "reader device doesn't support LEGIC. Please check the model "
                                  "number."},
        {KOX_Iso14a_ErrCrc, "CRC checksum error."},
        {KOX_Main_ErrInvalidState,
         "Is returned by Tf3UploadStart if an upload process is already running or by "
         "Tf3UploadContinue if an upload process is currently not active."},
    };
    for (const auto &[code, description] : cases) {
        SCOPED_TRACE(kox_map_errcode(code));
        EXPECT_EQ(text(kox_map_errcode_to_desc(code)), description);
    }
}

// Walks every row through the public functions and checks the row rules
// independently of the compile-time checks.
TEST(StatusCatalog, WholeTableIsOrderedAndEveryRowIsFoundWithWellFormedTexts) {
    // The total is the sum of the two counts checked after the loop, 42 and 335, so a new row
    // changes this number and one of those.
    ASSERT_EQ(std::size(kStatusRows), 377u);
    std::size_t library = 0, device = 0;
    for (std::size_t i = 0; i < std::size(kStatusRows); ++i) {
        const auto &row = kStatusRows[i];
        SCOPED_TRACE(row.name);
        if (i > 0) {
            kox_errcode previous = kStatusRows[i - 1].code;
            ASSERT_LT(previous, row.code);
            // Cannot wrap, because the assertion above has already stopped the test if the order
            // is broken. Only the code after the previous row and the one before this row are
            // tried, not the whole gap.
            if (row.code - previous > 1) { // the codes just beside a gap are not found
                EXPECT_EQ(kox_map_errcode(previous + 1), nullptr);
                EXPECT_EQ(kox_map_errcode_to_docurl(row.code - 1), nullptr);
            }
        }
        EXPECT_EQ(kox_map_errcode(row.code), row.name);
        // Both sides are pointers, so a row without a description passes by being null on both.
        EXPECT_EQ(kox_map_errcode_to_desc(row.code), row.description);
        // The upper 16 bits are 1 for device statuses, but the group row 0x00010000 shares them
        // and is counted and named as a library row.
        bool is_device = (row.code >> 16) == 1 && row.code != KOX_ERRGRP_DEVICE;
        if (is_device) {
            ++device;
            auto parts = catalog_test::split(row.name, '_');
            // Stops here on a wrong count, since parts[1] and parts[2] are read below.
            ASSERT_EQ(parts.size(), 3u);
            EXPECT_EQ(parts[0], "KOX");
            // Bits 8 to 15 hold the group: 0x00011001 gives 0x10, whose commands must be named Mif
            // for KOX_Mif_ErrNoTag to pass.
            EXPECT_EQ(parts[1], command_group_name((row.code >> 8) & 0xFF));
            EXPECT_TRUE(catalog_test::is_word(parts[2]));
            EXPECT_EQ(text(kox_map_errcode_to_docurl(row.code)), kDevicePage);
        } else {
            ++library;
            EXPECT_TRUE(catalog_test::is_library_name(row.name));
            EXPECT_EQ(text(kox_map_errcode_to_docurl(row.code)), kLibraryPage);
        }
        // Building a std::string from the one null description would be undefined.
        if (row.description) {
            EXPECT_TRUE(uses_only_light_markup(row.description));
        }
    }
    EXPECT_EQ(library, 42u);
    EXPECT_EQ(device, 335u);
}

// Every value of the device range is looked up: exactly the table's rows are
// found, so nothing between rows leaks through.
TEST(StatusCatalog, DeviceRangeHoldsExactlyTheDeviceRows) {
    // Tries all 65536 codes of the range. The table walk checks that rows are found; this count
    // shows that nothing else is.
    std::size_t found = 0;
    for (kox_errcode code = 0x00010000; code <= 0x0001FFFF; ++code)
        if (kox_map_errcode(code)) ++found;
    EXPECT_EQ(found, 335u + 1u); // the device statuses and KOX_ERRGRP_DEVICE
}

TEST(StatusCatalog, NamedConstantsCompareWithReportedStatuses) {
    EXPECT_EQ(KOX_Sys_ErrCfgFull, 0x00010001u);
    // The command code 0x1001 supplies group 0x10 and the second argument the status 0x01, which
    // makes 0x00011001.
    EXPECT_EQ(KOX_ERR_STATUS(0x1001, 0x01), KOX_Mif_ErrNoTag);
    EXPECT_EQ(KOX_ERR_STATUS(0xF010, 0x10), KOX_Main_ErrInvalidState);
    EXPECT_STREQ(kox_map_errcode(KOX_ERR_STATUS(0x2100, 0x01)), "KOX_Iso15_ErrNoTag");
}

// The counter is created before the first lookup, so that one is covered as well. The last check
// compares pointers: asking again must return the same string, not an equal copy.
TEST(StatusCatalog, LookupsAllocateNothingAndHandOutTheSameConstants) {
    kox_test::AllocationCounter allocations;
    const char *first = kox_map_errcode_to_docurl(KOX_ERR_TIMEOUT);
    for (const auto &row : kStatusRows) {
        (void)kox_map_errcode(row.code);
        (void)kox_map_errcode_to_desc(row.code);
        (void)kox_map_errcode_to_docurl(row.code);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(kox_map_errcode_to_docurl(KOX_ERR_TIMEOUT), first);
}

} // namespace
