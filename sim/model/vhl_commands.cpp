// Card-independent access to the card in the field. VHL.Select takes the
// first card to enter the field whose card-type bits meet the mask (a mask
// of 0 takes any card); the two flags are accepted as sent. A card that
// leaves the field is no longer selected. VHL.Read and VHL.Write reach the
// part of the card's memory that the VHL setup opens (model/vhl_view.h).
// A parameter block of the wrong form is answered VHL.ErrFormat.
#include "model/codes.h"
#include "model/handlers.h"
#include "model/reader.h"
#include "model/vhl_view.h"

#include <algorithm>

namespace kox::sim {
namespace {

Response bad_params() {
    return Response::error(st::VhlErrFormat);
}

Response select(Reader &r, const Command &c) {
    Params p(c.params);
    auto types = p.u16();
    auto a = p.u8();
    auto b = p.u8();
    if (!types || !a || !b || !p.done()) return bad_params();
    auto &s = r.state();
    s.selected.reset();
    for (const auto &id : s.field) {
        const Card *card = s.card(id);
        if (card && (*types == 0 || (vhl_type_bits(*card) & *types))) {
            s.selected = id;
            return Response::ok({card->type});
        }
    }
    return Response::error(st::VhlErrNoTag);
}

Response get_snr(Reader &r, const Command &) {
    Card *card = r.state().selected_card();
    if (!card) return Response::error(st::VhlErrCardNotSelected);
    return Response::ok(card->snr);
}

Response read(Reader &r, const Command &c) {
    Params p(c.params);
    auto file = p.u8();
    auto addr = p.u16();
    auto len = p.u16();
    if (!file || !addr || !len || !p.done()) return bad_params();
    Card *card = r.state().selected_card();
    if (!card) return Response::error(st::VhlErrCardNotSelected);
    VhlWindow w = vhl_window(r.state(), *card);
    if (w.status != st::Ok) return Response::error(w.status);
    size_t begin = w.begin + *addr, end = begin + *len;
    // The answer's length field also counts the status byte.
    if (end > w.end || *len > 0xFFFEu) return Response::error(st::VhlErrRead);
    if (uint8_t auth = vhl_authorize(r.state(), *card, begin, end)) return Response::error(auth);
    return Response::ok({card->memory.begin() + long(begin), card->memory.begin() + long(end)});
}

Response write(Reader &r, const Command &c) {
    Params p(c.params);
    auto file = p.u8();
    auto addr = p.u16();
    auto len = p.u16();
    if (!file || !addr || !len) return bad_params();
    auto data = p.take(*len);
    if (!data || !p.done()) return bad_params();
    Card *card = r.state().selected_card();
    if (!card) return Response::error(st::VhlErrCardNotSelected);
    VhlWindow w = vhl_window(r.state(), *card);
    if (w.status != st::Ok) return Response::error(w.status);
    size_t begin = w.begin + *addr;
    if (begin + *len > w.end) return Response::error(st::VhlErrWrite);
    if (uint8_t auth = vhl_authorize(r.state(), *card, begin, begin + *len))
        return Response::error(auth);
    std::copy(data->begin(), data->end(), card->memory.begin() + long(begin));
    return Response::ok();
}

Response is_selected(Reader &r, const Command &) {
    if (!r.state().selected_card()) return Response::error(st::VhlErrCardNotSelected);
    return Response::ok();
}

// Count byte, then the ATR.
Response get_legacy_atr(Reader &r, const Command &c) {
    if (!c.params.empty()) return bad_params();
    Card *card = r.state().selected_card();
    if (!card) return Response::error(st::VhlErrCardNotSelected);
    auto atr = vhl_atr(*card);
    atr.insert(atr.begin(), uint8_t(atr.size()));
    return Response::ok(std::move(atr));
}

// Option, APDU length, APDU; the answer is the response APDU's length (2
// bytes) and the response APDU. Only a card with an ISO 14443-4 application
// takes APDUs.
Response exchange_apdu(Reader &r, const Command &c) {
    Params p(c.params);
    auto option = p.u8();
    auto len = p.u16();
    if (!option || !len) return bad_params();
    auto apdu = p.take(*len);
    if (!apdu || !p.done()) return bad_params();
    Card *card = r.state().selected_card();
    if (!card) return Response::error(st::VhlErrCardNotSelected);
    auto answer = vhl_apdu(*card, *apdu);
    if (!answer) return Response::error(st::VhlErrInvalidCardType);
    std::vector<uint8_t> out;
    put16(out, uint16_t(answer->size()));
    out.insert(out.end(), answer->begin(), answer->end());
    return Response::ok(std::move(out));
}

} // namespace

void install_vhl_commands(HandlerTable &table) {
    table.add(row_named("VHL.Select"), select);
    table.add(row_named("VHL.GetSnr"), get_snr);
    table.add(row_named("VHL.Read"), read);
    table.add(row_named("VHL.Write"), write);
    table.add(row_named("VHL.IsSelected"), is_selected);
    table.add(row_named("VHL.GetLegacyATR"), get_legacy_atr);
    table.add(row_named("VHL.ExchangeAPDU"), exchange_apdu);
    install_vhl_setup_commands(table);
}

} // namespace kox::sim
