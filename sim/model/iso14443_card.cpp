/*
 * Turns textual card settings into changes on a simulated ISO 14443 card, and builds such cards
 * from a technology and a serial number. A `type` setting is handed to the card kind, which
 * prepares the card; other keys are looked up in a static table of setters that parse the value,
 * check it and write into the `Card` or its `Iso14443Card`. The setters work on an existing ISO
 * 14443 part, so the type has to be applied first. Setters check a value before they store it, so
 * a refused one leaves the card as it was.
 */
#include "model/iso14443_card.h"

#include "model/card_kind.h"
#include "model/state.h"
#include "model/text.h"

#include <algorithm>
#include <functional>

namespace kox::sim {
namespace {

// A `size` of 0 accepts whatever length the parser does; otherwise the byte count must match
// exactly.
bool hex_of_size(const std::string &value, size_t size, std::vector<uint8_t> &out) {
    return parse_hex_bytes(value, out) && (size == 0 || out.size() == size);
}

// "N:HEX" of key-a, key-b and file.
bool indexed_hex(const std::string &value, uint64_t max, uint64_t &index,
                 std::vector<uint8_t> &bytes) {
    // Splits at the first colon; the npos test must come first, because both substrings depend on
    // a real position.
    auto colon = value.find(':');
    return colon != std::string::npos && parse_number(value.substr(0, colon), max, index) &&
           parse_hex_bytes(value.substr(colon + 1), bytes);
}

using Setter = std::function<bool(const std::string &, Card &, Iso14443Card &, std::string &)>;

bool set_key(const std::string &value, Card &card, Iso14443Card &iso, size_t offset,
             std::string &error) {
    uint64_t sector = 0;
    std::vector<uint8_t> key;
    // Has to precede the sector count: a card with 0 blocks would come out with one sector, since
    // -1 / 4 is 0 and 1 is added.
    if (!iso.mifare_classic()) {
        error = "keys need type=mifare1k, mifare4k or mifare-mini before them";
        return false;
    }
    // Derived from the last block: 1K gives 63 / 4 + 1 = 16, Mini 19 / 4 + 1 = 5, and 4K 32 + 127
    // / 16 + 1 = 40.
    const int sectors = mifare_sector_of(iso.mifare_blocks() - 1) + 1;
    if (!indexed_hex(value, uint64_t(sectors - 1), sector, key) || key.size() != 6) {
        error = "expected SECTOR:KEY (sector 0.." + std::to_string(sectors - 1) +
                ", 6 bytes of hex)";
        return false;
    }
    // Memory must already span the card's whole layout. For key B of sector 1, the trailer is
    // block 7, so the key starts at byte 7 * 16 + 10 = 122.
    auto at = card.memory.begin() + mifare_trailer_of(int(sector)) * kMifareBlockSize;
    std::copy(key.begin(), key.end(), at + long(offset));
    return true;
}

// FID:HEX, the file id in hex as every other value on the line (E103, 0xE103).
bool set_file(const std::string &value, Iso14443Card &iso, std::string &error) {
    // Without a colon this takes the whole text, which is harmless because the check below refuses
    // it before anything is stored.
    auto colon = value.find(':');
    std::string fid_text = value.substr(0, colon);
    if (fid_text.rfind("0x", 0) == 0 || fid_text.rfind("0X", 0) == 0) fid_text.erase(0, 2);
    std::vector<uint8_t> id, data;
    if (!iso.app || colon == std::string::npos || !parse_hex_bytes(fid_text, id) ||
        id.size() != 2 || !parse_hex_bytes(value.substr(colon + 1), data)) {
        error = "expected FID:HEX (a file id of 4 hex digits) on a card with an application";
        return false;
    }
    // The first byte is the high one: E1 03 becomes 0xE103.
    uint16_t fid = uint16_t(id[0] << 8 | id[1]);
    // A repeated file id replaces only the contents; the existing entry keeps its other fields and
    // its place in the list.
    auto it = std::ranges::find(iso.app->files, fid, &ApduFile::fid);
    if (it == iso.app->files.end())
        iso.app->files.push_back(ApduFile{fid, 0, std::move(data), false});
    else
        it->data = std::move(data);
    return true;
}

struct SettingRow {
    const char *key;
    Setter set;
};

// Settings on a card that already has its ISO 14443 technology.
const std::vector<SettingRow> &setting_rows() {
    // Built once and shared, so iterators taken from separate calls belong to the same vector and
    // may be compared.
    static const std::vector<SettingRow> kRows = {
        {"atqa",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             // The comma expression sets the error text and then yields false as the return value;
             // the other setters do the same.
             if (!hex_of_size(v, 2, b)) return e = "expected 2 bytes of hex", false;
             i.atqa = {b[0], b[1]};
             return true;
         }},
        {"sak",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             uint64_t n = 0;
             if (!parse_number(v, 0xFF, n)) return e = "expected a byte", false;
             i.sak = uint8_t(n);
             return true;
         }},
        {"ats",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             // TL counts itself, so an ATS of 5 bytes must begin with 05. The empty test guards
             // the read of `b[0]`.
             if (!parse_hex_bytes(v, b) || b.empty() || b[0] != b.size())
                 return e = "the ATS starts with its length byte TL", false;
             i.ats = std::move(b);
             return true;
         }},
        {"key-a",
         [](auto &v, Card &c, Iso14443Card &i, std::string &e) { return set_key(v, c, i, 0, e); }},
        {"key-b",
         [](auto &v, Card &c, Iso14443Card &i, std::string &e) { return set_key(v, c, i, 10, e); }},
        {"afi",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             uint64_t n = 0;
             if (!parse_number(v, 0xFF, n)) return e = "expected a byte", false;
             i.afi = uint8_t(n);
             return true;
         }},
        {"app-data",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             if (!hex_of_size(v, 4, b)) return e = "expected 4 bytes of hex", false;
             // The exact size check above keeps this copy within the 4-byte array.
             std::copy(b.begin(), b.end(), i.app_data.begin());
             return true;
         }},
        {"slot",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             uint64_t n = 0;
             if (!parse_number(v, 15, n)) return e = "expected a slot 0..15", false;
             i.slot = uint8_t(n);
             return true;
         }},
        {"hlr",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             // Iso14b.Attrib sends this length in a single byte, hence the limit.
             if (!parse_hex_bytes(v, b) || b.size() > 255) return e = "at most 255 bytes", false;
             i.hlr = std::move(b);
             return true;
         }},
        {"aid",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             if (!i.app || !parse_hex_bytes(v, b) || b.empty() || b.size() > 16)
                 return e = "1 to 16 bytes on a card with an application", false;
             i.app->aid = std::move(b);
             return true;
         }},
        {"pin",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) {
             std::vector<uint8_t> b;
             if (!i.app || !parse_hex_bytes(v, b) || b.empty())
                 return e = "hex bytes on a card with an application", false;
             i.app->pin = std::move(b);
             return true;
         }},
        {"file",
         [](auto &v, Card &, Iso14443Card &i, std::string &e) { return set_file(v, i, e); }},
    };
    return kRows;
}

} // namespace

// The 4K count is 32 * 4 + 8 * 16 = 256.
int Iso14443Card::mifare_blocks() const {
    switch (tech) {
    case CardTech::MifareClassic1k:
        return kMifareBlocks;
    case CardTech::MifareClassic4k:
        return 256;
    case CardTech::MifareMini:
        return 20;
    default:
        return 0;
    }
}

// Clears only the session and resets the application; the configured answers stay, so the card can
// be selected again when the field returns.
void Iso14443Card::power_off() {
    session = {};
    if (app) app->reset();
}

// Works on a scratch card, so the caller's `memory` and `card` stay unchanged when the serial
// number is refused.
bool make_iso14443_card(CardTech tech, const std::vector<uint8_t> &snr,
                        std::vector<uint8_t> &memory, Iso14443Card &card) {
    Card made;
    made.snr = snr;
    made.memory = memory;
    // Must be set before the kind lookup, which has only this card to go by.
    made.iso14443.emplace().tech = tech;
    const CardKind &kind = card_kind_of(made);
    if (!kind.make || !kind.make(made)) return false;
    memory = std::move(made.memory);
    card = std::move(*made.iso14443);
    return true;
}

// An empty optional and a contained false mean different things, so callers must test for a value
// before reading the result.
std::optional<bool> apply_iso14443_setting(const std::string &key, const std::string &value,
                                           Card &card, std::string &error) {
    // Handled ahead of the ISO 14443 check below, since this is the setting that gives a card its
    // technology. An unknown type name returns none without setting an error, leaving it open to
    // the caller.
    if (key == "type") {
        const CardKind *kind = card_kind_named(value);
        if (!kind) return std::nullopt;
        if (!kind->make(card)) {
            error = "a serial number of that size does not fit type " + value;
            return false;
        }
        return true;
    }
    auto row =
        std::ranges::find_if(setting_rows(), [&](const SettingRow &r) { return key == r.key; });
    if (row == setting_rows().end()) return std::nullopt;
    // Checked after the lookup, so a key that is not in the table returns none instead of a
    // complaint about a missing type.
    if (!card.iso14443) {
        error = key + " needs an ISO 14443 type= before it";
        return false;
    }
    return row->set(value, card, *card.iso14443, error);
}

} // namespace kox::sim
