// kox_card_ndef_*: the tag mapping of the card's kind.
#include "tags/tags.h"

namespace kox::card {
namespace {

const TagMapping *mapping_of(kox_card_kind kind) {
    switch (kind) {
    case KOX_CARD_KIND_ULTRALIGHT:
        return &kType2;
    case KOX_CARD_KIND_ISO14443_4:
        return &kType4;
    case KOX_CARD_KIND_ISO15693:
        return &kType5;
    case KOX_CARD_KIND_MIFARE_CLASSIC_1K:
    case KOX_CARD_KIND_MIFARE_CLASSIC_4K:
    case KOX_CARD_KIND_MIFARE_MINI:
        return &kMifare;
    case KOX_CARD_KIND_UNKNOWN:
        break;
    }
    return nullptr;
}

} // namespace
} // namespace kox::card

using namespace kox::card;

extern "C" {

KOX_CARD_API kox_errcode kox_card_ndef_read(kox_protocol *stack, const kox_card_info *card,
                                            uint8_t *msg, size_t size, size_t *len) {
    if (!stack || !card || (!msg && size) || !len) return KOX_ERR_INVALID_API_CALL;
    *len = 0;
    const TagMapping *m = mapping_of(card->kind);
    if (!m) return KOX_CARD_ERR_NOT_SUPPORTED;
    Tag t{stack, *card};
    return m->read(t, msg, size, len);
}

KOX_CARD_API kox_errcode kox_card_ndef_capacity(kox_protocol *stack, const kox_card_info *card,
                                                size_t *capacity) {
    if (!stack || !card || !capacity) return KOX_ERR_INVALID_API_CALL;
    *capacity = 0;
    const TagMapping *m = mapping_of(card->kind);
    if (!m) return KOX_CARD_ERR_NOT_SUPPORTED;
    Tag t{stack, *card};
    return m->capacity(t, capacity);
}

KOX_CARD_API kox_errcode kox_card_ndef_write(kox_protocol *stack, const kox_card_info *card,
                                             const uint8_t *msg, size_t len) {
    if (!stack || !card || (!msg && len) || len > 0xFFFE) return KOX_ERR_INVALID_API_CALL;
    const TagMapping *m = mapping_of(card->kind);
    if (!m) return KOX_CARD_ERR_NOT_SUPPORTED;
    Tag t{stack, *card};
    return m->write(t, msg, len);
}

KOX_CARD_API kox_errcode kox_card_ndef_format(kox_protocol *stack, const kox_card_info *card) {
    if (!stack || !card) return KOX_ERR_INVALID_API_CALL;
    const TagMapping *m = mapping_of(card->kind);
    if (!m) return KOX_CARD_ERR_NOT_SUPPORTED;
    Tag t{stack, *card};
    return m->format(t);
}

} // extern "C"
