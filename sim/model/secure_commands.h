// The Sec commands of the simulated reader (secure channel).
#pragma once

#include "model/reader.h"
#include "model/secure_session.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace kox::sim {

// Keys of security levels 1..3; a level without a key refuses authentication.
using SecureKeys = std::array<std::optional<std::array<uint8_t, 16>>, 4>;

// Adds Sec.AuthPhase1, Sec.AuthPhase2 and Sec.Tunnel to `reader`; tunnelled
// commands run through Reader::execute. Sys.Reset ends the session. Returns
// the session for tests to look at; the reader keeps it alive.
std::shared_ptr<SecureSession> install_secure_commands(Reader &reader, const SecureKeys &keys);

} // namespace kox::sim
