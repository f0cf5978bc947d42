// A command request as it arrives on .../<reader>/cmd:
//   {"command": "Sys.GetInfo", "params": "HEX", "timeout": 500, "id": "any"}
// `command` is a name of the command catalogue or a 0x code; `params` (hex,
// default none), `timeout` (ms, default 1000) and `id` (a text or number,
// echoed in the answer: the correlation of MQTT 3.1.1) are optional; other
// members are ignored. The parser takes any bytes and answers a request or
// a text that says what is wrong; it never reads outside the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koxd {

struct CommandRequest {
    std::string command;         // as given
    std::vector<uint8_t> params;
    uint32_t timeout_ms = 1000;
    std::string id_json;         // the id member's value as JSON text, or empty
};

// Longest payload taken: the parameters of the longest command, in hex.
constexpr size_t kCommandRequestMax = 140000;
constexpr uint32_t kCommandTimeoutMax = 30000;

std::optional<CommandRequest> parse_command_request(std::string_view payload, std::string &error);

} // namespace koxd
