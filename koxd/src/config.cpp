/*
 * Turns the TOML configuration into a checked Config, or into one error text that names the place.
 * load_config() parses the file, refuses unknown top-level keys and hands the root to one read
 * function per table; these start from the defaults in config.h and overwrite what the file gives.
 * A failed check throws ConfigError through fail(), and load_config() catches it, so the functions
 * between need no error returns. The first failure ends the load and nothing partial is answered.
 * command_code_of() serves both the allow-list here and the command requests that the gateway
 * receives, so both accept the same spellings.
 */
#include "config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "kox_catalog.h"

namespace koxd {
namespace {

// Every failure of the checks below: the message and where it points.
struct ConfigError {
    // Holds neither path nor position; load_config() puts those in front.
    std::string text;
    toml::source_position where;
};

// Does not return, so callers may dereference the pointer or optional they have just tested. They
// have to run under load_config(), where the exception is caught.
[[noreturn]] void fail(const toml::node &node, const std::string &text) {
    throw ConfigError{text, node.source().begin};
}

// Unknown keys are refused, so that a misspelt one is not silently ignored.
void check_keys(const toml::table &table, const std::string &section,
                std::initializer_list<const char *> known) {
    for (const auto &entry : table) {
        std::string_view key = entry.first.str();
        bool ok = std::any_of(known.begin(), known.end(), [key](const char *k) { return key == k; });
        if (!ok) fail(entry.second, "unknown key '" + std::string(key) + "' in " + section);
    }
}

// An absent key gives the fallback; an empty text counts as given, so callers that need content
// test for it themselves.
std::string get_text(const toml::table &t, const char *key, const std::string &fallback) {
    const toml::node *n = t.get(key);
    if (!n) return fallback;
    auto v = n->value<std::string>();
    if (!v) fail(*n, std::string(key) + " must be a text in quotes");
    return *v;
}

// The fallback is not held against min and max. That lets port and level use 0 for "not given"
// while a 0 written in the file is refused. The limits also keep each value inside the type the
// caller casts it to.
int64_t get_integer(const toml::table &t, const char *key, int64_t fallback, int64_t min,
                    int64_t max) {
    const toml::node *n = t.get(key);
    if (!n) return fallback;
    // The exact form takes no other type: 9600.0 is refused, not rounded.
    auto v = n->value_exact<int64_t>();
    if (!v) fail(*n, std::string(key) + " must be a whole number");
    if (*v < min || *v > max)
        fail(*n, std::string(key) + " must be between " + std::to_string(min) + " and " +
                     std::to_string(max));
    return *v;
}

bool get_bool(const toml::table &t, const char *key, bool fallback) {
    const toml::node *n = t.get(key);
    if (!n) return fallback;
    auto v = n->value_exact<bool>();
    if (!v) fail(*n, std::string(key) + " must be true or false");
    return *v;
}

// Null means that the table is absent, which each caller must handle. A key of that name with
// another type, such as broker = 1, is an error and not an absence.
const toml::table *get_table(const toml::table &root, const char *key) {
    const toml::node *n = root.get(key);
    if (!n) return nullptr;
    if (!n->is_table()) fail(*n, std::string(key) + " must be a [" + key + "] table");
    return n->as_table();
}

// For a mandatory key: absent and empty give the same error, which names the section through
// `what`.
std::string topic_level(const toml::table &t, const char *key, const std::string &what) {
    std::string v = get_text(t, key, "");
    if (v.empty()) fail(t, what + " needs " + key);
    // v is not empty here, so the key exists and t.get(key) below cannot be null.
    if (!is_topic_level(v))
        fail(*t.get(key), std::string(key) + " '" + v +
                              "' may hold only letters, digits, '-', '_' and '.' (it is a topic "
                              "level)");
    return v;
}

GatewayConfig read_gateway(const toml::table &root) {
    const toml::table *t = get_table(root, "gateway");
    if (!t) fail(root, "the [gateway] table is missing (it names site and id)");
    check_keys(*t, "[gateway]",
               {"prefix", "site", "id", "spool", "spool_limit", "poll_interval", "stats_interval",
                "discover_usb"});
    GatewayConfig g;
    // topic_level() refuses a missing key, so it is asked only when prefix is there; otherwise the
    // default stays.
    if (t->get("prefix")) g.prefix = topic_level(*t, "prefix", "[gateway]");
    g.site = topic_level(*t, "site", "[gateway]");
    g.id = topic_level(*t, "id", "[gateway]");
    g.spool = get_text(*t, "spool", g.spool);
    // Only the form is checked here; the directory is opened in Gateway::start().
    if (g.spool.empty() || g.spool[0] != '/') fail(*t, "spool must be an absolute directory path");
    g.spool_limit = uint32_t(get_integer(*t, "spool_limit", g.spool_limit, 1, 100000000));
    // poll_interval counts milliseconds, stats_interval seconds, up to 86400 (one day).
    g.poll_interval_ms = uint32_t(get_integer(*t, "poll_interval", g.poll_interval_ms, 10, 60000));
    g.stats_interval_s = uint32_t(get_integer(*t, "stats_interval", g.stats_interval_s, 1, 86400));
    g.discover_usb = get_bool(*t, "discover_usb", g.discover_usb);
    return g;
}

BrokerConfig read_broker(const toml::table &root) {
    BrokerConfig b;
    const toml::table *t = get_table(root, "broker");
    if (!t) return b;
    check_keys(*t, "[broker]",
               {"host", "port", "client_id", "username", "password_file", "ca_file", "cert_file",
                "key_file", "keepalive", "protocol"});
    b.host = get_text(*t, "host", b.host);
    if (b.host.empty()) fail(*t, "host must not be empty");
    // Without the key the port stays 0 and effective_port() picks 8883 or 1883 by ca_file.
    b.port = uint16_t(get_integer(*t, "port", 0, 1, 65535));
    b.client_id = get_text(*t, "client_id", "");
    b.username = get_text(*t, "username", "");
    b.password_file = get_text(*t, "password_file", "");
    b.ca_file = get_text(*t, "ca_file", "");
    b.cert_file = get_text(*t, "cert_file", "");
    b.key_file = get_text(*t, "key_file", "");
    b.keepalive_s = uint32_t(get_integer(*t, "keepalive", b.keepalive_s, 5, 65535));
    std::string protocol = get_text(*t, "protocol", "auto");
    if (protocol == "auto") b.protocol = MqttProtocol::Auto;
    else if (protocol == "5") b.protocol = MqttProtocol::V5;
    else if (protocol == "3.1.1") b.protocol = MqttProtocol::V311;
    else fail(*t->get("protocol"), "protocol is \"auto\", \"5\" or \"3.1.1\"");
    if (!b.password_file.empty() && b.username.empty())
        fail(*t, "password_file needs username");
    // The two tests differ exactly when one file is given without the other.
    if (b.cert_file.empty() != b.key_file.empty())
        fail(*t, "cert_file and key_file go together (the client certificate and its key)");
    if (!b.cert_file.empty() && b.ca_file.empty())
        fail(*t, "a client certificate needs TLS: give ca_file too");
    return b;
}

ReaderConfig read_reader(const toml::table &t) {
    check_keys(t, "[[reader]]",
               {"name", "port", "usb", "baud", "parity", "key_file", "level", "autoread"});
    ReaderConfig r;
    r.name = topic_level(t, "name", "every [[reader]]");
    r.port = get_text(t, "port", "");
    // The serial number may be an integer or a text of digits: 12345678 and "12345678" give the
    // same reader.
    if (const toml::node *n = t.get("usb")) {
        if (auto i = n->value_exact<int64_t>()) r.usb = *i;
        else if (auto s = n->value_exact<std::string>();
                 s && !s->empty() && std::all_of(s->begin(), s->end(), ::isdigit))
            r.usb = std::stoll(*s);
        else fail(*n, "usb is the reader's decimal serial number (0: the only USB reader)");
    }
    // Equal sides mean both or neither: with no port and no usb it is true == true, with both
    // given false == false. Exactly one must be there.
    if (r.port.empty() == !r.usb.has_value())
        fail(t, "reader '" + r.name + "' needs either port (a serial device) or usb (a serial number)");
    // Looks for the keys themselves, so that even a default value written out is refused for a USB
    // reader.
    if (r.usb && (t.get("baud") || t.get("parity")))
        fail(t, "reader '" + r.name + "': baud and parity apply to serial readers only");
    r.baud = uint32_t(get_integer(t, "baud", r.baud, 300, 4000000));
    std::string parity = get_text(t, "parity", "N");
    if (parity != "N" && parity != "E" && parity != "O")
        fail(*t.get("parity"), "parity is \"N\", \"E\" or \"O\"");
    // The check above leaves a single letter, so the first character is the whole value.
    r.parity = parity[0];
    r.key_file = get_text(t, "key_file", "");
    r.level = int(get_integer(t, "level", 0, 1, 3));
    // level is 0 only when its key is absent, so this refuses a key file without a level and a
    // level without a key file.
    if (r.key_file.empty() != (r.level == 0))
        fail(t, "reader '" + r.name + "': key_file and level (1..3) go together");
    r.autoread = get_bool(t, "autoread", r.autoread);
    return r;
}

// No [[reader]] at all is valid and gives an empty list; discover_usb can still find readers.
std::vector<ReaderConfig> read_readers(const toml::table &root) {
    std::vector<ReaderConfig> readers;
    const toml::node *n = root.get("reader");
    if (!n) return readers;
    const toml::array *list = n->as_array();
    // Past this check each item is a table, which the dereference of as_table() below relies on.
    if (!list || !list->is_array_of_tables())
        fail(*n, "readers are [[reader]] tables");
    // A name is a topic level and the key of the gateway's reader map, so two readers cannot share
    // it.
    std::set<std::string> names;
    for (const toml::node &item : *list) {
        readers.push_back(read_reader(*item.as_table()));
        if (!names.insert(readers.back().name).second)
            fail(item, "two readers are named '" + readers.back().name + "'");
    }
    return readers;
}

std::vector<uint16_t> read_commands(const toml::table &root) {
    std::vector<uint16_t> codes;
    auto add = [&](const std::string &name, const toml::node &where) {
        auto code = command_code_of(name);
        if (!code) fail(where, "unknown command '" + name + "' in [commands] allow");
        codes.push_back(*code);
    };
    const toml::table *t = get_table(root, "commands");
    const toml::node *allow = t ? t->get("allow") : nullptr;
    if (t) check_keys(*t, "[commands]", {"allow"});
    // Only an absent allow brings the defaults. An empty list, allow = [], is taken as given and
    // allows no command.
    if (!allow) {
        for (const auto &name : default_allowed_commands()) add(name, root);
    } else {
        const toml::array *list = allow->as_array();
        if (!list) fail(*allow, "allow is a list of command names, e.g. [\"Sys.GetInfo\"]");
        for (const toml::node &item : *list) {
            auto name = item.value<std::string>();
            if (!name) fail(item, "allow holds command names in quotes");
            add(*name, item);
        }
    }
    // A command listed by name and again by its 0x code gives the same number twice. unique()
    // removes only neighbours, so the sort has to come first.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Names to codes, from the library's catalogue (built once).
const std::map<std::string, uint16_t> &command_names() {
    // Built at the first call; C++ makes this initialisation safe between threads.
    static const std::map<std::string, uint16_t> kNames = [] {
        std::map<std::string, uint16_t> m;
        // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and
        // never end the loop. If two codes shared a name, emplace would keep the lower one.
        for (unsigned code = 0; code <= 0xFFFF; ++code)
            if (const char *name = kox_map_cmdcode(code)) m.emplace(name, uint16_t(code));
        return m;
    }();
    return kNames;
}

} // namespace

std::string ReaderConfig::connection() const {
    // Tests whether a number is present, not its value, so serial 0 gives "usb:0".
    return usb ? "usb:" + std::to_string(*usb) : "port:" + port;
}

const std::vector<std::string> &default_allowed_commands() {
    static const std::vector<std::string> kNames = {
        "Sys.GetInfo",      "VHL.Select", "VHL.GetSnr",      "VHL.Read",       "VHL.IsSelected",
        "VHL.GetLegacyATR", "VHL.GetATR", "VHL.GetFileInfo", "VHL.GetCardType"};
    return kNames;
}

// A 0x code is converted without asking the catalogue, so one with no name passes too. At most
// four digits are taken, which fits 16 bits: for "0x0102" v goes 0, 1, 16, 258. A bare "0x" is
// looked up as a name.
std::optional<uint16_t> command_code_of(const std::string &text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 6) return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
            v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(text[i]))
                                      ? text[i] - '0'
                                      : std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10);
        }
        return uint16_t(v);
    }
    auto it = command_names().find(text);
    if (it == command_names().end()) return std::nullopt;
    return it->second;
}

// Keeps out '/', which separates MQTT levels, and the wildcards '+' and '#'. The casts matter:
// isalnum() is undefined for negative char values.
bool is_topic_level(const std::string &text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

std::optional<Config> load_config(const std::string &path, std::string &error) {
    Config config;
    config.path = path;
    try {
        // Throws parse_error for bad syntax, which the first handler below turns into the error
        // text.
        toml::table root = toml::parse_file(path);
        check_keys(root, "the file", {"gateway", "broker", "reader", "commands"});
        config.gateway = read_gateway(root);
        config.broker = read_broker(root);
        config.readers = read_readers(root);
        config.allowed_commands = read_commands(root);
    } catch (const toml::parse_error &e) {
        std::ostringstream out;
        out << path << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
            << e.description();
        error = out.str();
        return std::nullopt;
    } catch (const ConfigError &e) {
        std::ostringstream out;
        out << path;
        if (e.where.line) out << ":" << e.where.line << ":" << e.where.column;
        out << ": " << e.text;
        error = out.str();
        return std::nullopt;
    }
    return config;
}

} // namespace koxd
