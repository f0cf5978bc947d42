// The Sec commands of the simulated reader (secure channel).
#pragma once

#include "model/reader.h"
#include "model/secure_session.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kox::sim {

// Keys of security levels 1..3; a level without a key refuses authentication.
using SecureKeys = std::array<std::optional<std::array<uint8_t, 16>>, 4>;

// Adds Sec.AuthPhase1, Sec.AuthPhase2 and Sec.Tunnel to `reader`; tunnelled
// commands run through Reader::execute. Sys.Reset ends the session. Returns
// the session for tests to look at; the reader keeps it alive.
std::shared_ptr<SecureSession> install_secure_commands(Reader &reader, const SecureKeys &keys);

// Name of the environment variable that holds the key of `level`:
// "KOX_SIM_SEC_KEY1" .. "KOX_SIM_SEC_KEY3".
std::string secure_key_variable(int level);
// Reads the keys of levels 1..3 from those variables (32 hex digits each); a
// variable that is not set leaves its level without a key. False, with
// `error` naming the variable (never its value), when one is malformed.
bool secure_keys_from_environment(SecureKeys &keys, std::string &error);

} // namespace kox::sim
