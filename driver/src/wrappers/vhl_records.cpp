// Defaults of the VHL setup records, one constexpr value each
// (wrappers/record_defaults.h). A field marked "not set" has no default: its
// init leaves it as the caller had it and names it in fill_defaults<...>.
#include "kox_driver_vhl.h"
#include "wrappers/record_defaults.h"

using kox::drv::fill_defaults;

namespace {

constexpr vhl_setup_mifare_classic kMifareClassicDefaults{
    .key = {},
    .option = 1,
    .has_word = 0,
    .word = 0, // not set
};

// Of the setup bytes only the first has a default (set by the init itself).
constexpr vhl_setup_legic_prime kLegicPrimeDefaults{
    .length = 1,
    .data = {}, // not set
    .option = 0,
};
constexpr uint8_t kLegicFirstByte = 1;

constexpr vhl_setup_iso15693 kIso15693Defaults{.first = 0x00, .second = 0xFF};

constexpr vhl_setup_raw kRawDefaults{
    .length = 0,
    .data = nullptr, // not set
};

} // namespace

extern "C" {

KOX_DRV_API vhl_setup_mifare_classic *vhl_init_setup_mifare_classic(vhl_setup_mifare_classic *s) {
    return fill_defaults<&vhl_setup_mifare_classic::word>(s, kMifareClassicDefaults);
}

KOX_DRV_API vhl_setup_legic_prime *vhl_init_setup_legic_prime(vhl_setup_legic_prime *s) {
    if (fill_defaults<&vhl_setup_legic_prime::data>(s, kLegicPrimeDefaults))
        s->data[0] = kLegicFirstByte;
    return s;
}

KOX_DRV_API vhl_setup_iso15693 *vhl_init_setup_iso15693(vhl_setup_iso15693 *s) {
    return fill_defaults(s, kIso15693Defaults);
}

KOX_DRV_API vhl_setup_raw *vhl_init_setup_raw(vhl_setup_raw *s) {
    return fill_defaults<&vhl_setup_raw::data>(s, kRawDefaults);
}

} // extern "C"
