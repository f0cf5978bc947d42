// The gateway's configuration: what koxd.toml says, checked and completed
// with the defaults. load_config() is the only reader of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace koxd {

struct GatewayConfig {
    std::string prefix = "kox"; // first topic level
    std::string site;
    std::string id;
    std::string spool = "/var/lib/koxd/spool"; // directory of the on-disk spool
    uint32_t spool_limit = 100000;              // events kept while the broker is away
    uint32_t poll_interval_ms = 200;            // how often each reader is asked for a card
    uint32_t stats_interval_s = 30;
    bool discover_usb = false; // serve every connected USB reader, named usb-<serial>
};

enum class MqttProtocol { Auto, V5, V311 };

struct BrokerConfig {
    std::string host = "localhost";
    uint16_t port = 0; // 0: 8883 with TLS, 1883 without
    std::string client_id; // empty: koxd-<site>-<id>
    std::string username;
    std::string password_file;
    std::string ca_file; // TLS is on when given
    std::string cert_file;
    std::string key_file;
    uint32_t keepalive_s = 30;
    MqttProtocol protocol = MqttProtocol::Auto;

    uint16_t effective_port() const { return port ? port : ca_file.empty() ? 1883 : 8883; }
};

struct ReaderConfig {
    std::string name;
    std::string port;                   // serial device, or empty
    std::optional<int64_t> usb;         // USB serial number, or none
    uint32_t baud = 115200;
    char parity = 'N';
    std::string key_file;               // secure channel key, or empty
    int level = 0;                      // secure channel level 1..3, 0: none
    bool autoread = true;               // fetch autoread messages
    bool discovered = false;            // found by discover_usb, not named in the file

    // The same reader opened the same way: a reload leaves it running.
    bool same_connection(const ReaderConfig &o) const {
        return port == o.port && usb == o.usb && baud == o.baud && parity == o.parity &&
               key_file == o.key_file && level == o.level && autoread == o.autoread;
    }
    // "port:/dev/ttyUSB0" or "usb:12345678".
    std::string connection() const;
};

struct Config {
    std::string path;
    GatewayConfig gateway;
    BrokerConfig broker;
    std::vector<ReaderConfig> readers;
    std::vector<uint16_t> allowed_commands; // sorted, unique
};

// The commands a gateway allows when [commands] allow is not given:
// Sys.GetInfo and the VHL commands that only read the card.
const std::vector<std::string> &default_allowed_commands();

// Reads and checks `path`. On failure answers nothing and sets `error` to a
// text that names the file, the line and what is wrong.
std::optional<Config> load_config(const std::string &path, std::string &error);

// A command name of the catalogue ("VHL.Read") or a code ("0x0102").
std::optional<uint16_t> command_code_of(const std::string &text);

// True when `text` can be one topic level: letters, digits, '-', '_', '.'.
bool is_topic_level(const std::string &text);

} // namespace koxd
