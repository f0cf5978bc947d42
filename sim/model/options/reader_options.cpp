// Options that describe the simulated reader.
#include "model/options/options.h"

#include "model/card_kind.h"
#include "model/ndef_contents.h"

#include <sstream>

namespace kox::sim {
namespace {

// Collects the settings of one card, then lays out its memory and queues it. The first part must
// be ID=SNR; the rest may come in any order, because data and the NDEF message are kept aside
// until the size is settled.
bool card_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto parts = split(arg, ',');
    auto eq = parts.empty() ? std::string::npos : parts[0].find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "expected ID=SNR";
        return false;
    }
    Card card;
    card.id = parts[0].substr(0, eq);
    // An empty serial number is refused here, although it may parse as hex.
    if (!parse_hex_bytes(parts[0].substr(eq + 1), card.snr) || card.snr.empty() ||
        card.snr.size() > 16) {
        error = "the serial number is 1 to 16 bytes of hex";
        return false;
    }
    std::vector<uint8_t> data;
    std::optional<NdefContent> ndef;
    for (size_t i = 1; i < parts.size(); ++i) {
        auto [key, value] = split_setting(parts[i]);
        uint64_t n = 0;
        if (key == "ndef") {
            // A new content replaces an earlier ndef or uri, so the last one given counts.
            if (!parse_ndef_setting(value, ndef.emplace(), error)) return false;
        } else if (key == "uri") {
            ndef = uri_content(value);
        } else if (key == "type" && parse_number(value, 0xFF, n)) {
            // Only a numeric type is taken here. Any other value, such as a kind's name, falls
            // through to apply_iso14443_setting.
            card.type = uint8_t(n);
        } else if (key == "size" && parse_number(value, 0x10000, n)) {
            // Up to 65536 bytes, all zero. With size=0 the memory is empty, and the check after
            // the loop then refuses any data.
            card.memory.assign(n, 0);
        } else if (key == "data" && parse_hex_bytes(value, data)) {
        } else if (key == "message") {
            // The text is stored byte for byte, but it cannot hold a comma, since the argument was
            // split at commas. If it stays empty, Reader::card_enters sends the serial number in
            // hex instead.
            card.message.assign(value.begin(), value.end());
        } else if (key == "message-type" && parse_number(value, 0xFF, n)) {
            card.message_type = uint8_t(n);
        } else if (auto applied = apply_iso14443_setting(key, value, card, error)) {
            // There are three outcomes: an empty optional means the key is not one of these and
            // goes on to the error below, false means a bad value with error already filled, and
            // true means it was applied.
            if (!*applied) return false;
        } else {
            // Known keys with a value out of range, such as size=70000, can end here too.
            error = "bad card setting '" + parts[i] + "'";
            return false;
        }
    }
    // Checked after the loop so that data=0102,size=16 and size=16,data=0102 behave the same. Data
    // larger than the memory is refused, not cut.
    if (data.size() > card.memory.size()) {
        error = "data larger than the card's memory";
        return false;
    }
    std::copy(data.begin(), data.end(), card.memory.begin());
    // Comes after the raw data is in place; a message that put_ndef refuses fails the whole
    // option.
    if (ndef && !put_ndef(card, *ndef, error)) return false;
    // The step holds its own copy of the card. Reader::add_card replaces a card of the same ID, so
    // the last --card for an ID wins.
    s.reader_steps.push_back([card](Reader &r) { r.add_card(card); });
    return true;
}

// Parses when a card comes and how long it stays: A@500+2000 enters 500 ms after start and leaves
// at 2500 ms, because the second number counts from the entry.
bool present_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto at = arg.find('@');
    if (at == std::string::npos || at == 0) {
        error = "expected ID@MS[+MS]";
        return false;
    }
    std::string id = arg.substr(0, at), when = arg.substr(at + 1);
    auto plus = when.find('+');
    uint64_t enter = 0, stay = 0;
    bool stays = plus == std::string::npos;
    // Without a plus, substr up to npos yields the whole text, and the second number is not looked
    // at.
    if (!parse_number(when.substr(0, plus), UINT32_MAX, enter) ||
        (!stays && !parse_number(when.substr(plus + 1), UINT32_MAX, stay))) {
        error = "expected ID@MS[+MS]";
        return false;
    }
    // The times become absolute only inside the step, because the start time is known only once
    // the reader exists. Just the ID is passed on and is looked up when the card enters, so
    // --present may stand before its --card.
    s.reader_steps.push_back([id, enter, stay, stays](Reader &r) {
        Time t = r.start_time() + Millis(enter);
        r.present(id, t, stays ? std::optional<Time>() : t + Millis(stay));
    });
    return true;
}

bool config_option(const std::string &arg, SimSetup &s, std::string &error) {
    // For 0x0102/3=AABB the slash is at 6 and the '=' at 8, which leaves one character for the ID:
    // key 0x0102, ID 3, value AA BB.
    auto slash = arg.find('/'), eq = arg.find('=');
    uint64_t key = 0, id = 0;
    std::vector<uint8_t> value;
    // The position tests come first and guard the substr calls after them. A slash that occurs
    // only after the '=' is refused by eq < slash.
    if (slash == std::string::npos || eq == std::string::npos || eq < slash ||
        !parse_number(arg.substr(0, slash), 0xFFFF, key) ||
        !parse_number(arg.substr(slash + 1, eq - slash - 1), 0xFF, id) ||
        !parse_hex_bytes(arg.substr(eq + 1), value) || value.size() > ConfigStore::MaxValue) {
        error = "expected KEY/ID=HEX (value at most 128 bytes)";
        return false;
    }
    s.reader_steps.push_back(
        [key, id, value](Reader &r) { r.state().config.set(uint16_t(key), uint8_t(id), value); });
    return true;
}

bool deny_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint16_t code = 0;
    if (!parse_command(arg, code, error)) return false;
    // Reader::execute looks at this set before it looks for a handler, so a denied command never
    // runs.
    s.reader_steps.push_back([code](Reader &r) { r.state().denied.insert(code); });
    return true;
}

bool fault_option(const std::string &arg, SimSetup &s, std::string &error) {
    // A throwaway reader supplies the command table, so that cmd= can be given by name before the
    // real reader exists.
    Reader probe;
    auto rule = parse_fault_rule(arg, probe.handlers(), error);
    if (!rule) return false;
    // The rule is copied out of the optional into the step.
    s.reader_steps.push_back([rule = *rule](Reader &r) { r.faults().add(rule); });
    return true;
}

// Checks seed, rate and kinds before queueing one step. Without a third part kinds stays empty and
// is passed on like that.
bool random_faults_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto parts = split(arg, ',');
    uint64_t seed = 0;
    double rate = 0;
    std::vector<FaultKind> kinds;
    if (parts.size() < 2 || parts.size() > 3 || !parse_number(parts[0], UINT64_MAX, seed)) {
        error = "expected SEED,RATE[,KIND+KIND...]";
        return false;
    }
    std::istringstream r(parts[1]);
    // The eof test demands that the whole text was used: 0.5 passes, while 0.5x stops at the x and
    // is refused.
    if (!(r >> rate) || !r.eof() || rate < 0 || rate > 1) {
        error = "the rate is a number from 0 to 1";
        return false;
    }
    if (parts.size() == 3)
        for (const auto &name : split(parts[2], '+')) {
            auto kind = fault_kind_of(name);
            if (!kind) {
                // One unknown name refuses the whole option, whatever kinds came before it.
                error = "unknown fault kind " + name;
                return false;
            }
            kinds.push_back(*kind);
        }
    s.reader_steps.push_back(
        [seed, rate, kinds](Reader &reader) { reader.faults().set_random(seed, rate, kinds); });
    return true;
}

// The names of --card type=NAME, as the card kinds list them.
std::string kind_names() {
    std::string names;
    for (const CardKind *kind : card_kinds())
        if (kind->make) names += (names.empty() ? "" : "|") + std::string(kind->name);
    return names;
}

} // namespace

// The rows appear in --help in the order they are added here. kind_names runs while the table is
// built, so the --card help follows the list of card kinds.
void add_reader_options(OptionTable &o) {
    o.add("--card", "ID=SNR[,type=N][,size=N][,data=HEX][,message=TEXT][,message-type=N]",
          "a card the reader can see (SNR in hex; memory 1024 bytes of zeros unless given); "
          "ISO 14443 cards: type=" +
              kind_names() +
              ", then atqa=HEX, "
              "sak=N, ats=HEX, key-a=S:HEX, key-b=S:HEX, afi=N, app-data=HEX, slot=N, hlr=HEX, "
              "aid=HEX, pin=HEX, file=FID:HEX (FID 4 hex digits); ndef=HEX, ndef=@FILE or "
              "uri=URI make it an NFC Forum tag holding that NDEF message (iso14443a a Type 2 "
              "tag, mifare1k one with a MIFARE application directory, iso14443-4a and iso14443b "
              "a Type 4 tag: the NDEF application beside their own), ndef=empty one without a "
              "message, ndef=blank one as it comes (iso14443a: UID pages only)",
          card_option);
    o.add("--present", "ID@MS[+MS]",
          "card ID enters the field MS ms after start, and leaves +MS ms later (default: stays)",
          present_option);
    o.add("--config", "KEY/ID=HEX", "a configuration value, e.g. 0x0102/3=AABB", config_option);
    o.add("--info", "TEXT", "firmware text of Sys.GetInfo (41 bytes, filled with spaces)",
          [](const std::string &arg, SimSetup &s, std::string &) {
              // make_info shapes the text when the step runs; the handler itself accepts any text.
              s.reader_steps.push_back(
                  [arg](Reader &r) { r.state().info = ReaderState::make_info(arg); });
              return true;
          });
    o.add("--port", "N", "value of Sys.GetPort at start",
          number_option(0xFFFF, [](Reader &r, uint64_t n) { r.state().port = uint16_t(n); }));
    o.add("--boot-status", "N", "value of Sys.GetBootStatus",
          number_option(UINT32_MAX,
                        [](Reader &r, uint64_t n) { r.state().boot_status = uint32_t(n); }));
    o.add("--deny", "CMD", "answer CMD (a name such as Sys.CfgSetValue, or a code) with 0x42",
          deny_option);
    o.add("--fault", "KIND[=N][,cmd=CMD][,times=N|all][,size=N][,gap=MS]",
          "spoil answers: delay=MS, drop, truncate=KEEP, corrupt=INDEX, extra=N, split=SIZE, "
          "garbage=N, late=MS, double=MS (the answer again MS later; once unless times is given); "
          "extra and garbage add at most 65536 bytes",
          fault_option);
    o.add("--random-faults", "SEED,RATE[,KIND+KIND...]",
          "spoil a share RATE (0..1) of all answers, reproducibly for SEED", random_faults_option);
    // Writes the same field as --ok-without-status. Steps run in command line order, so the later
    // of the two wins.
    o.add("--status-byte-on-success", "", "send successful answers with a status byte 0",
          [](const std::string &, SimSetup &s, std::string &) {
              s.reader_steps.push_back([](Reader &r) { r.state().status_byte_on_success = true; });
              return true;
          });
    o.add("--ok-without-status", "", "send successful answers without a status byte (the default)",
          [](const std::string &, SimSetup &s, std::string &) {
              s.reader_steps.push_back([](Reader &r) { r.state().status_byte_on_success = false; });
              return true;
          });
    // The card still enters the field; Reader::card_enters merely returns before it queues a
    // message.
    o.add("--no-autoread", "", "presented cards leave no autoread message",
          [](const std::string &, SimSetup &s, std::string &) {
              s.reader_steps.push_back([](Reader &r) { r.state().autoread = false; });
              return true;
          });
    // Given in milliseconds, at most one minute; the limit of the next option is ten minutes.
    o.add("--repeat-interval", "MS", "how often continuous and repeat commands run (50)",
          number_option(60000,
                        [](Reader &r, uint64_t n) { r.timing().repeat_interval = Millis(n); }));
    o.add("--intermediate-interval", "MS", "how often a waiting command answers 0x40 (500)",
          number_option(
              600000, [](Reader &r, uint64_t n) { r.timing().intermediate_interval = Millis(n); }));
}

} // namespace kox::sim
