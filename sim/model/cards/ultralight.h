// The Ultralight family: MIFARE Ultralight and NTAG213/215/216, type A
// memory cards of 4-byte pages. Page 0 and 1 hold the UID and its check
// bytes (BCC0 in page 0), page 2 the second check byte, an internal byte and
// the two static lock bytes, page 3 the capability container (one-time
// programmable); the user pages follow. NTAG21x cards end in their dynamic
// lock, configuration, password and PACK pages and answer GET_VERSION.
//
// READ gives 16 bytes from a page (rolling over to page 0 past the last);
// WRITE puts 4 bytes into one page: the UID pages are refused, the lock and
// capability container bytes only gain bits, and a page under a set static
// lock bit is refused. Dynamic lock bits and passwords are not enforced.
#pragma once

#include "model/state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

inline constexpr size_t kUltralightPageSize = 4;

// Pages of the card's kind (16, 45, 135, 231); 0 for other cards.
unsigned ultralight_pages(const Iso14443Card &card);
// 16 bytes from `page`; none (the card answers NAK) past the last page.
std::optional<std::array<uint8_t, 16>> ultralight_read(const Card &card, uint8_t page);
// False when the card refuses the write (it answers NAK).
bool ultralight_write(Card &card, uint8_t page, std::span<const uint8_t, kUltralightPageSize> data);
// The 8 bytes of GET_VERSION; none for a card that does not know it.
std::optional<std::vector<uint8_t>> ultralight_version(const Card &card);

} // namespace kox::sim
