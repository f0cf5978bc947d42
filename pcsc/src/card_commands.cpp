/*
 * Turns the steps of reaching a type A card into reader commands, each a blocking kox_exec_cmd
 * made through exec() on the one stack pointer the object holds. A card is brought up with
 * wake_up, then select and, if its SAK announces ISO/IEC 14443-4, request_ats; APDU exchange,
 * presence check and deselect need a card activated that far. No card state is kept here, so the
 * order is up to the caller. Answers are gathered in local buffers and handed out only once they
 * are complete.
 */
#include "card_commands.h"

#include <algorithm>

namespace kox::ifd {
namespace {

constexpr uint32_t kShortTimeoutMs = 50;
// The select of a cascade level answers SAK, UID length, UID bytes.
constexpr size_t kSelectAnswerMax = 12;
constexpr size_t kAtsMax = 32;
// The cascade tag that opens an incomplete UID part.
constexpr uint8_t kCascadeTag = 0x88;
constexpr int kCascadeLevels = 3;

// APDU exchanges get 20 ms per request byte on top of a fixed allowance.
uint32_t apdu_timeout(size_t apdu_len) {
    // A 5-byte APDU gets 5 * 20 + 950 = 1050 ms.
    return uint32_t(apdu_len) * 20 + 950;
}

} // namespace

bool is_no_card(kox_errcode rc) {
    // Bits 8 to 15 are left out of the comparison, so the same status byte matches whichever
    // command group reported it.
    return (rc & 0xFFFF0000u) == KOX_ERRGRP_DEVICE && (rc & 0xFFu) == kStatusNoCard;
}

kox_errcode CardCommands::exec(uint16_t code, std::span<const uint8_t> params, uint8_t *resp,
                               uint32_t resp_size, uint32_t *resp_len, uint32_t timeout) {
    return kox_exec_cmd(stack_, code, params.data(), uint32_t(params.size()), resp, resp_size,
                        resp_len, timeout);
}

kox_errcode CardCommands::wake_up(uint16_t &atqa) {
    const uint8_t wakeup[] = {0x01};
    uint8_t answer[2];
    uint32_t len = 0;
    kox_errcode rc =
        exec(code::kIso14aRequest, wakeup, answer, sizeof answer, &len, kShortTimeoutMs);
    if (rc != KOX_OK) return rc;
    // exec() accepts a shorter answer when given a length pointer, so the size is checked here.
    if (len != sizeof answer) return KOX_ERR_PAYLOAD_FORMAT;
    atqa = uint16_t(answer[0] << 8 | answer[1]);
    return KOX_OK;
}

kox_errcode CardCommands::select(SelectedCard &card) {
    SelectedCard found;
    for (int level = 0; level < kCascadeLevels; ++level) {
        const uint8_t request[] = {uint8_t(level), 0};
        uint8_t answer[kSelectAnswerMax];
        uint32_t len = 0;
        kox_errcode rc =
            exec(code::kIso14aSelect, request, answer, sizeof answer, &len, kShortTimeoutMs);
        if (rc != KOX_OK) return rc;
        // The length test comes first because len - 2 would wrap around for a shorter answer.
        if (len < 2 || answer[1] > len - 2) return KOX_ERR_PAYLOAD_FORMAT;
        found.sak = answer[0];
        std::span<const uint8_t> part(answer + 2, answer[1]);
        const bool incomplete = (found.sak & 0x04) != 0;
        // The part 88 04 11 22 adds only 04 11 22, and four bytes from the next level complete a
        // 7-byte UID. In a complete part 0x88 is an ordinary UID byte and stays.
        if (incomplete && !part.empty() && part[0] == kCascadeTag) part = part.subspan(1);
        found.uid.insert(found.uid.end(), part.begin(), part.end());
        if (!incomplete) {
            card = std::move(found);
            return KOX_OK;
        }
    }
    return KOX_ERR_PAYLOAD_FORMAT; // still incomplete after the last cascade level
}

kox_errcode CardCommands::request_ats(std::vector<uint8_t> &ats) {
    const uint8_t rats[] = {0x80};
    uint8_t answer[kAtsMax];
    uint32_t len = 0;
    kox_errcode rc =
        exec(code::kIso14aRequestAts, rats, answer, sizeof answer, &len, kShortTimeoutMs);
    if (rc != KOX_OK) return rc;
    ats.assign(answer, answer + len);
    return KOX_OK;
}

kox_errcode CardCommands::exchange_apdu(std::span<const uint8_t> apdu,
                                        std::vector<uint8_t> &response, size_t capacity) {
    std::vector<uint8_t> request;
    request.reserve(apdu.size() + 2);
    // The APDU is preceded by its length, high byte first: 5 bytes are announced as 00 05.
    request.push_back(uint8_t(apdu.size() >> 8));
    request.push_back(uint8_t(apdu.size()));
    request.insert(request.end(), apdu.begin(), apdu.end());
    std::vector<uint8_t> answer(std::min<size_t>(capacity, 0xFFFF));
    uint32_t len = 0;
    kox_errcode rc = exec(code::kIso14L4ExchangeApdu, request, answer.data(),
                          uint32_t(answer.size()), &len, apdu_timeout(apdu.size()));
    if (rc != KOX_OK) return rc;
    // Cuts the buffer from its full capacity to the bytes received.
    answer.resize(len);
    response = std::move(answer);
    return KOX_OK;
}

kox_errcode CardCommands::deselect() {
    // Without buffer and length pointer, success also means that the response carried no payload.
    return exec(code::kIso14L4Deselect, {}, nullptr, 0, nullptr, kShortTimeoutMs);
}

kox_errcode CardCommands::check_layer4_presence() {
    // Control byte: CRC added and checked; one data byte; the card's own
    // time to answer (big-endian ms); no speed byte; R(NAK) of block 0.
    const uint8_t request[] = {0x03, 0x00, 0x01, 0x00, uint8_t(kShortTimeoutMs), 0xB2};
    uint8_t answer[8];
    uint32_t len = 0;
    // The content of the answer is not looked at; the result code alone tells whether the card is
    // there. The extra 500 ms let the card's own 50 ms run out first, so the reader can report a
    // missing card before the command times out.
    return exec(code::kIso14aTransparent, request, answer, sizeof answer, &len,
                kShortTimeoutMs + 500);
}

kox_errcode CardCommands::halt() {
    return exec(code::kIso14aHalt, {}, nullptr, 0, nullptr, kShortTimeoutMs);
}

} // namespace kox::ifd
