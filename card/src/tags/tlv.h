// TLV blocks inside tag memory, shared by the Type 2, Type 5 and MIFARE
// Classic mappings and kox_ndef_tlv_*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kox::card {

inline constexpr uint8_t kTlvNull = 0x00;
inline constexpr uint8_t kTlvNdef = 0x03;
inline constexpr uint8_t kTlvTerminator = 0xFE;

struct Tlv {
    uint8_t type = 0;
    size_t start = 0;  // offset of the type byte
    size_t value = 0;  // offset of the value
    size_t length = 0; // value bytes
    size_t end = 0;    // offset after the value
};

// The first TLV at or after `at` (NULL TLVs skipped); none at the end of the
// area or, with `malformed` set, when it runs past the area.
std::optional<Tlv> next_tlv(std::span<const uint8_t> area, size_t at, bool &malformed);
// Bytes of the type and length fields for a value of `len` bytes (2 or 4).
size_t tlv_header_size(size_t len);
// Writes type and length into out[0..4); answers their size.
size_t put_tlv_header(uint8_t type, size_t len, uint8_t *out);

} // namespace kox::card
