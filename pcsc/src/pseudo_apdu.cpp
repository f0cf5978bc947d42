#include "pseudo_apdu.h"

#include <array>

namespace kox::ifd {
namespace {

constexpr size_t kHeader = 4; // CLA INS P1 P2

ParsedPseudoApdu refuse(uint16_t status) {
    return {std::nullopt, status};
}

ParsedPseudoApdu accept(PseudoCommand command) {
    return {command, sw::kOk};
}

PseudoCommand command(PseudoIns ins, uint16_t block = 0) {
    PseudoCommand c;
    c.ins = ins;
    c.block = block;
    return c;
}

uint16_t p1p2(std::span<const uint8_t> apdu) {
    return uint16_t(apdu[2] << 8 | apdu[3]);
}

// The data of a command with Lc and no Le (case 3), or nullopt when the
// length byte disagrees with the APDU's length (or is 0: no extended Lc).
std::optional<std::span<const uint8_t>> case3_data(std::span<const uint8_t> apdu) {
    if (apdu.size() <= kHeader + 1 || apdu[4] == 0 || apdu.size() != kHeader + 1 + apdu[4])
        return std::nullopt;
    return apdu.subspan(kHeader + 1);
}

// FF CA P1 00 [Le]: no Le means everything there is.
ParsedPseudoApdu get_data(std::span<const uint8_t> apdu) {
    if (apdu.size() > kHeader + 1) return refuse(sw::kWrongLength);
    if (apdu[2] > uint8_t(DataItem::Atqa)) return refuse(sw::kNotSupported);
    if (apdu[3] != 0x00) return refuse(sw::kWrongP1P2);
    PseudoCommand c = command(PseudoIns::GetData);
    c.item = DataItem(apdu[2]);
    c.le = apdu.size() == kHeader + 1 ? apdu[4] : 0;
    return accept(c);
}

// FF 82 00 slot 06 key: a card key in volatile memory, sent in plain.
ParsedPseudoApdu load_key(std::span<const uint8_t> apdu) {
    auto key = case3_data(apdu);
    if (!key || key->size() != kMifareKeySize) return refuse(sw::kWrongLength);
    if (apdu[2] != 0x00 || apdu[3] >= kKeySlots) return refuse(sw::kWrongP1P2);
    PseudoCommand c = command(PseudoIns::LoadKey);
    c.key_slot = apdu[3];
    c.data = *key;
    return accept(c);
}

ParsedPseudoApdu authentication(uint16_t block, uint8_t key_type, uint8_t slot) {
    if (key_type != kKeyTypeA && key_type != kKeyTypeB) return refuse(sw::kNotSupported);
    if (slot >= kKeySlots) return refuse(sw::kWrongP1P2);
    PseudoCommand c = command(PseudoIns::Authenticate, block);
    c.key_type = key_type;
    c.key_slot = slot;
    return accept(c);
}

// FF 86 00 00 05 | 01 block-MSB block-LSB key-type key-slot.
ParsedPseudoApdu general_authenticate(std::span<const uint8_t> apdu) {
    auto data = case3_data(apdu);
    if (!data || data->size() != 5) return refuse(sw::kWrongLength);
    if (p1p2(apdu) != 0) return refuse(sw::kWrongP1P2);
    const auto &d = *data;
    if (d[0] != 0x01) return refuse(sw::kNotSupported); // version of the data object
    return authentication(uint16_t(d[1] << 8 | d[2]), d[3], d[4]);
}

// FF 88 block-MSB block-LSB key-type key-slot: the older form, no Lc.
ParsedPseudoApdu authenticate(std::span<const uint8_t> apdu) {
    if (apdu.size() != kHeader + 2) return refuse(sw::kWrongLength);
    return authentication(p1p2(apdu), apdu[4], apdu[5]);
}

// FF B0 block(2) Le: Le 0 reads the card's unit (block or pages).
ParsedPseudoApdu read_binary(std::span<const uint8_t> apdu) {
    if (apdu.size() != kHeader + 1) return refuse(sw::kWrongLength);
    PseudoCommand c = command(PseudoIns::ReadBinary, p1p2(apdu));
    c.le = apdu[4];
    return accept(c);
}

ParsedPseudoApdu update_binary(std::span<const uint8_t> apdu) {
    auto data = case3_data(apdu);
    if (!data) return refuse(sw::kWrongLength);
    PseudoCommand c = command(PseudoIns::UpdateBinary, p1p2(apdu));
    c.data = *data;
    return accept(c);
}

struct InstructionRow {
    uint8_t ins;
    ParsedPseudoApdu (*parse)(std::span<const uint8_t> apdu);
};

constexpr std::array kInstructions = {
    InstructionRow{0xCA, get_data},      InstructionRow{0x82, load_key},
    InstructionRow{0x86, general_authenticate}, InstructionRow{0x88, authenticate},
    InstructionRow{0xB0, read_binary},   InstructionRow{0xD6, update_binary},
};

} // namespace

ParsedPseudoApdu parse_pseudo_apdu(std::span<const uint8_t> apdu) {
    if (!apdu.empty() && apdu[0] != kPseudoCla) return refuse(sw::kClaNotSupported);
    if (apdu.size() < kHeader) return refuse(sw::kWrongLength);
    for (const InstructionRow &row : kInstructions)
        if (row.ins == apdu[1]) return row.parse(apdu);
    return refuse(sw::kNotSupported);
}

std::vector<uint8_t> status_answer(uint16_t status) {
    return {uint8_t(status >> 8), uint8_t(status)};
}

std::vector<uint8_t> data_answer(std::span<const uint8_t> data, size_t le) {
    if (le != 0 && le < data.size()) return status_answer(uint16_t(sw::kWrongLe | data.size()));
    std::vector<uint8_t> answer(data.begin(), data.end());
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
}

} // namespace kox::ifd
