// The MIFARE command group (0x10) of the simulated reader, for MIFARE
// Classic 1K cards (and, for reads and writes, type A memory cards).
//
// Request layouts, as the host sends them:
//   Mif.Request   mode (0x52 or 1: wake-up, else request)  -> ATQA as a big-endian number
//   Mif.Anticoll  known bit count (0..32), serial (4)      -> serial (4)
//   Mif.Select    serial (4)                               -> SAK
//   Mif.AuthUser  key kind (0x60 or 0: key A, 0x61 or 1: key B), block, key (6)
//   Mif.Read      block                                    -> 16 bytes
//   Mif.Write     block, 16 bytes
// The serial of a 7-byte UID is its first cascade level (0x88 and three
// UID bytes); Mif.Select then selects the whole UID. Reading or writing a
// block of a sector that is not authenticated answers Mif.ErrNotauth, a
// wrong key Mif.ErrAuth (the sector stays closed); no selected card
// answers Mif.ErrNoTag. A memory card reads 16 bytes from page `block` and
// writes the first 4 bytes to it; its UID pages 0 and 1 are read-only. The
// Ultralight family follows its own rules (model/cards/ultralight.h) and
// answers Mif.ErrRead / Mif.ErrWrite where the card would answer NAK.
#include "model/cards/ultralight.h"
#include "model/codes.h"
#include "model/handlers.h"
#include "model/iso14443_codes.h"
#include "model/iso14443_field.h"
#include "model/iso14443_frames.h"
#include "model/reader.h"

#include <algorithm>

namespace kox::sim {
namespace {

Response request(Reader &r, const Command &c) {
    if (c.params.size() != 1) return Response::error(st::MifErrBytecount);
    uint8_t mode = c.params[0];
    auto atqa = picc::request_a(r.state(), mode == 0x52 || mode == 1);
    if (!atqa) return Response::error(st::MifErrNoTag);
    return Response::ok({(*atqa)[1], (*atqa)[0]});
}

Response anticoll(Reader &r, const Command &c) {
    if (c.params.size() != 5) return Response::error(st::MifErrBytecount);
    if (c.params[0] > 32) return Response::error(st::MifErrBitcount);
    Card *card = picc::resolve_a(r.state(), 1, c.params.subspan(1), c.params[0]);
    if (!card) return Response::error(st::MifErrNoTag);
    auto bytes = picc::cascade_bytes(card->snr, 1);
    return Response::ok({bytes.begin(), bytes.end()});
}

Response select(Reader &r, const Command &c) {
    if (c.params.size() != 4) return Response::error(st::MifErrBytecount);
    Card *card = picc::resolve_a(r.state(), 1, c.params, 32);
    if (!card) return Response::error(st::MifErrNoTag);
    picc::select_levels(r.state(), *card, picc::cascade_levels(card->snr));
    return Response::ok({card->iso14443->sak});
}

// The selected card for a memory access, or the status that refuses it.
Card *memory_card(Reader &r, uint8_t &status) {
    Card *card = picc::active_a(r.state());
    status = st::MifErrNoTag;
    if (!card || card->iso14443->session.layer4) return nullptr;
    status = st::MifErrCmd;
    if (card->iso14443->app) return nullptr;
    return card;
}

Response auth_user(Reader &r, const Command &c) {
    if (c.params.size() != 8) return Response::error(st::MifErrBytecount);
    uint8_t kind = c.params[0], block = c.params[1];
    uint8_t status = 0;
    Card *card = memory_card(r, status);
    if (!card || !card->iso14443->mifare_classic()) return Response::error(status);
    bool key_b = kind == 0x61 || kind == 1;
    if ((!key_b && kind != 0x60 && kind != 0) || block >= card->iso14443->mifare_blocks())
        return Response::error(st::MifErrCmd);
    int sector = mifare_sector_of(block);
    auto trailer = card->memory.begin() + long(mifare_trailer_of(sector)) * kMifareBlockSize;
    auto key = trailer + (key_b ? 10 : 0);
    auto &session = card->iso14443->session;
    if (!std::equal(key, key + 6, c.params.begin() + 2)) {
        session.auth_sector.reset();
        return Response::error(st::MifErrAuth);
    }
    session.auth_sector = sector;
    return Response::ok();
}

// The byte offset of `block` on `card`, or the status that refuses it.
std::optional<size_t> block_offset(const Card &card, uint8_t block, uint8_t &status) {
    const auto &iso = *card.iso14443;
    if (!iso.mifare_classic()) {
        status = st::MifErrCmd;
        if (card.memory.empty()) return std::nullopt;
        return (size_t(block) * 4) % card.memory.size();
    }
    status = st::MifErrCmd;
    if (block >= iso.mifare_blocks()) return std::nullopt;
    status = st::MifErrNotauth;
    if (iso.session.auth_sector != mifare_sector_of(block)) return std::nullopt;
    return size_t(block) * kMifareBlockSize;
}

Response read(Reader &r, const Command &c) {
    if (c.params.size() != 1) return Response::error(st::MifErrBytecount);
    uint8_t status = 0, block = c.params[0];
    Card *card = memory_card(r, status);
    if (!card) return Response::error(status);
    auto at = block_offset(*card, block, status);
    if (!at) return Response::error(status);
    if (card->iso14443->mifare_classic()) return Response::ok(mifare_block_view(*card, block));
    if (card->iso14443->ultralight_family()) {
        auto pages = ultralight_read(*card, block);
        if (!pages) return Response::error(st::MifErrRead);
        return Response::ok({pages->begin(), pages->end()});
    }
    std::vector<uint8_t> out(16);
    for (size_t i = 0; i < out.size(); ++i) out[i] = card->memory[(*at + i) % card->memory.size()];
    return Response::ok(std::move(out));
}

Response write(Reader &r, const Command &c) {
    if (c.params.size() != 17) return Response::error(st::MifErrBytecount);
    uint8_t status = 0, block = c.params[0];
    Card *card = memory_card(r, status);
    if (!card) return Response::error(status);
    auto at = block_offset(*card, block, status);
    if (!at) return Response::error(status);
    if (card->iso14443->ultralight_family()) {
        auto page = c.params.subspan(1).first<kUltralightPageSize>();
        return ultralight_write(*card, block, page) ? Response::ok() : Response::error(st::MifErrWrite);
    }
    bool classic = card->iso14443->mifare_classic();
    if (block == 0 || (!classic && block < 2)) return Response::error(st::MifErrWrite);
    size_t n = classic ? kMifareBlockSize : 4;
    if (*at + n > card->memory.size()) return Response::error(st::MifErrWrite);
    std::copy_n(c.params.begin() + 1, n, card->memory.begin() + long(*at));
    return Response::ok();
}

} // namespace

void install_mifare_commands(HandlerTable &table) {
    table.add(row_named("Mif.Request"), request);
    table.add(row_named("Mif.Anticoll"), anticoll);
    table.add(row_named("Mif.Select"), select);
    table.add(row_named("Mif.AuthUser"), auth_user);
    table.add(row_named("Mif.Read"), read);
    table.add(row_named("Mif.Write"), write);
}

} // namespace kox::sim
