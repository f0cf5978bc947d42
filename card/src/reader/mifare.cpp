// MIFARE Classic sectors behind keys (Mif.AuthUser, Mif.Read, Mif.Write).
#include "reader/commands.h"

#include <cstring>

namespace kox::card {
namespace {

constexpr uint8_t kMifErrAuth = 0x04;
constexpr size_t kBlock = 16;

} // namespace

bool mifare_kind(kox_card_kind kind) {
    return kox_card_mifare_sectors(kind) != 0;
}

} // namespace kox::card

using namespace kox::card;

extern "C" {

KOX_CARD_API unsigned kox_card_mifare_sectors(kox_card_kind kind) {
    switch (kind) {
    case KOX_CARD_KIND_MIFARE_CLASSIC_1K:
        return 16;
    case KOX_CARD_KIND_MIFARE_CLASSIC_4K:
        return 40;
    case KOX_CARD_KIND_MIFARE_MINI:
        return 5;
    default:
        return 0;
    }
}

KOX_CARD_API unsigned kox_card_mifare_first_block(unsigned sector) {
    return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16;
}

KOX_CARD_API unsigned kox_card_mifare_sector_blocks(unsigned sector) {
    return sector < 32 ? 4 : 16;
}

KOX_CARD_API kox_errcode kox_card_mifare_auth(kox_protocol *stack, const kox_card_info *card,
                                              unsigned block, uint8_t key_type,
                                              const uint8_t key[6]) {
    if (!stack || !card || !key || block > 0xFF ||
        (key_type != KOX_CARD_KEY_A && key_type != KOX_CARD_KEY_B))
        return KOX_ERR_INVALID_API_CALL;
    if (!mifare_kind(card->kind)) return KOX_CARD_ERR_NOT_SUPPORTED;
    uint8_t params[8] = {key_type, uint8_t(block)};
    std::memcpy(params + 2, key, 6);
    kox_errcode rc = exec(stack, command("Mif.AuthUser"), params, nullptr, 0, nullptr);
    if (device_status_of(rc, command("Mif.AuthUser")) != kMifErrAuth) return rc;
    // A card that refused a key stops answering until it is selected again.
    kox_errcode again = kox_card_select(stack, card);
    return again == KOX_OK ? KOX_CARD_ERR_AUTH : again;
}

KOX_CARD_API kox_errcode kox_card_mifare_read_block(kox_protocol *stack, unsigned block,
                                                    uint8_t data[16]) {
    if (!stack || !data || block > 0xFF) return KOX_ERR_INVALID_API_CALL;
    const uint8_t params[] = {uint8_t(block)};
    return exec(stack, command("Mif.Read"), params, data, kBlock, nullptr);
}

KOX_CARD_API kox_errcode kox_card_mifare_write_block(kox_protocol *stack, unsigned block,
                                                     const uint8_t data[16]) {
    if (!stack || !data || block > 0xFF) return KOX_ERR_INVALID_API_CALL;
    uint8_t params[1 + kBlock] = {uint8_t(block)};
    std::memcpy(params + 1, data, kBlock);
    return exec(stack, command("Mif.Write"), params, nullptr, 0, nullptr);
}

KOX_CARD_API kox_errcode kox_card_mifare_read_sector(kox_protocol *stack,
                                                     const kox_card_info *card, unsigned sector,
                                                     uint8_t key_type, const uint8_t key[6],
                                                     uint8_t *data, size_t size) {
    if (!card || !data) return KOX_ERR_INVALID_API_CALL;
    if (sector >= kox_card_mifare_sectors(card->kind)) return KOX_ERR_INVALID_API_CALL;
    unsigned first = kox_card_mifare_first_block(sector);
    unsigned blocks = kox_card_mifare_sector_blocks(sector);
    if (size < blocks * kBlock) return KOX_ERR_BUFFER_OVERFLOW;
    kox_errcode rc = kox_card_mifare_auth(stack, card, first, key_type, key);
    for (unsigned b = 0; b < blocks && rc == KOX_OK; ++b)
        rc = kox_card_mifare_read_block(stack, first + b, data + b * kBlock);
    return rc;
}

} // extern "C"
