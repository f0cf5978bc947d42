// The command table (kox_lib/catalog/command_table.h) and the simulator's
// handlers agree: every command the simulator answers has its layouts in the
// table (its name comes from there by construction), every described command
// is answered by the simulator, every layout is well formed, and the
// parameters the simulator accepts and the answers it gives have the shapes
// the layouts say.
#include "command_table.h"
#include "model/iso14443_card.h"
#include "model/reader.h"
#include "model/secure_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace kox::sim;
using Bytes = std::vector<uint8_t>;

// ---- layouts ----------------------------------------------------------------

struct Field {
    std::string name;
    std::string type; // u8, u16, u32, bytes
    std::string size; // bytes: a number, a field name, or empty for the rest
    // Set by a trailing '?' on the word. matches() tries such a field both ways, so a layout can
    // describe a short and a long form of the same block.
    bool optional = false;
    std::vector<Field> group; // a repeated group: its fields
    std::string count;        // of a group: the field that counts it, empty for "to the end"
};

// Lower-case letters, digits and underscore, with no digit in front. The last rule is what lets
// the size of a bytes field be told apart later by its first character alone: a digit means a
// number, anything else a field name.
bool is_identifier(const std::string &text) {
    return !text.empty() &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos &&
           !std::isdigit(static_cast<unsigned char>(text[0]));
}

// One "name:type[?]" word; false when malformed.
bool parse_field(std::string word, Field &f) {
    // The mark has to go before the type is compared: "bits:u16?" becomes an optional field parsed
    // from "bits:u16".
    if (!word.empty() && word.back() == '?') {
        f.optional = true;
        word.pop_back();
    }
    size_t colon = word.find(':');
    if (colon == std::string::npos || !is_identifier(word.substr(0, colon))) return false;
    f.name = word.substr(0, colon);
    std::string type = word.substr(colon + 1);
    if (type == "u8" || type == "u16" || type == "u32") {
        f.type = type;
        return true;
    }
    // An unknown type such as "u24" ends here. An empty type fails the prefix test first, so
    // back() is not reached on an empty string.
    if (type.rfind("bytes[", 0) != 0 || type.back() != ']') return false;
    f.type = "bytes";
    // The 7 characters dropped are "bytes[" and the closing bracket: "bytes[length]" has 13
    // characters and leaves the 6 of "length", while "bytes[]" leaves an empty size, meaning the
    // rest of the block.
    f.size = type.substr(6, type.size() - 7);
    return f.size.empty() || is_identifier(f.size) ||
           f.size.find_first_not_of("0123456789") == std::string::npos;
}

// A whole layout; false when a word is malformed or a group does not close.
bool parse_layout(const std::string &layout, std::vector<Field> &out) {
    std::istringstream words(layout);
    std::string word;
    // Where the next field goes: the caller's list, or the field list of the open group. Fields
    // are appended and `out` is not cleared first.
    std::vector<Field> *into = &out;
    Field group;
    bool in_group = false;
    while (words >> word) {
        bool opens = !word.empty() && word.front() == '(';
        if (opens) {
            // Groups do not nest; a second opening bracket before the first group closes makes the
            // layout malformed.
            if (in_group) return false;
            in_group = true;
            group = Field{};
            into = &group.group;
            word.erase(0, 1);
        }
        // Searched after the opening bracket is gone, so one word can open and close a group:
        // "(key:u16)*count" is by now "key:u16)*count", which splits into the field "key:u16" and
        // the count "count".
        size_t close = word.find(")*");
        std::string count;
        if (close != std::string::npos) {
            if (!in_group) return false;
            count = word.substr(close + 2);
            if (!count.empty() && !is_identifier(count)) return false;
            word.erase(close);
        }
        Field f;
        if (!parse_field(word, f)) return false;
        into->push_back(f);
        // The group is copied into `out`, so this must wait until its last field has been pushed
        // above. From here on, fields go to the outer list again.
        if (close != std::string::npos) {
            group.name = "group";
            group.type = "group";
            group.count = count;
            out.push_back(group);
            into = &out;
            in_group = false;
        }
    }
    // A group still open at the end, as in "(a:u8", is malformed.
    return !in_group;
}

// Bytes taken by an integer type. The 0 for any other type doubles as the test for "not an
// integer" in the matchers.
size_t int_size(const std::string &type) {
    return type == "u8" ? 1 : type == "u16" ? 2 : type == "u32" ? 4 : 0;
}

using Values = std::map<std::string, uint32_t>;

// Whether `fields` from index i take exactly bytes [at, end) of `b`, trying
// each optional field present and absent; on success `found` gets the
// numbers read (a later layout may count with them).
bool matches(const std::vector<Field> &fields, size_t i, std::span<const uint8_t> b, size_t at,
             Values values, Values *found = nullptr);

// Takes `times` repetitions of the group from `at` and moves `at` past them; zero repetitions
// match and take nothing. After a false return `at` may stand part of the way in, so the caller
// must give up that attempt.
bool match_group(const Field &g, std::span<const uint8_t> b, size_t &at,
                 const Values &values, size_t times) {
    for (size_t n = 0; n < times; ++n) {
        // A group's fields are fixed or counted by fields of the group itself.
        size_t start = at, size = 0;
        // A fresh copy for each repetition: a field can be sized by numbers read before the group
        // or earlier in the same repetition, but nothing read here carries over to the next
        // repetition or to the fields after the group.
        Values inner = values;
        for (const Field &f : g.group) {
            size_t k = int_size(f.type);
            if (k) {
                if (at + size + k > b.size()) return false;
                uint32_t v = 0;
                // Integers are big-endian: the bytes 0x01 0x02 give 0x0102.
                for (size_t j = 0; j < k; ++j) v = v << 8 | b[at + size + j];
                inner[f.name] = v;
                size += k;
                continue;
            }
            size_t len = f.size.empty()                  ? b.size() - at - size
                         : std::isdigit(f.size[0]) != 0 ? std::stoul(f.size)
                                                        : inner[f.size];
            size += len;
        }
        at = start + size;
        // The length of a bytes field is only added up in the loop; this is where a repetition
        // that runs past the end of the block is refused.
        if (at > b.size()) return false;
    }
    return true;
}

// Works by recursion, one field per call. `values` is passed by copy, so a number read while
// trying one reading of an optional field is gone when the other reading is tried.
bool matches(const std::vector<Field> &fields, size_t i, std::span<const uint8_t> b, size_t at,
             Values values, Values *found) {
    if (i == fields.size()) {
        // Leftover bytes are a mismatch, just like missing ones: the layout has to account for the
        // whole block.
        if (at != b.size()) return false;
        // Written only when everything matched. It holds the numbers of the plain integer fields
        // along with those given by the caller, but not numbers read inside groups.
        if (found) *found = values;
        return true;
    }
    const Field &f = fields[i];
    // The reading without the field is tried first and wins if both fit. For "length:u16 bits:u16?
    // data:bytes[length]" and the bytes 0 1 0 8 AA, leaving out bits puts the end of data at
    // offset 3 of 5, which fails; with bits = 8, data is AA and the block is used up.
    if (f.optional && matches(fields, i + 1, b, at, values, found)) return true;
    if (f.type == "group") {
        if (f.count.empty()) { // to the end of the block
            // No bytes left means zero repetitions, which is a match. A repetition cut short by
            // the end of the block fails the layout.
            while (at < b.size())
                if (!match_group(f, b, at, values, 1)) return false;
            return matches(fields, i + 1, b, at, values, found);
        }
        // The count is a number read earlier in this layout or, for an answer, one taken from the
        // request. With count = 2 and a u16 inside, the group takes 4 bytes.
        if (!match_group(f, b, at, values, values[f.count])) return false;
        return matches(fields, i + 1, b, at, values, found);
    }
    if (size_t k = int_size(f.type)) {
        if (at + k > b.size()) return false;
        uint32_t v = 0;
        for (size_t j = 0; j < k; ++j) v = v << 8 | b[at + j];
        // Kept under the field's name, because later fields may use it as their size or count.
        values[f.name] = v;
        return matches(fields, i + 1, b, at + k, values, found);
    }
    size_t len = f.size.empty()                  ? b.size() - at
                 : std::isdigit(f.size[0]) != 0 ? std::stoul(f.size)
                                                : values[f.size];
    if (at + len > b.size()) return false;
    return matches(fields, i + 1, b, at + len, values, found);
}

// `given`: numbers of the request, which an answer's layout may count with.
bool has_shape(const char *layout, std::span<const uint8_t> bytes, const Values &given = {},
               Values *found = nullptr) {
    std::vector<Field> fields;
    // A malformed layout gives false just like bytes that do not fit; EveryLayoutIsWellFormed
    // tells the two cases apart.
    return parse_layout(layout, fields) && matches(fields, 0, bytes, 0, given, found);
}

// ---- the table against the simulator ------------------------------------------

Reader full_reader() {
    // The secure commands are installed too, so the comparison with the table and the session
    // below both work on the same set of handlers.
    Reader reader;
    SecureKeys keys;
    keys[1] = std::array<uint8_t, 16>{};
    install_secure_commands(reader, keys);
    return reader;
}

// A row without params counts as not described: the simulator need not answer it and the session
// need not try it.
std::vector<const kox_command_row *> described_rows() {
    std::vector<const kox_command_row *> rows;
    for (auto table : {kox::commands::kCatalogue, kox::commands::kBeyondCatalogue})
        for (const kox_command_row &row : table)
            if (row.params) rows.push_back(&row);
    return rows;
}

// Checks both directions: first from the simulator's handlers to the table, including equal names,
// then from the described rows back to the handlers. A command added on one side only fails here.
TEST(CommandLayouts, EveryCommandOfTheSimulatorIsDescribedAndEveryDescribedOneAnswered) {
    Reader reader = full_reader();
    for (const auto &[code, row] : reader.handlers().rows()) {
        const kox_command_row *row_for = kox::commands::find(code);
        ASSERT_NE(row_for, nullptr) << row.name << " has no row in the command table";
        EXPECT_EQ(row.name, row_for->name);
        EXPECT_NE(row_for->params, nullptr) << row.name << " has no layouts";
    }
    for (const kox_command_row *row_for : described_rows())
        EXPECT_NE(reader.handlers().find(row_for->code), nullptr)
            << row_for->name << " is described but the simulator does not answer it";
}

TEST(CommandLayouts, EveryLayoutIsWellFormed) {
    for (const kox_command_row *row_for : described_rows()) {
        // Collects the fields of both layouts one after the other; only the return values matter
        // here.
        std::vector<Field> fields;
        EXPECT_TRUE(parse_layout(row_for->params, fields)) << row_for->name << ": " << row_for->params;
        EXPECT_TRUE(parse_layout(row_for->answer, fields)) << row_for->name << ": " << row_for->answer;
    }
    // The parser and matcher are checked on small examples as well, since the table tests would
    // prove nothing if they accepted everything. These three fail for an unknown type, an
    // upper-case name and a group that never closes.
    std::vector<Field> fields;
    EXPECT_FALSE(parse_layout("key:u24", fields));
    EXPECT_FALSE(parse_layout("Key:u8", fields));
    EXPECT_FALSE(parse_layout("(a:u8", fields));
    EXPECT_TRUE(has_shape("count:u8 (key:u16)*count", Bytes{2, 0, 1, 0, 2}));
    // The count promises two keys, but the bytes end after the first.
    EXPECT_FALSE(has_shape("count:u8 (key:u16)*count", Bytes{2, 0, 1}));
    EXPECT_TRUE(has_shape("length:u16 bits:u16? data:bytes[length]", Bytes{0, 1, 0xAA}));
    EXPECT_TRUE(has_shape("length:u16 bits:u16? data:bytes[length]", Bytes{0, 1, 0, 8, 0xAA}));
    // length is 3 and only two bytes follow.
    EXPECT_FALSE(has_shape("length:u8 value:bytes[length]", Bytes{3, 1, 2}));
}

// A session that runs commands of every group the simulator answers; every
// request it accepts and every answer it gives must fit the layouts.
struct Session {
    // Must stay declared before `now`, which is initialised from it.
    Reader reader = full_reader();
    Time now = reader.start_time();
    std::set<uint16_t> answered;
    // Collected instead of failing at once, so that one run of the session reports every mismatch.
    std::vector<std::string> misfits;

    Session() {
        Card mifare = card("m", {0xDE, 0xAD, 0xBE, 0xEF});
        Card l4 = card("l4", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        Card b = card("b", {0xB1, 0xB2, 0xB3, 0xB4});
        for (auto [card, tech] : {std::pair{&mifare, CardTech::MifareClassic1k},
                                  std::pair{&l4, CardTech::Iso14443_4A},
                                  std::pair{&b, CardTech::Iso14443B}}) {
            // The ISO 14443 part has to exist before make_iso14443_card fills it through the
            // reference.
            card->iso14443.emplace();
            EXPECT_TRUE(make_iso14443_card(tech, card->snr, card->memory, *card->iso14443));
            reader.add_card(*card);
        }
        Card label = card("label", {0xE0, 4, 1, 2, 3, 4, 5, 6});
        // Created first, because the size of the label's memory is asked from it below.
        label.iso15693.emplace();
        label.iso15693->myd_key.emplace();
        label.memory.assign(label.iso15693->memory_size(), 0);
        reader.add_card(label);
        // The file that the session later opens for reading.
        reader.state().files.put("f", {1, 2, 3});
    }
    static Card card(const std::string &id, Bytes snr) {
        Card c;
        c.id = id;
        c.snr = std::move(snr);
        return c;
    }
    // Puts the card in the field, then feeds the reader no bytes at a time 1 ms later. Only this
    // moves `now`, so the commands up to the next present() all run at the same instant.
    void present(const std::string &id) {
        reader.present(id, now);
        now += Millis(1);
        reader.feed({}, now);
    }
    void leave(const std::string &id) { reader.remove(id, now); }
    void run(uint16_t code, Bytes params) {
        Response r = reader.execute(Command{code, Mode::Normal, params, now});
        const kox_command_row *row_for = kox::commands::find(code);
        std::string name = row_for ? row_for->name : "?";
        // A refused request is a misfit of its own and is not counted as answered. Unless another
        // run of the same command succeeds, it also shows up as not tried at the end.
        if (r.status != 0) {
            misfits.push_back(name + " refused its request with status " +
                              std::to_string(r.status));
            return;
        }
        answered.insert(code);
        if (!row_for || !row_for->params) return;
        // Filled with the numbers of the request and handed to the answer's layout, which may
        // count with them. If the request does not fit, it stays empty, so an answer that depends
        // on it can be reported as well.
        Values request;
        if (!has_shape(row_for->params, params, {}, &request))
            misfits.push_back(name + ": request " + hex(params));
        if (!has_shape(row_for->answer, r.payload, request))
            misfits.push_back(name + ": answer " + hex(r.payload));
    }
};

TEST(CommandLayouts, AcceptedRequestsAndAnswersHaveTheLayoutsShapes) {
    Session s;
    // System and configuration.
    for (uint16_t code : {code_named("Sys.GetBufferSize"), code_named("Sys.GetInfo"),
                          code_named("Sys.GetBootStatus"), code_named("Sys.GetPort"),
                          code_named("Sys.CfgGetKeyList")})
        s.run(code, {});
    s.run(code_named("Sys.HFReset"), {5});
    s.run(code_named("Sys.SetPort"), {0x00, 0x01});
    // Stores a value under 01 02 03, the same three bytes that CfgGetValue and CfgDelValues name
    // below; the deletion therefore has to come after the reads.
    s.run(code_named("Sys.CfgSetValue"), {0x01, 0x02, 0x03, 0x02, 0xAA, 0xBB});
    s.run(code_named("Sys.CfgGetValue"), {0x01, 0x02, 0x03});
    s.run(code_named("Sys.CfgGetValueList"), {0x01, 0x02});
    s.run(code_named("Sys.CfgWriteTlvSector"),
          {0x01, 0x03, 0x01, 0x01, 0xCC, 0xFF, 0xFF, 0x00, 0x00});
    s.run(code_named("Sys.CfgDelValues"), {0x01, 0x02, 0x03});
    s.run(code_named("Sys.ConfigPort"), {0x00, 0xFF, 0x00, 0x0F});
    s.run(code_named("Sys.SelectProtocol"), {0x01});
    s.run(code_named("Sys.CfgLoadBlock"), {0x01, 0x05, 0x01, 0x04, 0x01, 0x01, 0xDD});
    s.run(code_named("Sys.PowerDown"), {});
    // Files.
    s.run(code_named("File.OpenRead"), {1, 'f'});
    s.run(code_named("File.ReadBlock"), {0, 0x00, 0x10});
    s.run(code_named("File.Close"), {0});
    s.run(code_named("File.OpenWrite"), {1, 'g'});
    s.run(code_named("File.WriteBlock"), {0, 0x00, 0x02, 0x0A, 0x0B});
    s.run(code_named("File.Close"), {1});
    // MIFARE Classic, then VHL on it.
    s.present("m");
    s.run(code_named("Mif.Request"), {0x52});
    s.run(code_named("Mif.Anticoll"), {0, 0, 0, 0, 0});
    // The serial number given to card "m" in the Session constructor.
    s.run(code_named("Mif.Select"), {0xDE, 0xAD, 0xBE, 0xEF});
    // MIFARE Classic allows access to a block only after its sector is authenticated, so this
    // precedes the read and write of block 4.
    s.run(code_named("Mif.AuthUser"), {0x60, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    s.run(code_named("Mif.Read"), {4});
    Bytes write{4};
    // One byte of block number and the 16 bytes of a MIFARE Classic block.
    write.resize(17, 0x5A);
    s.run(code_named("Mif.Write"), write);
    s.run(code_named("VHL.Select"), {0x00, 0x00, 0x00, 0x00});
    s.run(code_named("VHL.GetSnr"), {});
    s.run(code_named("VHL.IsSelected"), {});
    s.run(code_named("VHL.GetLegacyATR"), {});
    s.run(code_named("VHL.Setup"), {0x10, 0x01, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    s.run(code_named("VHL.SetupMifare"), {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    s.run(code_named("VHL.SetupLegic"), {0x01});
    s.run(code_named("VHL.Read"), {0x00, 0x00, 0x10, 0x00, 0x10});
    s.run(code_named("VHL.Write"), {0x00, 0x00, 0x10, 0x00, 0x02, 0x01, 0x02});
    // Each card leaves before the next one is presented, so a selection finds a single card in the
    // field.
    s.leave("m");
    // ISO 14443-4 type A: request, select, RATS, APDUs, transparent frames.
    s.present("l4");
    s.run(code_named("Iso14a.RequestLegacy"), {1});
    s.run(code_named("Iso14a.Select"), {0, 0});
    s.run(code_named("Iso14a.RequestATS"), {0x80});
    s.run(code_named("Iso14a.PerformPPS"), {0x00, 0x00});
    s.run(code_named("Iso14a.TransparentCmd"), {0x03, 0x00, 0x01, 0x00, 0x32, 0xB2});
    s.run(code_named("Iso14L4.SetupAPDU"), {0x0C, 0x00, 0x00, 0x55, 0x00});
    // The length 0x0005 covers the five APDU bytes after it: 00 84 00 00 08.
    s.run(code_named("Iso14L4.ExchangeAPDU"), {0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08});
    s.run(code_named("Iso14L4.Deselect"), {});
    s.run(code_named("Iso14a.SetTransparentSetting"), {0x01, 0x02});
    s.run(code_named("Iso14a.GetTransparentSetting"), {});
    // Deselect has ended the exchange with the card, so it is requested and selected again to give
    // Halt an active card.
    s.run(code_named("Iso14a.RequestLegacy"), {1});
    s.run(code_named("Iso14a.Select"), {0, 0});
    s.run(code_named("Iso14a.Halt"), {});
    s.run(code_named("VHL.Select"), {0x00, 0x00, 0x00, 0x00});
    s.run(code_named("VHL.ExchangeAPDU"), {0x00, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08});
    s.leave("l4");
    // Type B.
    s.present("b");
    s.run(code_named("Iso14b.Request"), {0x08, 0x00});
    s.run(code_named("Iso14b.Attrib"), {0xB1, 0xB2, 0xB3, 0xB4, 0x00, 0x08, 0x01, 0x00, 0x07});
    s.run(code_named("Iso14b.SetTransparentSetting"), {0x01, 0x02});
    s.run(code_named("Iso14b.GetTransparentSetting"), {});
    s.run(code_named("Iso14b.Halt"), {0xB1, 0xB2, 0xB3, 0xB4});
    // The card was just halted; it is requested and attached again so that the transparent command
    // has a partner. This Attrib leaves out the last byte of the one above, so the layout has to
    // accept both the 9-byte and the 8-byte form.
    s.run(code_named("Iso14b.Request"), {0x08, 0x00});
    s.run(code_named("Iso14b.Attrib"), {0xB1, 0xB2, 0xB3, 0xB4, 0x00, 0x08, 0x01, 0x00});
    s.run(code_named("Iso14b.TransparentCmd"), {0x00, 0x00, 0x01, 0x00, 0x32, 0xC2});
    s.leave("b");
    // ISO 15693 label commands of group 0x20.
    s.present("label");
    Bytes myd_key{0x00, 0x02};
    myd_key.resize(18, 0x00);
    s.run(code_named("Iso15.MydAuthenticate"), myd_key);
    s.run(code_named("Iso15.SetParam"), {0x06});
    s.run(code_named("Iso15.GetParam"), {});
    s.run(code_named("Iso15.GetUIDList"), {0x02});
    s.run(code_named("Iso15.ReadBlock"), {0, 1, 1});
    s.run(code_named("Iso15.WriteBlock"), {0, 0, 4, 1, 2, 3, 4});
    s.run(code_named("Iso15.GetSystemInformation"), {});
    s.run(code_named("Iso15.GetSecurityStatus"), {0, 2});
    s.run(code_named("Iso15.WriteAFI"), {0x11});
    s.run(code_named("Iso15.WriteDSFID"), {0x22});
    s.run(code_named("Iso15.CustomCommand"), {0xA0, 0, 0, 0, 0x00, 0x01, 0x7F});
    s.run(code_named("Iso15.TransparentCmdLegacy"), {0x00, 0x00, 0x02, 0x00, 0x32, 0x02, 0x2B});
    s.run(code_named("Iso15.MydRead"), {0x00, 0x00, 0x00});
    s.run(code_named("Iso15.MydWrite"), {0x00, 0x00, 0x08, 0x01, 0x55});
    // Locks are permanent in ISO 15693, so they follow the writes to blocks, AFI and DSFID.
    s.run(code_named("Iso15.LockBlock"), {5});
    s.run(code_named("Iso15.LockAFI"), {});
    s.run(code_named("Iso15.LockDSFID"), {});
    // The eight bytes after the mode are the label's own serial number.
    s.run(code_named("Iso15.SetMode"), {0x01, 0xE0, 4, 1, 2, 3, 4, 5, 6});
    s.run(code_named("Iso15.ResetToReady"), {});
    // Last of the label's commands, because a quiet label stops answering inventory requests.
    s.run(code_named("Iso15.StayQuiet"), {});
    s.leave("label");
    // The secure channel's first step and the autoread message.
    s.run(code_named("Sec.AuthPhase1"),
          {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    s.present("m");
    s.run(code_named("AR.GetMessage"), {});
    s.run(code_named("Sys.Reset"), {});
    // The misfits gathered by run() become test failures here, each with the command's name and
    // the bytes in question.
    for (const std::string &misfit : s.misfits) ADD_FAILURE() << misfit;
    // The secure channel's later steps need its cryptography (its own tests).
    for (const kox_command_row *row_for : described_rows()) {
        bool secure_step = row_for->code == code_named("Sec.AuthPhase2") ||
                           row_for->code == code_named("Sec.Tunnel");
        // Fails for a described command that no run() above got answered: a command newly
        // described in the table needs a request in this session.
        EXPECT_TRUE(secure_step || s.answered.count(row_for->code)) << row_for->name << " was not tried";
    }
}

} // namespace
