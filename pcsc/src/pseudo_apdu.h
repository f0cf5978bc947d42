// The class FF commands that a contactless PC/SC reader answers itself
// (the storage-card pseudo-APDUs): their parsing into a command, and the
// status words of their answers. Parsing checks only what the bytes say
// (lengths, P1/P2, Le); what a card can do is decided when the command runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::ifd {

inline constexpr uint8_t kPseudoCla = 0xFF;

// Status words of the pseudo-APDUs.
namespace sw {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kFailed = 0x6300; // e.g. authentication refused
inline constexpr uint16_t kMemoryFailure = 0x6581;
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kSecurityNotSatisfied = 0x6982; // e.g. read before authentication
inline constexpr uint16_t kNotSupported = 0x6A81;
inline constexpr uint16_t kBlockOutOfRange = 0x6A82;
inline constexpr uint16_t kWrongP1P2 = 0x6B00;
inline constexpr uint16_t kWrongLe = 0x6C00; // low byte: the length there is
inline constexpr uint16_t kClaNotSupported = 0x6E00;
} // namespace sw

// Volatile key slots of LOAD KEYS (P2) and of the authentications.
inline constexpr uint8_t kKeySlots = 0x20;
inline constexpr size_t kMifareKeySize = 6;
inline constexpr uint8_t kKeyTypeA = 0x60;
inline constexpr uint8_t kKeyTypeB = 0x61;

enum class PseudoIns : uint8_t {
    GetData,      // FF CA P1 00 Le
    LoadKey,      // FF 82 00 slot 06 key
    Authenticate, // FF 86 00 00 05 01 block(2) type slot, or FF 88 block(2) type slot
    ReadBinary,   // FF B0 block(2) Le
    UpdateBinary, // FF D6 block(2) Lc data
};

// What GET DATA asks for (its P1).
enum class DataItem : uint8_t { Uid = 0x00, Historical = 0x01, Sak = 0x02, Atqa = 0x03 };

struct PseudoCommand {
    PseudoIns ins = PseudoIns::GetData;
    DataItem item = DataItem::Uid;
    size_t le = 0;      // GET DATA, READ BINARY: 0 asks for everything there is
    uint16_t block = 0; // P1P2 (or the authentication's block bytes)
    uint8_t key_type = 0;
    uint8_t key_slot = 0;
    std::span<const uint8_t> data; // the key of LOAD KEYS, the data of UPDATE BINARY
};

// A parsed pseudo-APDU: the command, or the status word that refuses it.
struct ParsedPseudoApdu {
    std::optional<PseudoCommand> command;
    uint16_t status = sw::kOk;
};

// Parses an APDU of class FF; `apdu` must outlive the command's `data`.
ParsedPseudoApdu parse_pseudo_apdu(std::span<const uint8_t> apdu);

// An answer of status word `status` only.
std::vector<uint8_t> status_answer(uint16_t status);
// `data` followed by 90 00; with 0 < le < its size the answer is 6C and the
// size instead, so the caller can ask again.
std::vector<uint8_t> data_answer(std::span<const uint8_t> data, size_t le);

} // namespace kox::ifd
