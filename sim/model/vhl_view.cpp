// VHL.Setup payloads are a kind byte, a value count and the values, each a
// length byte and its bytes; the reader keeps the values of the last setup of
// each kind. An ISO 15693 setup (first block, last block) narrows what
// VHL.Read and VHL.Write reach on a label to those blocks, addresses
// counting from the first; without one a label shows all its blocks.
#include "model/vhl_view.h"

#include "model/codes.h"
#include "model/reader.h"

#include <algorithm>

namespace kox::sim {
namespace {

std::optional<std::vector<std::vector<uint8_t>>> parse_values(Params &p) {
    auto count = p.u8();
    if (!count) return std::nullopt;
    std::vector<std::vector<uint8_t>> values;
    for (unsigned i = 0; i < *count; ++i) {
        auto n = p.u8();
        if (!n) return std::nullopt;
        auto bytes = p.take(*n);
        if (!bytes) return std::nullopt;
        values.emplace_back(bytes->begin(), bytes->end());
    }
    if (!p.done()) return std::nullopt;
    return values;
}

Response setup(Reader &r, const Command &c) {
    Params p(c.params);
    auto kind = p.u8();
    if (!kind) return Response::error(st::VhlErrFormat);
    auto values = parse_values(p);
    if (!values) return Response::error(st::VhlErrFormat);
    r.state().vhl_setup[*kind] = std::move(*values);
    return Response::ok();
}

// The legacy setup commands: their payload is kept as sent.
Handler keep_payload(std::vector<uint8_t> ReaderState::*slot) {
    return [slot](Reader &r, const Command &c) {
        if (c.params.empty()) return Response::error(st::VhlErrFormat);
        r.state().*slot = {c.params.begin(), c.params.end()};
        return Response::ok();
    };
}

// One byte of an ISO 15693 setup value; `fallback` when absent.
uint8_t setup_byte(const ReaderState &s, uint8_t kind, size_t index, uint8_t fallback) {
    auto it = s.vhl_setup.find(kind);
    if (it == s.vhl_setup.end() || it->second.size() <= index || it->second[index].empty())
        return fallback;
    return it->second[index][0];
}

VhlWindow label_window(const ReaderState &s, const Iso15693Label &l) {
    unsigned first = setup_byte(s, vhl_kind::Iso15693, 0, 0x00);
    unsigned last = setup_byte(s, vhl_kind::Iso15693, 1, 0xFF);
    last = std::min<unsigned>(last, l.block_count - 1u);
    if (first > last) return {0, 0, st::VhlErrFormat};
    VhlWindow w{size_t(first) * l.block_size, size_t(last + 1) * l.block_size, st::Ok};
    if (l.myd_key && !l.authenticated) w.status = st::VhlErrAuth;
    return w;
}

uint8_t xor_of(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

} // namespace

uint16_t vhl_type_bits(const Card &card) {
    if (card.iso15693) return vhl_type::Iso15693;
    return card.type_mask;
}

VhlWindow vhl_window(const ReaderState &s, const Card &card) {
    if (card.iso15693) return label_window(s, *card.iso15693);
    return {0, card.memory.size(), st::Ok};
}

std::vector<uint8_t> vhl_atr(const Card &card) {
    if (!card.atr.empty()) return card.atr;
    uint8_t standard = card.iso15693 ? 0x0B : 0x03;
    std::vector<uint8_t> atr{0x3B, 0x8F, 0x80,     0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                             0x03, 0x06, standard, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    atr.push_back(xor_of(std::span(atr).subspan(1)));
    return atr;
}

void install_vhl_setup_commands(HandlerTable &table) {
    table.add(cmd::VhlSetup, "VHL.Setup", setup);
    table.add(cmd::VhlSetupMifare, "VHL.SetupMifare", keep_payload(&ReaderState::vhl_setup_mifare));
    table.add(cmd::VhlSetupLegic, "VHL.SetupLegic", keep_payload(&ReaderState::vhl_setup_legic));
}

} // namespace kox::sim
