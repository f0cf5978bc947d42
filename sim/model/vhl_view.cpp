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

// One byte of an ISO 15693 setup value; `fallback` when absent.
uint8_t setup_byte(const ReaderState &s, uint8_t kind, size_t index, uint8_t fallback) {
    // An absent setup, a list that is too short and an empty value all give the fallback; of a
    // longer value just the first byte counts.
    auto it = s.vhl_setup.find(kind);
    if (it == s.vhl_setup.end() || it->second.size() <= index || it->second[index].empty())
        return fallback;
    return it->second[index][0];
}

VhlWindow label_window(const ReaderState &s, const Iso15693Label &l) {
    unsigned first = setup_byte(s, vhl_kind::Iso15693, 0, 0x00);
    unsigned last = setup_byte(s, vhl_kind::Iso15693, 1, 0xFF);
    // Clipping makes the default 0xFF mean the label's last block: with 28 blocks it becomes 27.
    last = std::min<unsigned>(last, l.block_count - 1u);
    // This also catches a first block beyond the label: first 30 with 28 blocks is compared with
    // 27 and refused.
    if (first > last) return {0, 0, st::VhlErrFormat};
    // The end is exclusive, hence the + 1: blocks 2 to 5 of 4 bytes each give bytes 8 up to 24.
    VhlWindow w{size_t(first) * l.block_size, size_t(last + 1) * l.block_size, st::Ok};
    // Checked after the range, so a wrong range is reported ahead of missing authentication.
    // Callers must test the status before using the bounds.
    if (l.myd_key && !l.authenticated) w.status = st::VhlErrAuth;
    return w;
}

uint8_t xor_of(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

// 3B, T0 = 0x80 + number of historical bytes, TD1 80, TD2 01, the
// historical bytes and the check byte.
std::vector<uint8_t> atr_with(std::span<const uint8_t> historical) {
    std::vector<uint8_t> atr{0x3B, uint8_t(0x80 | (historical.size() & 0x0F)), 0x80, 0x01};
    for (size_t i = 0; i < (historical.size() & 0x0F); ++i) atr.push_back(historical[i]);
    // The check byte covers everything after the leading 3B, so it has to be computed once all
    // other bytes are in place.
    atr.push_back(xor_of(std::span(atr).subspan(1)));
    return atr;
}

std::vector<uint8_t> storage_atr(uint8_t standard, uint8_t name_hi, uint8_t name_lo) {
    // Fifteen bytes, the most that T0's four-bit count can hold; the finished ATR is 20 bytes
    // long.
    const std::vector<uint8_t> historical{0x80,     0x4F,    0x0C,    0xA0, 0x00, 0x00, 0x03, 0x06,
                                          standard, name_hi, name_lo, 0x00, 0x00, 0x00, 0x00};
    return atr_with(historical);
}

// The historical bytes of an ATS: what follows TL, T0 and the interface
// bytes T0 announces.
std::span<const uint8_t> ats_historical(std::span<const uint8_t> ats) {
    if (ats.size() < 2) return {};
    // Bits 4 to 6 of T0 each announce one interface byte. For 06 75 77 81 02 80, T0 is 75, so 5
    // bytes are skipped and the single historical byte 80 remains.
    size_t skip = 2 + ((ats[1] >> 4) & 1) + ((ats[1] >> 5) & 1) + ((ats[1] >> 6) & 1);
    // TL counts itself, so it serves as the end offset; the smaller of it and the real size keeps
    // the span inside the buffer.
    size_t end = std::min<size_t>(ats[0], ats.size());
    return skip < end ? ats.subspan(skip, end - skip) : std::span<const uint8_t>();
}

std::vector<uint8_t> iso14443_atr(const Iso14443Card &c) {
    switch (c.tech) {
    case CardTech::MifareClassic1k:
        return storage_atr(0x03, 0x00, 0x01);
    case CardTech::Iso14443A:
        return storage_atr(0x03, 0x00, 0x00);
    case CardTech::Iso14443_4A:
        return atr_with(ats_historical(c.ats));
    case CardTech::Iso14443B: {
        std::vector<uint8_t> h;
        for (uint8_t b : c.app_data) h.push_back(b);
        for (uint8_t b : c.protocol_info) h.push_back(b);
        h.push_back(0x00); // MBLI
        return atr_with(h);
    }
    }
    return storage_atr(0x03, 0x00, 0x00);
}

// Starts from six FF bytes, then lets the first value of a Mifare VHL.Setup replace them if it is
// exactly 6 bytes long.
std::array<uint8_t, 6> mifare_setup_key(const ReaderState &s) {
    std::array<uint8_t, 6> key;
    key.fill(0xFF);
    auto setup = s.vhl_setup.find(vhl_kind::MifareClassic);
    if (setup != s.vhl_setup.end() && !setup->second.empty() && setup->second[0].size() == 6)
        std::copy_n(setup->second[0].begin(), 6, key.begin());
    const auto &legacy = s.vhl_setup_mifare;
    // Applied last, so a 7-byte legacy payload starting with 2 wins over VHL.Setup even if that
    // was sent later. Other legacy payloads leave the key as it is.
    if (legacy.size() == 7 && legacy[0] == 2) std::copy_n(legacy.begin() + 1, 6, key.begin());
    return key;
}

} // namespace

uint16_t vhl_type_bits(const Card &card) {
    // The label test comes first, and `type_mask` matters only for a card that is neither a label
    // nor ISO 14443.
    if (card.iso15693) return vhl_type::Iso15693;
    if (!card.iso14443) return card.type_mask;
    switch (card.iso14443->tech) {
    case CardTech::MifareClassic1k:
        return vhl_type::Iso14443A | vhl_type::Mifare;
    case CardTech::Iso14443B:
        return vhl_type::Iso14443B;
    default:
        return vhl_type::Iso14443A;
    }
}

// Checks the setup key against every sector the byte range touches, so one sector with another key
// refuses the whole access. Cards other than Mifare Classic and empty ranges pass without a key.
uint8_t vhl_authorize(const ReaderState &s, const Card &card, size_t begin, size_t end) {
    if (!card.iso14443 || !card.iso14443->mifare_classic() || begin >= end) return st::Ok;
    auto key = mifare_setup_key(s);
    int first = mifare_sector_of(int(begin / kMifareBlockSize));
    // The end is exclusive, so end - 1 is the last byte touched; the test for an empty range above
    // keeps it from wrapping. Bytes 40 up to 72 lie in blocks 2 to 4, that is sectors 0 and 1.
    int last = mifare_sector_of(int((end - 1) / kMifareBlockSize));
    for (int sector = first; sector <= last; ++sector) {
        size_t trailer = size_t(mifare_trailer_of(sector)) * kMifareBlockSize;
        // The key is compared with the first six bytes of the sector trailer in the card's memory.
        // The size test comes first because a shorter memory would be read past its end.
        if (trailer + key.size() > card.memory.size() ||
            !std::equal(key.begin(), key.end(), card.memory.begin() + long(trailer)))
            return st::VhlErrAuth;
    }
    return st::Ok;
}

std::optional<std::vector<uint8_t>> vhl_apdu(Card &card, std::span<const uint8_t> apdu) {
    // No value means the card has no application to talk to, which VHL.ExchangeAPDU answers as a
    // wrong card type.
    if (!card.iso14443 || !card.iso14443->app) return std::nullopt;
    return card.iso14443->app->process(apdu);
}

VhlWindow vhl_window(const ReaderState &s, const Card &card) {
    if (card.iso15693) return label_window(s, *card.iso15693);
    // Setups do not narrow other cards: their window is the whole memory, so addresses count from
    // byte 0.
    return {0, card.memory.size(), st::Ok};
}

std::vector<uint8_t> vhl_atr(const Card &card) {
    // An ATR set on the card wins over one built from its kind.
    if (!card.atr.empty()) return card.atr;
    if (card.iso14443) return iso14443_atr(*card.iso14443);
    return storage_atr(card.iso15693 ? 0x0B : 0x03, 0x00, 0x00);
}

void install_vhl_setup_commands(HandlerTable &table) {
    table.add(cmd::VhlSetup, "VHL.Setup", setup);
    table.add(cmd::VhlSetupMifare, "VHL.SetupMifare", keep_payload(&ReaderState::vhl_setup_mifare));
    table.add(cmd::VhlSetupLegic, "VHL.SetupLegic", keep_payload(&ReaderState::vhl_setup_legic));
}

} // namespace kox::sim
