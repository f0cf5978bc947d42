// Defaults of the ISO 15693 parameter records.
#include "kox_driver_iso15693.h"

extern "C" {

KOX_DRV_API iso15693_SetParam_request *
iso15693_init_SetParam_request(iso15693_SetParam_request *r) {
    if (!r) return r;
    r->param_bit3 = 0;
    r->param_bit2 = 1;
    r->param_bit1 = 1;
    r->param_bit0 = 0;
    return r;
}

KOX_DRV_API iso15693_GetUIDList_request *
iso15693_init_GetUIDList_request(iso15693_GetUIDList_request *r) {
    if (!r) return r;
    r->use_afi = r->req_bit3 = r->req_bit2 = r->with_dsfid = r->req_bit0 = 0;
    return r;
}

// param0 and param2 are not given defaults, yet iso15693_custom_command sends both, so the caller
// must set them.
KOX_DRV_API iso15693_CustomCmd_settings *
iso15693_init_CustomCmd_settings(iso15693_CustomCmd_settings *s) {
    if (!s) return s;
    s->option = 0;
    s->param3 = 200;
    return s;
}

KOX_DRV_API iso15693_TransparentCmd_settings *
iso15693_init_TransparentCmd_settings(iso15693_TransparentCmd_settings *s) {
    if (!s) return s;
    s->flag_10 = 0;
    s->flag_08 = 1;
    s->flag_04 = 1;
    // This value travels inside the request. How long the host waits is worked out separately,
    // from the command's table row and the data length.
    s->timeout = 200;
    return s;
}

// With all three flags at 0 the request still carries key_number, which is left for the caller to
// set.
KOX_DRV_API iso15693_MydAuthenticate_settings *
iso15693_init_MydAuthenticate_settings(iso15693_MydAuthenticate_settings *s) {
    if (!s) return s;
    s->param = s->with_uid = s->with_key = s->with_extra = 0;
    return s;
}

KOX_DRV_API iso15693_MydRead_settings *
iso15693_init_MydRead_settings(iso15693_MydRead_settings *s) {
    if (!s) return s;
    s->opt_1 = s->opt_2 = 0;
    s->address = 0;
    return s;
}

KOX_DRV_API iso15693_MydWrite_request *
iso15693_init_MydWrite_request(iso15693_MydWrite_request *r) {
    if (!r) return r;
    r->opt_01 = r->opt_02 = r->opt_04 = r->opt_08 = r->opt_20 = 0;
    r->address = 0;
    r->value = 0;
    // Since opt_08 is 0, these defaults send a length of 2 and two data bytes, so data[0] and
    // data[1] must be filled in first.
    r->length = 2;
    return r;
}

} // extern "C"
