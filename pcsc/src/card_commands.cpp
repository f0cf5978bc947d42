/*
 * Turns card operations into single reader commands: a method lays out the request bytes, runs the
 * command through kox_exec_cmd with a timeout, and checks the answer's length before it picks the
 * fields out. Errors of the command are passed on as they are, and an answer of the wrong shape
 * becomes KOX_ERR_PAYLOAD_FORMAT. Results are written to the caller's variables only once the
 * answer has passed its checks. The order of calls is the caller's: a card is woken and selected
 * before anything is exchanged with it.
 */
#include "card_commands.h"

#include <algorithm>
#include <cstring>

namespace kox::ifd {
namespace {

// The time a raw frame gives the card to answer, and the handler's timeout
// for Sys.GetInfo (the table's rule gives 100 ms). Every other timeout is
// the table's rule.
constexpr uint32_t kShortTimeoutMs = 50;
// The select of a cascade level answers SAK, UID length, UID bytes.
constexpr size_t kSelectAnswerMax = 12;
constexpr size_t kAtsMax = 32;
// The cascade tag that opens an incomplete UID part.
constexpr uint8_t kCascadeTag = 0x88;
// Two parts of 3 bytes behind a cascade tag and a last one of 4 make the longest UID, 10 bytes.
constexpr int kCascadeLevels = 3;
// Type B request answers: a count, then 11 bytes per card.
constexpr size_t kAtqbSize = 11;
constexpr size_t kTypeBAnswerMax = 1 + 11 * kAtqbSize;
// Label inventory answers: more byte, count, 8 bytes per label.
constexpr size_t kInventoryAnswerMax = 2 + 16 * 8;
// The block size field has 5 bits and holds the size less one, so 32 is the largest.
constexpr size_t kLabelBlockMax = 32;
// The label answers with its response flags first; bit 0 means an error.
constexpr uint8_t kLabelErrorFlag = 0x01;
// The reader's status of a label refusing an access (range, lock, key).
constexpr uint8_t kStatusLabelMemory = 0x24;

} // namespace

// The upper 16 bits name the error group; only in the device group is the low byte a status of the
// reader.
bool is_reader_status(kox_errcode rc) {
    return (rc & 0xFFFF0000u) == KOX_ERRGRP_DEVICE;
}

// Bits 8 to 15 are not compared, so a status matches whatever they hold.
bool is_device_status(kox_errcode rc, uint8_t status) {
    return is_reader_status(rc) && (rc & 0xFFu) == status;
}

bool is_no_card(kox_errcode rc) {
    return is_device_status(rc, kStatusNoCard);
}

// quantity goes into the timeout only and is not sent; it is whatever the row's timeout rule
// counts, such as bytes or labels.
kox_errcode CardCommands::exec(const kox_command_row &row, std::span<const uint8_t> params,
                               uint8_t *resp, uint32_t resp_size, uint32_t *resp_len,
                               uint32_t quantity) {
    return kox_exec_cmd(stack_, row.code, params.data(), uint32_t(params.size()), resp, resp_size,
                        resp_len, timeout_ms(row, quantity));
}

// Both ATQA bytes are kept in the order the reader sends them.
kox_errcode CardCommands::wake_up(std::array<uint8_t, 2> &atqa) {
    const uint8_t wakeup[] = {0x01};
    uint8_t answer[2];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14a.RequestLegacy"), wakeup, answer, sizeof answer, &len);
    if (rc != KOX_OK) return rc;
    if (len != sizeof answer) return KOX_ERR_PAYLOAD_FORMAT;
    atqa = {answer[0], answer[1]};
    return KOX_OK;
}

// Example with a 7-byte UID: level 0 answers SAK 04 and 88 04 A1 B2, of which 04 A1 B2 is kept;
// level 1 answers a SAK without bit 2 and the last 4 bytes. The SAK of the last level is the one
// that tells the card's type.
kox_errcode CardCommands::select(SelectedCard &card) {
    SelectedCard found;
    for (int level = 0; level < kCascadeLevels; ++level) {
        const uint8_t request[] = {uint8_t(level), 0};
        uint8_t answer[kSelectAnswerMax];
        uint32_t len = 0;
        kox_errcode rc = exec(row_named("Iso14a.Select"), request, answer, sizeof answer, &len);
        if (rc != KOX_OK) return rc;
        // len < 2 is tested first, because len - 2 is unsigned and would wrap to a huge number.
        if (len < 2 || answer[1] > len - 2) return KOX_ERR_PAYLOAD_FORMAT;
        found.sak = answer[0];
        std::span<const uint8_t> part(answer + 2, answer[1]);
        // Bit 2 of the SAK says that the UID goes on at the next level. Only then is a leading
        // 0x88 a cascade tag; in the last part it would be kept as UID.
        const bool incomplete = (found.sak & 0x04) != 0;
        if (incomplete && !part.empty() && part[0] == kCascadeTag) part = part.subspan(1);
        found.uid.insert(found.uid.end(), part.begin(), part.end());
        if (!incomplete) {
            card = std::move(found);
            return KOX_OK;
        }
    }
    return KOX_ERR_PAYLOAD_FORMAT; // still incomplete after the last cascade level
}

// The ATS is handed on unchecked; ats_historical_bytes() is what tests its TL and interface bytes.
kox_errcode CardCommands::request_ats(std::vector<uint8_t> &ats) {
    const uint8_t rats[] = {0x80};
    uint8_t answer[kAtsMax];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14a.RequestATS"), rats, answer, sizeof answer, &len);
    if (rc != KOX_OK) return rc;
    ats.assign(answer, answer + len);
    return KOX_OK;
}

kox_errcode CardCommands::get_version(std::vector<uint8_t> &version) {
    // Control byte: CRC added and checked; one data byte; the card's time to
    // answer (ms); no speed byte; GET_VERSION.
    const uint8_t request[] = {0x03, 0x00, 0x01, 0x00, uint8_t(kShortTimeoutMs), 0x60};
    uint8_t answer[2 + 16];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14a.TransparentCmd"), request, answer, sizeof answer, &len,
                          kShortTimeoutMs);
    if (rc != KOX_OK) return rc;
    // The answer starts with a big-endian length of what follows: 00 08 and 8 version bytes make
    // len 10. A length that disagrees means a damaged answer.
    if (len < 2 || size_t(answer[0] << 8 | answer[1]) != len - 2) return KOX_ERR_PAYLOAD_FORMAT;
    version.assign(answer + 2, answer + len);
    return KOX_OK;
}

// capacity bounds the answer, and response is replaced only on success. The APDU may have at most
// 65535 bytes, as its length goes out in two.
kox_errcode CardCommands::exchange_apdu(std::span<const uint8_t> apdu,
                                        std::vector<uint8_t> &response, size_t capacity) {
    std::vector<uint8_t> request;
    request.reserve(apdu.size() + 2);
    // Length first, high byte first: 261 bytes (0x105) give 01 05.
    request.push_back(uint8_t(apdu.size() >> 8));
    request.push_back(uint8_t(apdu.size()));
    request.insert(request.end(), apdu.begin(), apdu.end());
    std::vector<uint8_t> answer(std::min<size_t>(capacity, 0xFFFF));
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14L4.ExchangeAPDU"), request, answer.data(),
                          uint32_t(answer.size()), &len, uint32_t(apdu.size()));
    if (rc != KOX_OK) return rc;
    answer.resize(len);
    response = std::move(answer);
    return KOX_OK;
}

kox_errcode CardCommands::deselect() {
    return exec(row_named("Iso14L4.Deselect"), {}, nullptr, 0, nullptr);
}

// Asks a card in layer 4 for a sign of life without sending it an APDU. KOX_OK means that it
// answered; what it answered is not looked at.
kox_errcode CardCommands::check_layer4_presence(bool type_b) {
    // Control byte: CRC added and checked; one data byte; the card's own
    // time to answer (big-endian ms); no speed byte; R(NAK) of block 0.
    const uint8_t request[] = {0x03, 0x00, 0x01, 0x00, uint8_t(kShortTimeoutMs), 0xB2};
    uint8_t answer[8];
    uint32_t len = 0;
    const kox_command_row &transparent =
        type_b ? row_named("Iso14b.TransparentCmd") : row_named("Iso14a.TransparentCmd");
    return exec(transparent, request, answer, sizeof answer, &len, kShortTimeoutMs);
}

kox_errcode CardCommands::halt() {
    return exec(row_named("Iso14a.Halt"), {}, nullptr, 0, nullptr);
}

// Only the first card of the answer is used, even when the count says more.
kox_errcode CardCommands::wake_up_b(TypeBCard &card) {
    const uint8_t request[] = {0x08, 0x00}; // wake-up, slot code 0 (one slot); every AFI
    uint8_t answer[kTypeBAnswerMax];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14b.Request"), request, answer, sizeof answer, &len, 0);
    if (rc != KOX_OK) return rc;
    // One whole card takes 12 bytes: the count, then PUPI at 1 to 4, application data at 5 to 8
    // and protocol info at 9 to 11.
    if (len < 1 + kAtqbSize || answer[0] == 0) return KOX_ERR_PAYLOAD_FORMAT;
    std::copy_n(answer + 1, 4, card.pupi.begin());
    std::copy_n(answer + 5, 4, card.app_data.begin());
    std::copy_n(answer + 9, 3, card.protocol_info.begin());
    return KOX_OK;
}

// Needs the PUPI from wake_up_b(), which picks the card meant. The byte handed back still has the
// CID in its low nibble; atr_for_type_b() masks that off.
kox_errcode CardCommands::attrib(const TypeBCard &card, uint8_t &mbli) {
    // PUPI; default TR0/TR1 and SOF/EOF; 106 kbit/s both ways, FSDI 8 (256
    // bytes); ISO/IEC 14443-4; CID 0; the MBLI/CID byte wanted back.
    const uint8_t request[] = {card.pupi[0], card.pupi[1], card.pupi[2], card.pupi[3],
                               0x00,         0x08,         0x01,         0x00,
                               0x01};
    uint8_t answer[4];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso14b.Attrib"), request, answer, sizeof answer, &len);
    if (rc != KOX_OK) return rc;
    if (len < 1) return KOX_ERR_PAYLOAD_FORMAT;
    mbli = answer[0];
    return KOX_OK;
}

// The PUPI names the card to halt, so others in the field are not meant.
kox_errcode CardCommands::halt_b(const TypeBCard &card) {
    return exec(row_named("Iso14b.Halt"), card.pupi, nullptr, 0, nullptr);
}

// The request is key type, block, then the 6 key bytes. It goes through unlogged_ and not exec(),
// which would send the key over stack_.
kox_errcode CardCommands::mifare_authenticate(uint8_t key_type, uint8_t block,
                                              std::span<const uint8_t, 6> key) {
    std::array<uint8_t, 8> request{key_type, block};
    std::copy(key.begin(), key.end(), request.begin() + 2);
    const kox_command_row &auth = row_named("Mif.AuthUser");
    kox_errcode rc = kox_exec_cmd(unlogged_, auth.code, request.data(), uint32_t(request.size()),
                                  nullptr, 0, nullptr, timeout_ms(auth));
    // Wiped whatever the result; unlike a plain memset, explicit_bzero is not optimised away.
    explicit_bzero(request.data(), request.size());
    return rc;
}

// A MIFARE Classic answers only after mifare_authenticate() for the block's sector. Anything but
// 16 bytes is refused and leaves data as it was.
kox_errcode CardCommands::mifare_read(uint8_t block, std::array<uint8_t, 16> &data) {
    const uint8_t request[] = {block};
    std::array<uint8_t, 16> answer{};
    uint32_t len = 0;
    kox_errcode rc =
        exec(row_named("Mif.Read"), request, answer.data(), uint32_t(answer.size()), &len);
    if (rc != KOX_OK) return rc;
    if (len != answer.size()) return KOX_ERR_PAYLOAD_FORMAT;
    data = answer;
    return KOX_OK;
}

kox_errcode CardCommands::mifare_write(uint8_t block, std::span<const uint8_t> data) {
    std::array<uint8_t, 17> request{block};
    // The request starts out zeroed, so shorter data is padded with zeros up to 16 bytes; longer
    // data is cut.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 16), request.begin() + 1);
    return exec(row_named("Mif.Write"), request, nullptr, 0, nullptr);
}

// Gives the UID of the first label listed; others are ignored.
kox_errcode CardCommands::inventory(std::array<uint8_t, 8> &uid) {
    const uint8_t request[] = {0x00}; // every label, no DSFID
    uint8_t answer[kInventoryAnswerMax];
    uint32_t len = 0;
    const uint32_t labels_asked = 1; // what the timeout rule counts
    kox_errcode rc =
        exec(row_named("Iso15.GetUIDList"), request, answer, sizeof answer, &len, labels_asked);
    if (rc != KOX_OK) return rc;
    if (len < 2) return KOX_ERR_PAYLOAD_FORMAT;
    // An empty list is a successful command, so it is turned into the status that is_no_card()
    // knows. This must come before the length test below, which a 2-byte answer would fail.
    if (answer[1] == 0) return KOX_ERR_STATUS(code_named("Iso15.GetUIDList"), kStatusNoCard);
    if (len < 2 + uid.size()) return KOX_ERR_PAYLOAD_FORMAT;
    std::copy_n(answer + 2, uid.size(), uid.begin());
    return KOX_OK;
}

// The label commands below carry no UID of their own; this tells the reader which label they are
// for.
kox_errcode CardCommands::address_label(std::span<const uint8_t, 8> uid) {
    std::array<uint8_t, 9> request{0x01}; // addressed: the label with this UID
    std::copy(uid.begin(), uid.end(), request.begin() + 1);
    return exec(row_named("Iso15.SetMode"), request, nullptr, 0, nullptr);
}

kox_errcode CardCommands::label_memory(LabelMemory &memory) {
    uint8_t answer[16];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso15.GetSystemInformation"), {}, answer, sizeof answer, &len);
    if (rc != KOX_OK) return rc;
    // Flags, information flags and the 8-byte UID are the least a good answer has.
    if (len < 10 || (answer[0] & kLabelErrorFlag))
        return KOX_ERR_STATUS(code_named("Iso15.GetSystemInformation"), kStatusLabelMemory);
    // Response flags, information flags, UID, then DSFID, AFI, memory size
    // (blocks - 1, block size - 1) and IC reference, each when announced.
    const uint8_t items = answer[1];
    // Example: information flags 0x0F put the size at 12; 1B 03 there means 28 blocks of 4 bytes.
    size_t at = 10 + ((items & 0x01) ? 1 : 0) + ((items & 0x02) ? 1 : 0);
    // A label that does not announce its size still gives KOX_OK, with memory reset, so the caller
    // must look at the values.
    memory = {};
    if ((items & 0x04) && at + 2 <= len) {
        memory.block_count = unsigned(answer[at]) + 1;
        memory.block_size = unsigned(answer[at + 1] & 0x1F) + 1;
    }
    return KOX_OK;
}

kox_errcode CardCommands::label_read(uint8_t block, std::vector<uint8_t> &data) {
    const uint8_t request[] = {block, 0x00, 0x00}; // one block, no security status
    uint8_t answer[2 + kLabelBlockMax];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso15.ReadBlock"), request, answer, sizeof answer, &len, 0);
    if (rc != KOX_OK) return rc;
    // Tested before the length, since an error answer need not have the layout of a good one.
    if (len >= 1 && (answer[0] & kLabelErrorFlag))
        return KOX_ERR_STATUS(code_named("Iso15.ReadBlock"), kStatusLabelMemory);
    if (len < 2 || answer[1] != len - 2) return KOX_ERR_PAYLOAD_FORMAT;
    data.assign(answer + 2, answer + len);
    return KOX_OK;
}

// The length goes out in one byte, and data is expected to be one block of the label's size. An
// empty answer counts as success.
kox_errcode CardCommands::label_write(uint8_t block, std::span<const uint8_t> data) {
    std::vector<uint8_t> request = {block, 0x00, uint8_t(data.size())};
    request.insert(request.end(), data.begin(), data.end());
    uint8_t answer[1];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Iso15.WriteBlock"), request, answer, sizeof answer, &len,
                          uint32_t(data.size()));
    if (rc != KOX_OK) return rc;
    if (len >= 1 && (answer[0] & kLabelErrorFlag))
        return KOX_ERR_STATUS(code_named("Iso15.WriteBlock"), kStatusLabelMemory);
    return KOX_OK;
}

// Calls kox_exec_cmd itself because exec() would take the timeout from the table.
kox_errcode CardCommands::reader_info(std::array<uint8_t, KOX_SYS_INFO_LEN> &info) {
    return kox_exec_cmd(stack_, code_named("Sys.GetInfo"), nullptr, 0, info.data(),
                        uint32_t(info.size()), nullptr, kShortTimeoutMs);
}

kox_errcode CardCommands::max_send_size(uint16_t &size) {
    uint8_t answer[6];
    uint32_t len = 0;
    kox_errcode rc = exec(row_named("Sys.GetBufferSize"), {}, answer, sizeof answer, &len);
    if (rc != KOX_OK) return rc;
    if (len < 2) return KOX_ERR_PAYLOAD_FORMAT;
    // Only the first big-endian pair is used: 02 00 gives 512. Further bytes of the answer are
    // ignored.
    size = uint16_t(answer[0] << 8 | answer[1]);
    return KOX_OK;
}

} // namespace kox::ifd
