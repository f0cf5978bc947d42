// kox-sim options for ISO 15693 labels and the reader's label settings.
#include "model/ndef_contents.h"
#include "model/options/options.h"

#include <cstdlib>

namespace kox::sim {
namespace {

constexpr uint8_t LabelSelectAnswer = 0x30; // VHL.Select answer of a label

// A key is never given on the command line: the option names the
// environment variable that holds its 32 hex digits.
bool key_from_environment(const std::string &variable, std::array<uint8_t, 16> &key) {
    // An unset variable leaves text null, which the next test catches before parse_hex_bytes sees
    // it.
    const char *text = variable.empty() ? nullptr : std::getenv(variable.c_str());
    std::vector<uint8_t> bytes;
    // The digits go through a vector first, so key stays unchanged unless exactly 16 bytes came
    // out. An absent variable and a malformed one fail alike.
    if (!text || !parse_hex_bytes(text, bytes) || bytes.size() != key.size()) return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

// Reads block numbers joined by '+', so 3+7 locks blocks 3 and 7. Repeats collapse in the set, and
// numbers before a bad one stay in out, which does no harm because label_option then drops the
// whole card.
bool parse_locks(const std::string &text, std::set<uint8_t> &out) {
    for (const auto &part : split(text, '+')) {
        uint64_t n = 0;
        if (!parse_number(part, 0xFF, n)) return false;
        out.insert(uint8_t(n));
    }
    return true;
}

// One "key=value" setting of --label; false for an unknown or bad one.
bool label_setting(const std::string &key, const std::string &value, Card &card,
                   std::vector<uint8_t> &data) {
    auto &l = *card.iso15693;
    uint64_t n = 0;
    std::vector<uint8_t> bytes;
    // The bound 256 is one more than a byte holds, which is why the count is kept as uint16_t.
    // Zero is refused here and for the block size.
    if (key == "blocks" && parse_number(value, 256, n) && n > 0) {
        l.block_count = uint16_t(n);
    } else if (key == "block-size" && parse_number(value, 32, n) && n > 0) {
        l.block_size = uint8_t(n);
    } else if ((key == "dsfid" || key == "afi" || key == "ic" || key == "custom" ||
                key == "type") &&
               parse_number(value, 0xFF, n)) {
        // The five one-byte settings share one range check and one assignment; the reference picks
        // the field to write. A new key needs a place both in the condition above and in this
        // chain, or it would land in card.type.
        uint8_t &field = key == "dsfid"    ? l.dsfid
                         : key == "afi"    ? l.afi
                         : key == "ic"     ? l.ic_ref
                         : key == "custom" ? l.custom_code
                                           : card.type;
        field = uint8_t(n);
    } else if (key == "info" && parse_number(value, 0x0F, n)) {
        l.info_flags = uint8_t(n);
    } else if (key == "lock") {
        // Locks add up over repeated settings, and they are not compared with the block count,
        // which a later setting may still change.
        return parse_locks(value, l.locked);
    } else if (key == "lock-afi" && value.empty()) {
        l.afi_locked = true;
    } else if (key == "lock-dsfid" && value.empty()) {
        l.dsfid_locked = true;
    } else if (key == "myd-key") {
        // The array must exist before key_from_environment can fill it through the reference. If
        // that fails, label_option refuses the label, so the unfilled key never reaches a reader.
        l.myd_key.emplace();
        return key_from_environment(value, *l.myd_key);
    } else if (key == "data" && parse_hex_bytes(value, data)) {
    } else {
        // The value checks are part of the conditions above, so a known key with a bad value ends
        // here as well: blocks=0 is refused just like an unknown key.
        return false;
    }
    return true;
}

// Builds a complete Card from one argument and queues it only when all its parts are good.
// Settings may come in any order, because whatever depends on the memory size waits until the loop
// is over.
bool label_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto parts = split(arg, ',');
    auto eq = parts.empty() ? std::string::npos : parts[0].find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "expected ID=UID";
        return false;
    }
    Card card;
    card.id = parts[0].substr(0, eq);
    // Set before the settings are read, so that type=N can replace it.
    card.type = LabelSelectAnswer;
    card.iso15693.emplace();
    if (!parse_hex_bytes(parts[0].substr(eq + 1), card.snr) || card.snr.size() != 8) {
        error = "the UID is 8 bytes of hex";
        return false;
    }
    std::vector<uint8_t> data;
    std::optional<NdefContent> ndef;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto [key, value] = split_setting(parts[i]);
        if (key == "ndef") {
            // emplace starts a fresh content each time, so of several ndef and uri settings the
            // last one wins.
            if (!parse_ndef_setting(value, ndef.emplace(), error)) return false;
            continue;
        }
        if (key == "uri") {
            ndef = uri_content(value);
            continue;
        }
        if (!label_setting(key, value, card, data)) {
            error = "bad label setting '" + parts[i] + "'";
            return false;
        }
    }
    // The size is known only now, since blocks and block-size may stand before or after data.
    card.memory.assign(card.iso15693->memory_size(), 0);
    if (data.size() > card.memory.size()) {
        error = "data larger than the label's memory";
        return false;
    }
    // Shorter data fills the start of the memory and leaves the rest zero.
    std::copy(data.begin(), data.end(), card.memory.begin());
    // The message goes in after the raw data, when the memory has its final size.
    if (ndef && !put_ndef(card, *ndef, error)) return false;
    s.reader_steps.push_back([card](Reader &r) { r.add_card(card); });
    return true;
}

bool myd_key_slot_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto eq = arg.find('=');
    uint64_t slot = 0;
    std::array<uint8_t, 16> key{};
    // The npos test must come first: eq + 1 would wrap to 0 and take the whole argument as the
    // variable's name.
    if (eq == std::string::npos || !parse_number(arg.substr(0, eq), 0xFF, slot) ||
        !key_from_environment(arg.substr(eq + 1), key)) {
        error = "expected N=VARIABLE, the variable holding 32 hex digits";
        return false;
    }
    // The variable is read once, during parsing; the step carries the key itself.
    s.reader_steps.push_back(
        [slot, key](Reader &r) { r.state().iso15693.myd_keys[uint8_t(slot)] = key; });
    return true;
}

} // namespace

void add_label_options(OptionTable &o) {
    o.add("--label",
          "ID=UID[,blocks=N][,block-size=N][,dsfid=N][,afi=N][,ic=N][,info=N][,lock=B+B]"
          "[,lock-afi][,lock-dsfid][,myd-key=VAR][,custom=N][,type=N][,data=HEX][,ndef=HEX]"
          "[,uri=URI]",
          "an ISO 15693 label (UID 8 bytes of hex; 64 blocks of 4 bytes unless given; a my-d "
          "key from the environment variable VAR); ndef=HEX, ndef=@FILE or uri=URI make it an "
          "NFC Forum Type 5 tag holding that NDEF message, ndef=empty one without a message; "
          "present it with --present",
          label_option);
    o.add("--inventory-max", "N", "labels per Iso15.GetUIDList answer; more set the more-byte (8)",
          number_option(255, [](Reader &r, uint64_t n) { r.state().iso15693.inventory_max = n; }));
    o.add("--myd-key-slot", "N=VAR", "my-d key N of the reader, from the environment variable VAR",
          myd_key_slot_option);
    o.add(
        "--port-inputs", "N", "levels of the port lines configured as inputs",
        number_option(0xFFFF, [](Reader &r, uint64_t n) { r.state().port_inputs = uint16_t(n); }));
}

} // namespace kox::sim
