// The layout table that koxctl shows agrees with the simulator's handlers:
// every command of the groups it covers is in both, under the same name.
#include "kox_command_layouts.h"
#include "model/reader.h"
#include "model/secure_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using kox::sim::Reader;

// Groups the table covers: Sys, VHL, AR, Sec.
bool covered(uint16_t code) {
    // The high byte of a command code is its group: 0x0501 >> 8 gives 0x05, which is covered.
    unsigned group = code >> 8;
    return group == 0x00 || group == 0x01 || group == 0x05 || group == 0x07;
}

TEST(CommandLayouts, TableAndSimulatorHandlersAgree) {
    Reader reader;
    // These handlers are added to the reader separately, so this must come before its rows are
    // read.
    kox::sim::install_secure_commands(reader, {});
    std::set<uint16_t> in_simulator;
    for (const auto &[code, row] : reader.handlers().rows()) {
        if (!covered(code)) continue;
        in_simulator.insert(code);
        const kox_command_layout *layout = nullptr;
        for (size_t i = 0; i < kox_command_layout_count; ++i)
            if (kox_command_layouts[i].code == code) layout = &kox_command_layouts[i];
        // Fatal, because the next line dereferences layout.
        ASSERT_NE(layout, nullptr) << row.name << " has no layout row";
        EXPECT_EQ(row.name, layout->name);
    }
    // The table is not filtered by group, so a row outside the covered groups fails here even if
    // the simulator handles it.
    for (size_t i = 0; i < kox_command_layout_count; ++i)
        EXPECT_TRUE(in_simulator.count(kox_command_layouts[i].code))
            << kox_command_layouts[i].name << " is not answered by the simulator";
}

// Digits and capitals are refused as well as empty text.
bool is_identifier(const std::string &text) {
    return !text.empty() &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
}

// "name:type" with type u8, u16, u32, bytes[N], bytes[field] or bytes[]; a
// group opens with '(' and closes with ")*" or ")*field".
bool is_field(std::string word) {
    if (!word.empty() && word.front() == '(') word.erase(0, 1);
    // In "len:u8)*count" the mark is found at 6; "count" is checked and the word is cut back to
    // "len:u8". A bare ")*" needs no name.
    size_t close = word.find(")*");
    if (close != std::string::npos) {
        std::string count = word.substr(close + 2);
        if (!count.empty() && !is_identifier(count)) return false;
        word.erase(close);
    }
    size_t colon = word.find(':');
    if (colon == std::string::npos || !is_identifier(word.substr(0, colon))) return false;
    std::string type = word.substr(colon + 1);
    if (type == "u8" || type == "u16" || type == "u32") return true;
    // An empty type fails the prefix test first, so back() is not reached on an empty string.
    if (type.rfind("bytes[", 0) != 0 || type.back() != ']') return false;
    // Drops the six characters of "bytes[" and the closing bracket: "bytes[16]" has 9 characters,
    // so 2 are taken, "16".
    std::string size = type.substr(6, type.size() - 7);
    return size.empty() || is_identifier(size) ||
           size.find_first_not_of("0123456789") == std::string::npos;
}

TEST(CommandLayouts, RowsAreSortedAndEveryFieldIsWellFormed) {
    for (size_t i = 0; i < kox_command_layout_count; ++i) {
        const kox_command_layout &row = kox_command_layouts[i];
        SCOPED_TRACE(row.name);
        if (i > 0) {
            // Strictly less, so a duplicate code fails as well as a wrong order.
            EXPECT_LT(kox_command_layouts[i - 1].code, row.code);
        }
        EXPECT_NE(row.note, nullptr);
        for (const char *layout : {row.params, row.answer}) {
            // An empty layout yields no words and passes, as for a command without parameters.
            std::istringstream words(layout);
            std::string word;
            while (words >> word) EXPECT_TRUE(is_field(word)) << word;
        }
    }
    // Counterexamples, since a checker that accepted everything would pass the loop above: one has
    // an unknown type, the other a capital letter.
    EXPECT_FALSE(is_field("key:u24"));
    EXPECT_FALSE(is_field("Key:u8"));
}

} // namespace
