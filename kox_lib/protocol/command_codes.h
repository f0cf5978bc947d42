// The reader commands the library sends on its own and the limits of a
// command frame, in one place for the reader protocol layer, the command
// functions and the secure channel. Every code is checked at compile time
// against the name the command catalogue gives it.
#pragma once

#include "catalog/command_catalog.h"
#include "kox_cmd.h"

#include <cstdint>
#include <string_view>

namespace kox::codes {

inline constexpr uint16_t kSysGetInfo = 0x0004;
inline constexpr uint16_t kSysCfgGetValue = 0x0008;
inline constexpr uint16_t kSysCfgSetValue = 0x0009;
inline constexpr uint16_t kArGetMessage = 0x0501;
inline constexpr uint16_t kSecAuthPhase1 = 0x0704;
inline constexpr uint16_t kSecAuthPhase2 = 0x0705;
inline constexpr uint16_t kSecTunnel = 0x0706;
// Stops a command that runs continuously; no command of its own.
inline constexpr uint16_t kBreak = 0xFFFF;

// Longest parameter block of a command (its two-byte length field).
inline constexpr uint32_t kMaxParamsLen = KOX_CMD_PARAMS_MAX_LEN;
// Largest value a command frame's mode byte carries (the reader protocol
// layer refuses modes above KOX_MODE_BREAK).
inline constexpr uint32_t kMaxModeByte = 0xFF;
// Longest command a tunnel frame carries (its two-byte length field).
inline constexpr uint32_t kMaxTunnelledLen = 0xFFFF;

// The catalogue's name of `code`, empty when it has none.
constexpr std::string_view catalogued_name(uint16_t code) {
    for (const catalog::CommandRow &row : catalog::kCommandRows)
        if (row.code == code) return row.name;
    return {};
}

static_assert(catalogued_name(kSysGetInfo) == "Sys.GetInfo");
static_assert(catalogued_name(kSysCfgGetValue) == "Sys.CfgGetValue");
static_assert(catalogued_name(kSysCfgSetValue) == "Sys.CfgSetValue");
static_assert(catalogued_name(kArGetMessage) == "AR.GetMessage");
static_assert(catalogued_name(kSecAuthPhase1) == "Sec.AuthPhase1");
static_assert(catalogued_name(kSecAuthPhase2) == "Sec.AuthPhase2");
static_assert(catalogued_name(kSecTunnel) == "Sec.Tunnel");
static_assert(catalogued_name(kBreak).empty(), "the break is no catalogued command");
static_assert(kMaxParamsLen == 0xFFFF && kMaxTunnelledLen == 0xFFFF);

} // namespace kox::codes
