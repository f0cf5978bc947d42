// The ISO 14443 command groups of the simulated reader: type A (0x13),
// type B (0x14) and layer 4 (0x16). The cards answer through the field
// model (iso14443_field.h); the transparent commands hand raw frames to
// the cards (iso14443_frames.h).
//
// Request layouts, as the host sends them:
//   Iso14a.RequestLegacy  wakeup (1: WUPA, else REQA)  -> ATQA, 2 bytes as on air
//   Iso14a.Select         level, known bit count, known bytes -> SAK, UID length, UID
//                         level 0 runs every cascade level and the bits are
//                         those of the UID; level 1..3 runs that level only
//                         (bits of its 4 bytes, 0x88 first when more follow)
//   Iso14a.Halt           -                               -> -
//   Iso14a.RequestATS     FSDI << 4 | CID                 -> the ATS
//   Iso14a.PerformPPS     CID, DSI << 2 | DRI             -> -
//   Iso1[4a|4b].TransparentCmd  control, length (2), timeout (2), [speed], data
//                         -> length (2), [bit count (2) in bit mode, type A], data
//   Iso1[4a|4b].Set/GetTransparentSetting  the two setting bytes, stored as sent
//   Iso14b.Request        wakeup (8) + slot code N (2^N slots), AFI
//                         -> count, then per card PUPI, app data, protocol info
//   Iso14b.Attrib         PUPI, param 1, param 2, 1, CID, [want: 4 HLR, 2 B, 1 A]
//                         -> [A: MBLI/CID byte] [B: protocol info byte 2] [HLR length, HLR]
//   Iso14b.Halt           PUPI                            -> -
//   Iso14L4.SetupAPDU     5 setting bytes                 -> -
//   Iso14L4.ExchangeAPDU  APDU length (2), APDU           -> response APDU
//   Iso14L4.Deselect      -                               -> -
// A malformed request is answered with the group's ErrFrame (layer 4: ErrCmd).
#include "model/codes.h"
#include "model/handlers.h"
#include "model/iso14443_codes.h"
#include "model/iso14443_field.h"
#include "model/iso14443_frames.h"
#include "model/reader.h"

#include <algorithm>

namespace kox::sim {
namespace {

// ---- type A ----

Response request_legacy(Reader &r, const Command &c) {
    if (c.params.size() != 1) return Response::error(st::Iso14aErrFrame);
    auto atqa = picc::request_a(r.state(), c.params[0] == 1);
    if (!atqa) return Response::error(st::Iso14aErrNoTag);
    return Response::ok({(*atqa)[0], (*atqa)[1]});
}

Response select(Reader &r, const Command &c) {
    Params p(c.params);
    auto level = p.u8();
    auto bits = p.u8();
    if (!level || !bits || *level > 3) return Response::error(st::Iso14aErrFrame);
    size_t max_bits = *level == 0 ? 80 : 32;
    auto known = p.take((size_t(*bits) + 7) / 8);
    if (!known || !p.done() || *bits > max_bits) return Response::error(st::Iso14aErrFrame);
    auto &s = r.state();
    Card *card = picc::resolve_a(s, *level, *known, *bits);
    if (!card) return Response::error(st::Iso14aErrNoTag);
    if (*level == 0) {
        int levels = picc::cascade_levels(card->snr);
        picc::select_levels(s, *card, levels);
        std::vector<uint8_t> out{card->iso14443->sak, uint8_t(card->snr.size())};
        out.insert(out.end(), card->snr.begin(), card->snr.end());
        return Response::ok(std::move(out));
    }
    picc::select_levels(s, *card, *level);
    auto bytes = picc::cascade_bytes(card->snr, *level);
    std::vector<uint8_t> out{picc::cascade_sak(*card, *level), 4};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Response::ok(std::move(out));
}

Response halt_a(Reader &r, const Command &c) {
    if (!c.params.empty()) return Response::error(st::Iso14aErrFrame);
    Card *card = picc::active_a(r.state());
    if (!card) return Response::error(st::Iso14aErrNoTag);
    picc::halt(*card);
    return Response::ok();
}

Response request_ats(Reader &r, const Command &c) {
    if (c.params.size() != 1) return Response::error(st::Iso14aErrFrame);
    Card *card = picc::active_a(r.state());
    if (!card) return Response::error(st::Iso14aErrNoTag);
    auto &iso = *card->iso14443;
    if (iso.ats.empty()) return Response::error(st::Iso14aErrCardNotSupported);
    iso.session.layer4 = true;
    iso.session.cid = c.params[0] & 0x0F;
    return Response::ok(iso.ats);
}

// Whether TA(1) of `ats` allows the divisor code (0..3) in one direction;
// `shift` 4 for card to reader (DS), 0 for reader to card (DR).
bool rate_allowed(const std::vector<uint8_t> &ats, uint8_t code, int shift) {
    if (code == 0) return true;
    if (ats.size() < 3 || !(ats[1] & 0x10)) return false;
    return (ats[2] >> (shift + code - 1)) & 1;
}

Response perform_pps(Reader &r, const Command &c) {
    if (c.params.size() != 2) return Response::error(st::Iso14aErrFrame);
    Card *card = picc::active_layer4(r.state());
    if (!card || card->iso14443->type_b() || card->iso14443->session.cid != (c.params[0] & 0x0F))
        return Response::error(st::Iso14aErrNoTag);
    uint8_t dsi = (c.params[1] >> 2) & 3, dri = c.params[1] & 3;
    const auto &ats = card->iso14443->ats;
    if (c.params[1] > 0x0F || !rate_allowed(ats, dsi, 4) || !rate_allowed(ats, dri, 0))
        return Response::error(st::Iso14aErrCardNotSupported);
    return Response::ok();
}

// ---- transparent commands (both types) ----

struct TransparentKind {
    uint8_t frame_error, no_tag, collision;
    bool bit_mode_allowed;
};

Response transparent(Reader &r, const Command &c, const TransparentKind &k) {
    Params p(c.params);
    auto control = p.u8();
    auto length = p.u16();
    auto timeout = p.u16();
    if (!control || !length || !timeout) return Response::error(k.frame_error);
    bool bit_mode = k.bit_mode_allowed && (*control & 0x10);
    size_t bytes = bit_mode ? (size_t(*length) + 7) / 8 : *length;
    if (p.left() == bytes + 1) p.u8(); // the speed byte: rates are not modelled
    auto frame = p.take(bytes);
    if (!frame || !p.done()) return Response::error(k.frame_error);
    size_t bits = bit_mode ? *length : bytes * 8;
    RawAnswer a =
        k.bit_mode_allowed ? raw_frame_a(r.state(), *frame, bits) : raw_frame_b(r.state(), *frame);
    if (a.kind != RawAnswer::Kind::Data) {
        Response e = Response::error(a.kind == RawAnswer::Kind::Silent ? k.no_tag : k.collision);
        if (a.kind == RawAnswer::Kind::Silent) e.duration = Millis(*timeout); // waited in vain
        return e;
    }
    std::vector<uint8_t> out;
    put16(out, uint16_t(a.bytes.size()));
    if (bit_mode) put16(out, uint16_t(a.bytes.size() * 8));
    out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return Response::ok(std::move(out));
}

Handler set_setting(std::array<uint8_t, 2> Iso14443Reader::*field, uint8_t frame_error) {
    return [field, frame_error](Reader &r, const Command &c) {
        if (c.params.size() != 2) return Response::error(frame_error);
        (r.state().iso14443.*field) = {c.params[0], c.params[1]};
        return Response::ok();
    };
}

Handler get_setting(std::array<uint8_t, 2> Iso14443Reader::*field, uint8_t frame_error) {
    return [field, frame_error](Reader &r, const Command &c) {
        if (!c.params.empty()) return Response::error(frame_error);
        auto v = r.state().iso14443.*field;
        return Response::ok({v[0], v[1]});
    };
}

// ---- type B ----

Response request_b(Reader &r, const Command &c) {
    if (c.params.size() != 2) return Response::error(st::Iso14bErrFrame);
    uint8_t param = c.params[0];
    unsigned code = param & 0x07;
    if (code > 4 || (param & 0xF0)) return Response::error(st::Iso14bErrFrame);
    auto answer = picc::request_b(r.state(), (param & 0x08) != 0, 1u << code, c.params[1]);
    if (answer.cards.empty())
        return Response::error(answer.collision ? st::Iso14bErrCollision : st::Iso14bErrNoTag);
    // The reader's answer buffer holds 11 cards after the count byte.
    if (answer.cards.size() > 11) answer.cards.resize(11);
    std::vector<uint8_t> out{uint8_t(answer.cards.size())};
    for (Card *card : answer.cards) {
        auto bytes = picc::atqb_bytes(*card);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return Response::ok(std::move(out));
}

Response attrib(Reader &r, const Command &c) {
    auto p = c.params;
    if ((p.size() != 8 && p.size() != 9) || p[6] != 0x01)
        return Response::error(st::Iso14bErrFrame);
    uint8_t want = p.size() == 9 ? p[8] : 0;
    Card *card = picc::find_b(r.state(), p.first(4), true);
    if (!card) return Response::error(st::Iso14bErrNoTag);
    uint8_t cid = p[7] & 0x0F;
    picc::attrib(r.state(), *card, cid);
    const auto &iso = *card->iso14443;
    std::vector<uint8_t> out;
    if (want & 0x01) out.push_back(cid); // MBLI 0, the CID taken
    if (want & 0x02) out.push_back(iso.protocol_info[1]);
    if (want & 0x04) {
        out.push_back(uint8_t(iso.hlr.size()));
        out.insert(out.end(), iso.hlr.begin(), iso.hlr.end());
    }
    return Response::ok(std::move(out));
}

Response halt_b(Reader &r, const Command &c) {
    if (c.params.size() != 4) return Response::error(st::Iso14bErrFrame);
    Card *card = picc::find_b(r.state(), c.params, true);
    if (!card) return Response::error(st::Iso14bErrNoTag);
    picc::halt(*card);
    return Response::ok();
}

// ---- layer 4 ----

Response setup_apdu(Reader &r, const Command &c) {
    if (c.params.size() != 5) return Response::error(st::Iso14L4ErrCmd);
    std::copy(c.params.begin(), c.params.end(), r.state().iso14443.setup_apdu.begin());
    return Response::ok();
}

Response exchange_apdu(Reader &r, const Command &c) {
    Params p(c.params);
    auto length = p.u16();
    auto apdu = length ? p.take(*length) : std::nullopt;
    if (!apdu || !p.done()) return Response::error(st::Iso14L4ErrCmd);
    Card *card = picc::active_layer4(r.state());
    if (!card || !card->iso14443->app) return Response::error(st::Iso14L4ErrNoTag);
    return Response::ok(card->iso14443->app->process(*apdu));
}

Response deselect(Reader &r, const Command &c) {
    if (!c.params.empty()) return Response::error(st::Iso14L4ErrCmd);
    Card *card = picc::active_layer4(r.state());
    if (!card) return Response::error(st::Iso14L4ErrNoTag);
    picc::halt(*card);
    return Response::ok();
}

} // namespace

void install_iso14443_commands(HandlerTable &table) {
    static const TransparentKind kTypeA{st::Iso14aErrFrame, st::Iso14aErrNoTag,
                                        st::Iso14aErrCollision, true};
    static const TransparentKind kTypeB{st::Iso14bErrFrame, st::Iso14bErrNoTag,
                                        st::Iso14bErrCollision, false};
    using R = Iso14443Reader;
    table.add(row_named("Iso14a.RequestLegacy"), request_legacy);
    table.add(row_named("Iso14a.Select"), select);
    table.add(row_named("Iso14a.Halt"), halt_a);
    table.add(row_named("Iso14a.RequestATS"), request_ats);
    table.add(row_named("Iso14a.PerformPPS"), perform_pps);
    table.add(row_named("Iso14a.TransparentCmd"), [](Reader &r, const Command &c) { return transparent(r, c, kTypeA); });
    table.add(row_named("Iso14a.SetTransparentSetting"), set_setting(&R::transparent_a, st::Iso14aErrFrame));
    table.add(row_named("Iso14a.GetTransparentSetting"), get_setting(&R::transparent_a, st::Iso14aErrFrame));
    table.add(row_named("Iso14b.Request"), request_b);
    table.add(row_named("Iso14b.Attrib"), attrib);
    table.add(row_named("Iso14b.Halt"), halt_b);
    table.add(row_named("Iso14b.TransparentCmd"), [](Reader &r, const Command &c) { return transparent(r, c, kTypeB); });
    table.add(row_named("Iso14b.SetTransparentSetting"), set_setting(&R::transparent_b, st::Iso14bErrFrame));
    table.add(row_named("Iso14b.GetTransparentSetting"), get_setting(&R::transparent_b, st::Iso14bErrFrame));
    table.add(row_named("Iso14L4.SetupAPDU"), setup_apdu);
    table.add(row_named("Iso14L4.ExchangeAPDU"), exchange_apdu);
    table.add(row_named("Iso14L4.Deselect"), deselect);
}

} // namespace kox::sim
