#include "reader/card_kind.h"

namespace kox::card {

kox_card_kind infer_kind(const kox_card_info &c) {
    switch (c.tech) {
    case KOX_CARD_TECH_ISO14443A:
        switch (c.sak) {
        case 0x08:
        case 0x88: // 1K of another maker
        case 0x28: // 1K beside a layer 4 application: reached as MIFARE
            return KOX_CARD_KIND_MIFARE_CLASSIC_1K;
        case 0x18:
        case 0x38:
            return KOX_CARD_KIND_MIFARE_CLASSIC_4K;
        case 0x09:
            return KOX_CARD_KIND_MIFARE_MINI;
        case 0x00:
            return KOX_CARD_KIND_ULTRALIGHT;
        default:
            return (c.sak & 0x20) && c.ats_len ? KOX_CARD_KIND_ISO14443_4 : KOX_CARD_KIND_UNKNOWN;
        }
    case KOX_CARD_TECH_ISO14443B:
        // ATQB: 50, PUPI (4), application data (4), protocol info (3);
        // protocol info byte 2, bit 0: ISO 14443-4 compliant.
        return c.atqb_len == 12 && (c.atqb[10] & 0x01) ? KOX_CARD_KIND_ISO14443_4
                                                       : KOX_CARD_KIND_UNKNOWN;
    case KOX_CARD_TECH_ISO15693:
        return KOX_CARD_KIND_ISO15693;
    }
    return KOX_CARD_KIND_UNKNOWN;
}

} // namespace kox::card
