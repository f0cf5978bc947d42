#include "storage_commands.h"

#include <algorithm>

namespace kox::ifd {
namespace {

// What a reader status means for a pseudo-APDU: a status word, or
// nullopt when the exchange itself failed or the card left.
std::optional<uint16_t> status_word_of(kox_errcode rc) {
    if (rc == KOX_OK) return sw::kOk;
    if (!is_reader_status(rc) || is_no_card(rc)) return std::nullopt;
    if (is_device_status(rc, kStatusMifAuth)) return sw::kFailed;
    if (is_device_status(rc, kStatusMifNotAuth)) return sw::kSecurityNotSatisfied;
    return sw::kMemoryFailure;
}

// A finished command: its answer, or the failure the caller reports.
kox_errcode finish(kox_errcode rc, std::vector<uint8_t> &answer,
                   std::vector<uint8_t> data = {}, size_t le = 0) {
    std::optional<uint16_t> status = status_word_of(rc);
    if (!status) return rc;
    answer = *status == sw::kOk ? data_answer(data, le) : status_answer(*status);
    return KOX_OK;
}

kox_errcode refuse(uint16_t status, std::vector<uint8_t> &answer) {
    answer = status_answer(status);
    return KOX_OK;
}

bool in_range(const ContactlessCard &card, uint16_t unit) {
    return unit <= 0xFF && (card.units == 0 || unit < card.units);
}

kox_errcode get_data(const ContactlessCard &card, const PseudoCommand &c,
                     std::vector<uint8_t> &answer) {
    const bool type_a = card.tech == Technology::Iso14443A;
    switch (c.item) {
    case DataItem::Uid:
        answer = data_answer(card.pcsc_uid(), c.le);
        return KOX_OK;
    case DataItem::Historical:
        answer = data_answer(card.historical, c.le);
        return KOX_OK;
    case DataItem::Sak:
        if (!type_a) return refuse(sw::kNotSupported, answer);
        answer = data_answer(std::vector<uint8_t>{card.sak}, c.le);
        return KOX_OK;
    case DataItem::Atqa:
        if (!type_a) return refuse(sw::kNotSupported, answer);
        // Most significant byte first, as ATQAs are written (00 44).
        answer = data_answer(std::vector<uint8_t>{card.atqa[1], card.atqa[0]}, c.le);
        return KOX_OK;
    }
    return refuse(sw::kNotSupported, answer);
}

kox_errcode authenticate(CardCommands &commands, ContactlessCard &card, const KeySlots &keys,
                         const PseudoCommand &c, std::vector<uint8_t> &answer) {
    if (card.memory != MemoryKind::MifareClassic) return refuse(sw::kNotSupported, answer);
    if (!in_range(card, c.block)) return refuse(sw::kBlockOutOfRange, answer);
    const MifareKey *key = keys.find(c.key_slot);
    if (!key) return refuse(sw::kFailed, answer); // nothing loaded in that slot
    const uint8_t block = uint8_t(c.block);
    card.authenticated_block.reset();
    kox_errcode rc = commands.mifare_authenticate(c.key_type, block, *key);
    if (rc == KOX_OK) card.authenticated_block = block;
    // A card that refused a key falls silent until it is selected again.
    if (is_device_status(rc, kStatusMifAuth)) {
        kox_errcode again = reselect(commands, card);
        if (again != KOX_OK && !is_reader_status(again)) return again;
    }
    return finish(rc, answer);
}

kox_errcode read_binary(CardCommands &commands, const ContactlessCard &card,
                        const PseudoCommand &c, std::vector<uint8_t> &answer) {
    if (card.memory == MemoryKind::None) return refuse(sw::kNotSupported, answer);
    if (!in_range(card, c.block)) return refuse(sw::kBlockOutOfRange, answer);
    std::vector<uint8_t> data;
    kox_errcode rc = KOX_OK;
    if (card.memory == MemoryKind::Label) {
        rc = commands.label_read(uint8_t(c.block), data);
    } else {
        std::array<uint8_t, 16> block{};
        rc = commands.mifare_read(uint8_t(c.block), block);
        data.assign(block.begin(), block.end());
    }
    if (rc != KOX_OK) return finish(rc, answer);
    // A shorter Le takes the first bytes of the unit; a longer one is told
    // the unit's size.
    if (c.le > data.size()) return refuse(uint16_t(sw::kWrongLe | data.size()), answer);
    if (c.le != 0) data.resize(c.le);
    return finish(rc, answer, std::move(data));
}

kox_errcode update_binary(CardCommands &commands, const ContactlessCard &card,
                          const PseudoCommand &c, std::vector<uint8_t> &answer) {
    if (card.memory == MemoryKind::None) return refuse(sw::kNotSupported, answer);
    const size_t size = c.data.size();
    const bool size_known = card.write_size != 0;
    if ((size_known && size != card.write_size) || size > 32)
        return refuse(sw::kWrongLength, answer);
    if (!in_range(card, c.block)) return refuse(sw::kBlockOutOfRange, answer);
    kox_errcode rc = card.memory == MemoryKind::Label
                         ? commands.label_write(uint8_t(c.block), c.data)
                         : commands.mifare_write(uint8_t(c.block), c.data);
    return finish(rc, answer);
}

} // namespace

kox_errcode run_pseudo_apdu(CardCommands &commands, ContactlessCard &card, KeySlots &keys,
                            std::span<const uint8_t> apdu, std::vector<uint8_t> &answer) {
    ParsedPseudoApdu parsed = parse_pseudo_apdu(apdu);
    if (!parsed.command) return refuse(parsed.status, answer);
    const PseudoCommand &c = *parsed.command;
    switch (c.ins) {
    case PseudoIns::GetData:
        return get_data(card, c, answer);
    case PseudoIns::LoadKey:
        keys.load(c.key_slot, c.data);
        return refuse(sw::kOk, answer);
    case PseudoIns::Authenticate:
        return authenticate(commands, card, keys, c, answer);
    case PseudoIns::ReadBinary:
        return read_binary(commands, card, c, answer);
    case PseudoIns::UpdateBinary:
        return update_binary(commands, card, c, answer);
    }
    return refuse(sw::kNotSupported, answer);
}

} // namespace kox::ifd
