// Making one found card the reader's current card, and APDUs to it.
#include "reader/commands.h"

#include <cstring>
#include <vector>

namespace kox::card {

kox_errcode select_type_a(kox_protocol *stack, const kox_card_info &c) {
    const uint8_t wupa[] = {1};
    uint8_t atqa[2];
    kox_errcode rc = exec(stack, command("Iso14a.RequestLegacy"), wupa, atqa, 2, nullptr);
    if (rc != KOX_OK) return rc;
    uint8_t select[2 + 10] = {0, uint8_t(c.uid_len * 8)};
    std::memcpy(select + 2, c.uid, c.uid_len);
    uint8_t answer[2 + 10];
    size_t n = 0;
    rc = exec(stack, command("Iso14a.Select"), std::span<const uint8_t>(select, 2 + c.uid_len),
              answer, sizeof answer, &n);
    if (rc != KOX_OK) return rc;
    if (n != 2u + c.uid_len || std::memcmp(answer + 2, c.uid, c.uid_len) != 0)
        return KOX_CARD_ERR_NO_CARD;
    if (c.kind != KOX_CARD_KIND_ISO14443_4) return KOX_OK;
    const uint8_t rats[] = {0x50};
    uint8_t ats[32];
    return exec(stack, command("Iso14a.RequestATS"), rats, ats, sizeof ats, &n);
}

kox_errcode select_type_b(kox_protocol *stack, const kox_card_info &c) {
    constexpr uint8_t kSlotCode = 4;
    const uint8_t wupb[] = {0x08 | kSlotCode, 0x00};
    uint8_t answer[1 + 11 * 11];
    size_t n = 0;
    kox_errcode rc =
        exec(stack, command("Iso14b.Request"), wupb, answer, sizeof answer, &n, kSlotCode);
    if (rc != KOX_OK && device_status_of(rc, command("Iso14b.Request")) != 0x02) return rc;
    // ATTRIB: PUPI, param 1 (default TR0/TR1, SOF and EOF), param 2 (106
    // kbit/s, FSDI 5), param 3 (ISO 14443-4), CID 0.
    uint8_t attrib[8] = {c.uid[0], c.uid[1], c.uid[2], c.uid[3], 0x00, 0x05, 0x01, 0x00};
    return exec(stack, command("Iso14b.Attrib"), attrib, nullptr, 0, &n);
}

kox_errcode address_label(kox_protocol *stack, const kox_card_info &c) {
    uint8_t mode[9] = {1}; // addressed: later label commands go to this UID
    std::memcpy(mode + 1, c.uid, 8);
    return exec(stack, command("Iso15.SetMode"), mode, nullptr, 0, nullptr);
}

} // namespace kox::card

using namespace kox::card;

extern "C" {

KOX_CARD_API kox_errcode kox_card_select(kox_protocol *stack, const kox_card_info *card) {
    if (!stack || !card || card->uid_len > sizeof card->uid) return KOX_ERR_INVALID_API_CALL;
    switch (card->tech) {
    case KOX_CARD_TECH_ISO14443A:
        return select_type_a(stack, *card);
    case KOX_CARD_TECH_ISO14443B:
        return card->uid_len == 4 ? select_type_b(stack, *card) : KOX_ERR_INVALID_API_CALL;
    case KOX_CARD_TECH_ISO15693:
        return card->uid_len == 8 ? address_label(stack, *card) : KOX_ERR_INVALID_API_CALL;
    }
    return KOX_ERR_INVALID_API_CALL;
}

KOX_CARD_API kox_errcode kox_card_transmit(kox_protocol *stack, const uint8_t *apdu,
                                           size_t apdu_len, uint8_t *resp, size_t resp_size,
                                           size_t *resp_len, uint16_t *sw) {
    constexpr size_t kMaxApdu = 0xFFFF - 2;
    if (!stack || !apdu || apdu_len == 0 || apdu_len > kMaxApdu || (!resp && resp_size) ||
        !resp_len || !sw)
        return KOX_ERR_INVALID_API_CALL;
    *resp_len = 0;
    std::vector<uint8_t> params(2 + apdu_len);
    params[0] = uint8_t(apdu_len >> 8);
    params[1] = uint8_t(apdu_len);
    std::memcpy(params.data() + 2, apdu, apdu_len);
    std::vector<uint8_t> answer(resp_size + 2);
    size_t n = 0;
    kox_errcode rc = exec(stack, command("Iso14L4.ExchangeAPDU"), params, answer.data(),
                          answer.size(), &n, uint32_t(apdu_len));
    if (rc == KOX_ERR_BUFFER_OVERFLOW) return rc;
    if (rc != KOX_OK) return rc;
    if (n < 2) return KOX_CARD_ERR_CARD_ANSWER;
    *sw = uint16_t(answer[n - 2] << 8 | answer[n - 1]);
    *resp_len = n - 2;
    if (n > 2) std::memcpy(resp, answer.data(), n - 2);
    return KOX_OK;
}

} // extern "C"
