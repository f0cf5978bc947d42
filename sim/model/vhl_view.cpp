// VHL.Setup payloads are a kind byte, a value count and the values, each a
// length byte and its bytes; the reader keeps the values of the last setup of
// each kind, for the card kinds to read.
#include "model/vhl_view.h"

#include "model/codes.h"
#include "model/reader.h"

namespace kox::sim {
namespace {

// Reads what follows the kind byte and returns a list only if the counts match the payload
// exactly: 02 01 05 01 09 gives the two values 05 and 09. A count of 0 is valid and gives an empty
// list.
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
    // The whole list of this kind is replaced, so values left out of a shorter setup fall back to
    // their defaults instead of keeping the earlier ones.
    r.state().vhl_setup[*kind] = std::move(*values);
    return Response::ok();
}

// The legacy setup commands: their payload is kept as sent.
Handler keep_payload(std::vector<uint8_t> ReaderState::*slot) {
    // The member pointer is captured by value, so the handler stays valid after this function
    // returns and picks the slot in whichever reader it is called with.
    return [slot](Reader &r, const Command &c) {
        if (c.params.empty()) return Response::error(st::VhlErrFormat);
        r.state().*slot = {c.params.begin(), c.params.end()};
        return Response::ok();
    };
}

} // namespace

uint16_t vhl_type_bits(const Card &card) {
    return card_kind_of(card).vhl_type(card);
}

VhlWindow vhl_window(const ReaderState &s, const Card &card) {
    const CardKind &kind = card_kind_of(card);
    if (!kind.window) return {0, card.memory.size(), st::Ok};
    return kind.window(s, card);
}

uint8_t vhl_authorize(const ReaderState &s, const Card &card, size_t begin, size_t end) {
    const CardKind &kind = card_kind_of(card);
    return kind.authorize ? kind.authorize(s, card, begin, end) : st::Ok;
}

std::optional<std::vector<uint8_t>> vhl_apdu(Card &card, std::span<const uint8_t> apdu) {
    const CardKind &kind = card_kind_of(card);
    if (!kind.apdu) return std::nullopt;
    return kind.apdu(card, apdu);
}

std::vector<uint8_t> vhl_atr(const Card &card) {
    if (!card.atr.empty()) return card.atr;
    return card_kind_of(card).atr(card);
}

void install_vhl_setup_commands(HandlerTable &table) {
    table.add(row_named("VHL.Setup"), setup);
    table.add(row_named("VHL.SetupMifare"), keep_payload(&ReaderState::vhl_setup_mifare));
    table.add(row_named("VHL.SetupLegic"), keep_payload(&ReaderState::vhl_setup_legic));
}

} // namespace kox::sim
