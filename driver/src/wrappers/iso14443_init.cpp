// Defaults of the ISO 14443 parameter records; a null record is answered
// with null, as by the other init functions.
#include "kox_driver.h"

extern "C" {

// Fills in the caller's record and returns the same pointer, so a call can stand where the record
// is expected. A default changed here changes the type B request record too, through the alias
// below.
KOX_DRV_API iso14443_3a_PPS_request *iso14443_3a_init_PPS_request(iso14443_3a_PPS_request *r) {
    if (!r) return r;
    r->cid = 0;
    r->dsi = 0;
    r->dri = 0;
    return r;
}

// Both records are three bytes that default to 0: one function, two names.
static_assert(sizeof(iso14443_3b_Request_request) == sizeof(iso14443_3a_PPS_request));
#if defined(__GNUC__) && !defined(__clang__) // GCC's warning; clang has no such group
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#endif
// An alias needs its target defined in this same file under its plain C name, so the two cannot be
// split up.
KOX_DRV_API iso14443_3b_Request_request *
iso14443_3b_init_Request_request(iso14443_3b_Request_request *r)
    __attribute__((alias("iso14443_3a_init_PPS_request")));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

KOX_DRV_API iso14443_3a_RATSParam *iso14443_3a_init_RATSParam(iso14443_3a_RATSParam *r) {
    if (!r) return r;
    // With cid 0 this makes iso14443_3a_request_ats() send 0x50.
    r->fsdi = 5;
    r->cid = 0;
    return r;
}

KOX_DRV_API iso14443_3a_Select_request *
iso14443_3a_init_Select_request(iso14443_3a_Select_request *r) {
    // The uid bytes are left as they are; with bit_count 0 none of them is sent.
    if (!r) return r;
    r->level = 0;
    r->bit_count = 0;
    return r;
}

KOX_DRV_API iso14443_3a_Transparent_request *
iso14443_3a_init_Transparent_request(iso14443_3a_Transparent_request *r) {
    // The data pointer is not set here. The caller has to fill it in, as the transparent command
    // refuses a null one.
    if (!r) return r;
    r->ctrl_bit5 = 0;
    r->bit_mode = 0;
    r->ctrl_bit3 = 0;
    r->ctrl_bit2 = 0;
    // Together with the zeros above, these two bits make the control byte 0x03.
    r->ctrl_bit1 = 1;
    r->ctrl_bit0 = 1;
    r->length = 0;
    r->timeout = 200;
    // The speed byte is sent even by default, with the value 0, rather than left out.
    r->speed_change = 1;
    r->speed_dsi = 0;
    r->speed_dri = 0;
    return r;
}

KOX_DRV_API iso14443_3b_Transparent_request *
iso14443_3b_init_Transparent_request(iso14443_3b_Transparent_request *r) {
    // As for type A, data stays untouched, but here the control byte defaults to 0.
    if (!r) return r;
    r->ctrl_bit1 = 0;
    r->ctrl_bit0 = 0;
    r->length = 0;
    r->timeout = 200;
    r->speed_change = 1;
    r->speed_dsi = 0;
    r->speed_dri = 0;
    return r;
}

KOX_DRV_API iso14443_3b_Attrib_request *
iso14443_3b_init_Attrib_request(iso14443_3b_Attrib_request *r) {
    // The pupi is not set and has to come from the card's ATQB. With the want fields at 0 the
    // ATTRIB request is 8 bytes long.
    if (!r) return r;
    r->tr0 = 0;
    r->tr1 = 0;
    r->suppress_eof = 0;
    r->suppress_sof = 0;
    r->dsi = 0;
    r->dri = 0;
    r->fsdi = 5;
    r->cid = 0;
    r->want_hlr = 0;
    r->want_b = 0;
    r->want_a = 0;
    return r;
}

KOX_DRV_API iso14443_4_SetupAPDU_request *
iso14443_4_init_SetupAPDU_request(iso14443_4_SetupAPDU_request *r) {
    // These defaults are sent as options 12, two zero bytes, 0x55 and 0.
    if (!r) return r;
    r->opt_8 = 1;
    r->opt_4 = 1;
    r->opt_2 = 0;
    r->opt_1 = 0;
    r->byte1 = 0;
    r->byte2 = 0;
    r->code_hi = 5;
    r->code_lo = 5;
    r->rate_hi = 0;
    r->rate_lo = 0;
    return r;
}

} // extern "C"
