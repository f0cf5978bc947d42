// Card-independent access to the card in the field. VHL.Select takes the
// card that entered the field first; the card-type mask and the two flags
// are accepted as sent. A card that leaves the field is no longer selected.
// A parameter block of the wrong form is answered VHL.ErrFormat.
#include "model/codes.h"
#include "model/handlers.h"
#include "model/reader.h"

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
    if (s.field.empty()) return Response::error(st::VhlErrNoTag);
    s.selected = s.field.front();
    return Response::ok({s.selected_card()->type});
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
    size_t end = size_t(*addr) + *len;
    // The answer's length field also counts the status byte.
    if (end > card->memory.size() || *len > 0xFFFEu) return Response::error(st::VhlErrRead);
    return Response::ok({card->memory.begin() + *addr, card->memory.begin() + long(end)});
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
    if (size_t(*addr) + *len > card->memory.size()) return Response::error(st::VhlErrWrite);
    std::copy(data->begin(), data->end(), card->memory.begin() + *addr);
    return Response::ok();
}

Response is_selected(Reader &r, const Command &) {
    if (!r.state().selected_card()) return Response::error(st::VhlErrCardNotSelected);
    return Response::ok();
}

} // namespace

void install_vhl_commands(HandlerTable &table) {
    table.add(cmd::VhlSelect, "VHL.Select", select);
    table.add(cmd::VhlGetSnr, "VHL.GetSnr", get_snr);
    table.add(cmd::VhlRead, "VHL.Read", read);
    table.add(cmd::VhlWrite, "VHL.Write", write);
    table.add(cmd::VhlIsSelected, "VHL.IsSelected", is_selected);
}

} // namespace kox::sim
