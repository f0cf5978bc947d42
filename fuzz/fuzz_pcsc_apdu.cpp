// The PC/SC handler's parsing of what applications and cards hand it: the
// storage-card pseudo-APDUs (class FF), extended-length APDUs, and the ATRs
// it builds from a card's ATS, ATQB or SAK. The first input byte picks the
// parser; the rest is its input. A parsed command's data lies inside the
// APDU, a refusal carries a status word and no command, and every ATR fits
// pcscd's limit and has a check byte that makes its XOR zero.
#include "atr.h"
#include "ifd_reader.h"
#include "pseudo_apdu.h"

#include <cstdint>
#include <span>

namespace {

using namespace kox::ifd;

void check_pseudo_apdu(std::span<const uint8_t> apdu) {
    ParsedPseudoApdu parsed = parse_pseudo_apdu(apdu);
    if (parsed.command.has_value() != (parsed.status == sw::kOk)) __builtin_trap();
    if (!parsed.command) return;
    std::span<const uint8_t> data = parsed.command->data;
    if (!data.empty() &&
        (data.data() < apdu.data() || data.data() + data.size() > apdu.data() + apdu.size()))
        __builtin_trap();
    (void)data_answer(apdu, parsed.command->le);
    (void)is_extended_apdu(apdu);
}

// The ATR of a T=1 card: at most 33 bytes, and the XOR of T0 up to TCK is 0.
void check_atr(const std::vector<uint8_t> &atr) {
    if (atr.size() < 2 || atr.size() > kMaxAtrLen || atr[0] != 0x3B) __builtin_trap();
    uint8_t x = 0;
    for (size_t i = 1; i < atr.size(); ++i) x ^= atr[i];
    if (x != 0) __builtin_trap();
}

void check_ats(std::span<const uint8_t> ats) {
    auto historical = ats_historical_bytes(ats);
    if (!historical) return;
    if (historical->size() > ats.size()) __builtin_trap();
    (void)announces_extended_length(*historical);
    check_atr(atr_for_iso14443_4(*historical));
}

void check_type_b(std::span<const uint8_t> in) {
    if (in.size() < 8) return;
    check_atr(atr_for_type_b(in.subspan<0, 4>(), in.subspan<4, 3>(), in[7]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> in(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        check_pseudo_apdu(in);
        break;
    case 1:
        check_ats(in);
        break;
    case 2:
        check_type_b(in);
        break;
    default:
        for (uint8_t sak : in) check_atr(atr_for_storage_card(sak));
        break;
    }
    return 0;
}
