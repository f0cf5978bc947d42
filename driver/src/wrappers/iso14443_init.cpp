// Defaults of the ISO 14443 parameter records, one constexpr value each
// (wrappers/record_defaults.h). A field marked "not set" has no default: its
// init leaves it as the caller had it and names it in fill_defaults<...>.
#include "kox_driver.h"
#include "wrappers/record_defaults.h"

#include <array>
#include <bit>
#include <cstdint>

using kox::drv::fill_defaults;

namespace {

constexpr iso14443_3a_PPS_request kPpsDefaults{.cid = 0, .dsi = 0, .dri = 0};

constexpr iso14443_3b_Request_request kRequestBDefaults{.wakeup = 0, .slots = 0, .afi = 0};

constexpr iso14443_3a_RATSParam kRatsDefaults{.fsdi = 5, .cid = 0};

constexpr iso14443_3a_Select_request kSelectDefaults{
    .level = 0, .bit_count = 0, .uid = {}, // not set
};

constexpr iso14443_3a_Transparent_request kTransparentADefaults{
    .ctrl_bit5 = 0,
    .bit_mode = 0,
    .ctrl_bit3 = 0,
    .ctrl_bit2 = 0,
    .ctrl_bit1 = 1,
    .ctrl_bit0 = 1,
    .length = 0,
    .timeout = 200,
    .speed_change = 1,
    .speed_dsi = 0,
    .speed_dri = 0,
    .data = nullptr, // not set
};

constexpr iso14443_3b_Transparent_request kTransparentBDefaults{
    .ctrl_bit1 = 0,
    .ctrl_bit0 = 0,
    .length = 0,
    .timeout = 200,
    .speed_change = 1,
    .speed_dsi = 0,
    .speed_dri = 0,
    .data = nullptr, // not set
};

constexpr iso14443_3b_Attrib_request kAttribDefaults{
    .pupi = {}, // not set
    .tr0 = 0,
    .tr1 = 0,
    .suppress_eof = 0,
    .suppress_sof = 0,
    .dsi = 0,
    .dri = 0,
    .fsdi = 5,
    .cid = 0,
    .want_hlr = 0,
    .want_b = 0,
    .want_a = 0,
};

constexpr iso14443_4_SetupAPDU_request kSetupApduDefaults{
    .opt_8 = 1,
    .opt_4 = 1,
    .opt_2 = 0,
    .opt_1 = 0,
    .byte1 = 0,
    .byte2 = 0,
    .code_hi = 5,
    .code_lo = 5,
    .rate_hi = 0,
    .rate_lo = 0,
};

// The interface makes the REQB init the PPS init under a second name, which
// is sound while both records are three bytes with the same default bytes.
using ThreeBytes = std::array<uint8_t, 3>;
static_assert(std::bit_cast<ThreeBytes>(kRequestBDefaults) ==
                  std::bit_cast<ThreeBytes>(kPpsDefaults),
              "the PPS init fills the REQB record's defaults");

} // namespace

extern "C" {

KOX_DRV_API iso14443_3a_PPS_request *iso14443_3a_init_PPS_request(iso14443_3a_PPS_request *r) {
    return fill_defaults(r, kPpsDefaults);
}

// One function, two names: the exported address is the same. GCC warns that
// the alias's record type differs from its target's; clang has no such group.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
KOX_DRV_API iso14443_3b_Request_request *
iso14443_3b_init_Request_request(iso14443_3b_Request_request *r)
    __attribute__((alias("iso14443_3a_init_PPS_request")));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

KOX_DRV_API iso14443_3a_RATSParam *iso14443_3a_init_RATSParam(iso14443_3a_RATSParam *r) {
    return fill_defaults(r, kRatsDefaults);
}

KOX_DRV_API iso14443_3a_Select_request *
iso14443_3a_init_Select_request(iso14443_3a_Select_request *r) {
    return fill_defaults<&iso14443_3a_Select_request::uid>(r, kSelectDefaults);
}

KOX_DRV_API iso14443_3a_Transparent_request *
iso14443_3a_init_Transparent_request(iso14443_3a_Transparent_request *r) {
    return fill_defaults<&iso14443_3a_Transparent_request::data>(r, kTransparentADefaults);
}

KOX_DRV_API iso14443_3b_Transparent_request *
iso14443_3b_init_Transparent_request(iso14443_3b_Transparent_request *r) {
    return fill_defaults<&iso14443_3b_Transparent_request::data>(r, kTransparentBDefaults);
}

KOX_DRV_API iso14443_3b_Attrib_request *
iso14443_3b_init_Attrib_request(iso14443_3b_Attrib_request *r) {
    return fill_defaults<&iso14443_3b_Attrib_request::pupi>(r, kAttribDefaults);
}

KOX_DRV_API iso14443_4_SetupAPDU_request *
iso14443_4_init_SetupAPDU_request(iso14443_4_SetupAPDU_request *r) {
    return fill_defaults(r, kSetupApduDefaults);
}

} // extern "C"
