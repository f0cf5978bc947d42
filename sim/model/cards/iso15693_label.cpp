// An ISO 15693 label (model/iso15693_label.h), made by kox-sim --label. An
// ISO 15693 VHL setup (first block, last block) narrows what VHL.Read and
// VHL.Write reach to those blocks, addresses counting from the first;
// without one VHL shows all its blocks. A my-d label opens only after the
// label commands authenticated it.
#include "model/cards/atr.h"
#include "model/codes.h"
#include "model/state.h"
#include "model/vhl_view.h"

#include <algorithm>

namespace kox::sim {
namespace {

bool is(const Card &card) {
    return card.iso15693.has_value();
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso15693;
}

// One byte of an ISO 15693 setup value; `fallback` when absent.
uint8_t setup_byte(const ReaderState &s, size_t index, uint8_t fallback) {
    auto it = s.vhl_setup.find(vhl_kind::Iso15693);
    if (it == s.vhl_setup.end() || it->second.size() <= index || it->second[index].empty())
        return fallback;
    return it->second[index][0];
}

VhlWindow window(const ReaderState &s, const Card &card) {
    const Iso15693Label &l = *card.iso15693;
    unsigned first = setup_byte(s, 0, 0x00);
    unsigned last = setup_byte(s, 1, 0xFF);
    last = std::min<unsigned>(last, l.block_count - 1u);
    if (first > last) return {0, 0, st::VhlErrFormat};
    VhlWindow w{size_t(first) * l.block_size, size_t(last + 1) * l.block_size, st::Ok};
    if (l.myd_key && !l.authenticated) w.status = st::VhlErrAuth;
    return w;
}

std::vector<uint8_t> atr(const Card &) {
    return storage_atr(0x0B, 0x00, 0x00);
}

void forget_state(Card &card) {
    card.iso15693->power_off();
}

} // namespace

extern const CardKind kIso15693Label = {
    .name = "iso15693",
    .is = is,
    .vhl_type = type_bits,
    .window = window,
    .atr = atr,
    .power_off = forget_state,
};

} // namespace kox::sim
