// Defaults of the ISO 15693 parameter records, one constexpr value each
// (wrappers/record_defaults.h). A field marked "not set" has no default: its
// init leaves it as the caller had it and names it in fill_defaults<...>.
#include "kox_driver_iso15693.h"
#include "wrappers/record_defaults.h"

using kox::drv::fill_defaults;

namespace {

constexpr iso15693_SetParam_request kSetParamDefaults{
    .param_bit3 = 0,
    .param_bit2 = 1,
    .param_bit1 = 1,
    .param_bit0 = 0,
};

constexpr iso15693_GetUIDList_request kGetUidListDefaults{
    .use_afi = 0,
    .req_bit3 = 0,
    .req_bit2 = 0,
    .with_dsfid = 0,
    .req_bit0 = 0,
    .afi = 0, // not set
};

constexpr iso15693_CustomCmd_settings kCustomCmdDefaults{
    .param0 = 0, // not set
    .option = 0,
    .param2 = 0, // not set
    .param3 = 200,
};

constexpr iso15693_TransparentCmd_settings kTransparentCmdDefaults{
    .flag_10 = 0,
    .flag_08 = 1,
    .flag_04 = 1,
    .timeout = 200,
};

constexpr iso15693_MydAuthenticate_settings kMydAuthenticateDefaults{
    .param = 0,
    .with_uid = 0,
    .uid = {}, // not set
    .with_key = 0,
    .key_number = 0, // not set
    .key = {},       // not set
    .with_extra = 0,
    .extra = {}, // not set
};

constexpr iso15693_MydRead_settings kMydReadDefaults{.opt_1 = 0, .opt_2 = 0, .address = 0};

constexpr iso15693_MydWrite_request kMydWriteDefaults{
    .opt_01 = 0,
    .opt_02 = 0,
    .opt_04 = 0,
    .opt_08 = 0,
    .opt_20 = 0,
    .address = 0,
    .value = 0,
    .length = 2,
    .data = {}, // not set
};

} // namespace

extern "C" {

KOX_DRV_API iso15693_SetParam_request *
iso15693_init_SetParam_request(iso15693_SetParam_request *r) {
    return fill_defaults(r, kSetParamDefaults);
}

KOX_DRV_API iso15693_GetUIDList_request *
iso15693_init_GetUIDList_request(iso15693_GetUIDList_request *r) {
    return fill_defaults<&iso15693_GetUIDList_request::afi>(r, kGetUidListDefaults);
}

KOX_DRV_API iso15693_CustomCmd_settings *
iso15693_init_CustomCmd_settings(iso15693_CustomCmd_settings *s) {
    return fill_defaults<&iso15693_CustomCmd_settings::param0,
                         &iso15693_CustomCmd_settings::param2>(s, kCustomCmdDefaults);
}

KOX_DRV_API iso15693_TransparentCmd_settings *
iso15693_init_TransparentCmd_settings(iso15693_TransparentCmd_settings *s) {
    return fill_defaults(s, kTransparentCmdDefaults);
}

KOX_DRV_API iso15693_MydAuthenticate_settings *
iso15693_init_MydAuthenticate_settings(iso15693_MydAuthenticate_settings *s) {
    using Settings = iso15693_MydAuthenticate_settings;
    return fill_defaults<&Settings::uid, &Settings::key_number, &Settings::key, &Settings::extra>(
        s, kMydAuthenticateDefaults);
}

KOX_DRV_API iso15693_MydRead_settings *
iso15693_init_MydRead_settings(iso15693_MydRead_settings *s) {
    return fill_defaults(s, kMydReadDefaults);
}

KOX_DRV_API iso15693_MydWrite_request *
iso15693_init_MydWrite_request(iso15693_MydWrite_request *r) {
    return fill_defaults<&iso15693_MydWrite_request::data>(r, kMydWriteDefaults);
}

} // extern "C"
