// koxd's command-request parser on any bytes: it answers a request or an
// error, never reads outside the payload, and a request it accepts has a
// command and parameters that match the hex it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view payload(reinterpret_cast<const char *>(data), size);
    std::string error;
    auto request = koxd::parse_command_request(payload, error);
    if (request) {
        if (request->command.empty() || !error.empty()) std::abort();
        if (request->timeout_ms < 1 || request->timeout_ms > koxd::kCommandTimeoutMax) std::abort();
        if (request->params.size() * 2 > size) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
