// The legacy driver's command wrappers reading hostile answers. A session
// over a standard stack whose transport answers every command with a
// well-formed reader frame of the input's status and payload; the input
// picks the wrappers, their arguments and their sizes. Outputs live in heap
// blocks of exactly the documented size, so that any write beyond them is
// caught; every call must answer one of the driver's statuses.
//
// kWrappers has one row per wrapper the driver exports: the list of exports
// (driver/exports.txt, from which the Windows .def file and the Linux
// export test are made too) is checked against it at compile time, so a new
// wrapper without a row does not build.
#include "fuzz_driver_status.h"
#include "fuzz_input.h"
#include "fuzz_line.h"
#include "model/wire.h"

#include "kox_driver.h"
#include "kox_driver_iso14443.h"
#include "kox_driver_iso15693.h"
#include "kox_driver_sys.h"
#include "kox_driver_vhl.h"
#include "kox_lib.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using kox_fuzz::Bytes;

kox_fuzz::Input g_in;
const bool kLogsOff = setenv("KOX_LOGS", "disabled", 1) == 0;

// The transport's answer to a frame sent: for a command, the next arrival
// is a reader frame for the same code with the input's status and payload.
void answer(kox_fuzz::Line &line, const Bytes &sent) {
    kox::sim::HostFrameParser parser;
    parser.push(sent);
    auto frame = parser.next();
    if (!frame || frame->is_break()) return;
    uint8_t status = g_in.next();
    Bytes payload = g_in.take(g_in.next());
    line.reply(kox::sim::encode_reader_frame(frame->code, 0, true, status, payload));
}

// ---- arguments from the input ------------------------------------------------

uint8_t u8() { return g_in.next(); }
uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
// A capacity or length, now and then negative.
int signed_size() { return int(u8()) - 16; }
// A byte string of a chosen length.
Bytes bytes() { return g_in.take(u8()); }
// `data` or, when the input says so, null.
template <typename T>
T *or_null(T *data) {
    return u8() & 0x80 ? nullptr : data;
}

// An output block of exactly n elements (one when n is 0 or negative).
template <typename T = uint8_t>
std::unique_ptr<T[]> out_block(long n) {
    return std::unique_ptr<T[]>(new T[n > 0 ? size_t(n) : 1]());
}

// A record of T filled from the input, so that every field takes hostile
// values; then its pointer fields, if any, are set by the caller.
template <typename T>
T record() {
    T r{};
    auto *raw = reinterpret_cast<uint8_t *>(&r);
    for (size_t i = 0; i < sizeof r; ++i) raw[i] = u8();
    return r;
}

void check(kox_drv_status rc) {
    if (!kox_fuzz::known_driver_status(rc)) __builtin_trap();
}
void check_at_most(uint64_t value, long bound) {
    if (bound >= 0 && value > uint64_t(bound)) __builtin_trap();
}

// An init function fills a record and returns its argument.
template <typename T>
void check_init(T *(*init)(T *)) {
    T r = record<T>();
    if (init(&r) != &r) __builtin_trap();
}

// ---- one row per wrapper -----------------------------------------------------

struct Wrapper {
    std::string_view name;
    void (*call)(int handle);
};

// A row: the wrapper's name and how to call it from the input. The body
// calls the wrapper as `fn`, so name and call cannot part.
#define ROW(wrapper, ...)                                                                          \
    Wrapper {                                                                                      \
        #wrapper, [](int h) {                                                                      \
            [[maybe_unused]] constexpr auto fn = &wrapper;                                         \
            [[maybe_unused]] uint32_t ds = 0;                                                      \
            (void)h;                                                                               \
            __VA_ARGS__                                                                            \
        }                                                                                          \
    }

// Transparent frames: a record, its data, and an answer record with room
// for max_length bytes. The frame's data hold what its length names, as
// the caller must give them (length counts bits when type A's bit_mode is 1).
template <typename Request, typename Call>
void transparent(Call call, int h) {
    auto req = record<Request>();
    long data_size = req.length;
    if constexpr (requires { req.bit_mode; })
        if (req.bit_mode == 1) data_size = (data_size + 7) / 8;
    auto data = out_block(data_size);
    for (long i = 0; i < data_size; ++i) data[size_t(i)] = u8();
    req.data = or_null(data.get());
    iso14443_Transparent_response resp = record<iso14443_Transparent_response>();
    resp.max_length = int16_t(signed_size());
    auto room = out_block(resp.max_length);
    resp.data = or_null(room.get());
    uint32_t ds = 0;
    iso14443_Transparent_response *given = or_null(&resp);
    const kox_drv_status rc = call(h, &req, given, &ds);
    check(rc);
    if (rc == KOX_DRV_OK) check_at_most(given->length, given->max_length);
}

// ISO 15693 custom and transparent commands share a shape.
template <typename Settings, typename Call>
void label_frame(Call call, int h) {
    auto s = record<Settings>();
    Bytes data = bytes();
    int length = std::min<int>(signed_size(), int(data.size()));
    int capacity = signed_size();
    auto resp = out_block(capacity);
    uint32_t resp_len = 0, ds = 0;
    uint8_t flags = 0;
    const kox_drv_status rc =
        call(h, or_null(&s), length, or_null(data.data()), &resp_len, resp.get(), capacity, &flags,
             &ds);
    check(rc);
    if (rc == KOX_DRV_OK) check_at_most(resp_len, capacity);
}

constexpr Wrapper kWrappers[] = {
    // ---- system ----
    ROW(syscmd_get_buffer_size, uint16_t a = 0, b = 0, c = 0; check(fn(h, &a, &b, &c, &ds));),
    ROW(syscmd_auto_setup, check(fn(h, &ds));),
    ROW(syscmd_hf_reset, check(fn(h, u8(), &ds));),
    ROW(syscmd_reset, check(fn(h, &ds));),
    ROW(syscmd_get_info, auto text = out_block<char>(KOX_DRV_SYS_INFO_SIZE); check(fn(h, text.get(), &ds));),
    ROW(syscmd_get_boot_status, uint32_t boot = 0; check(fn(h, &boot, &ds));),
    ROW(syscmd_get_port, uint16_t port = 0; check(fn(h, or_null(&port), &ds));),
    ROW(syscmd_set_port, check(fn(h, u32(), &ds));),
    ROW(syscmd_config_port, const uint32_t mask = u32(); check(fn(h, mask, u32(), &ds));),
    ROW(syscmd_power_down, check(fn(h, &ds));),
    ROW(syscmd_set_protocol, check(fn(h, u8(), &ds));),
    ROW(syscmd_cfg_get_value, const uint32_t key = u32(); const uint8_t id = u8();
        const int capacity = signed_size(); auto value = out_block(capacity); uint32_t length = 0;
        const kox_drv_status rc = fn(h, key, id, value.get(), &length, capacity, &ds); check(rc);
        if (rc == KOX_DRV_OK) check_at_most(length, capacity);),
    ROW(syscmd_cfg_set_value, const uint32_t key = u32(); const uint8_t id = u8(); Bytes value = bytes();
        check(fn(h, key, id, or_null(value.data()), uint32_t(value.size()), &ds));),
    ROW(syscmd_cfg_del_values, const uint32_t key = u32(); check(fn(h, key, u8(), &ds));),
    ROW(syscmd_cfg_get_key_list, const int capacity = signed_size();
        auto keys = out_block(long(capacity) * 4); uint32_t count = 0;
        const kox_drv_status rc = fn(h, keys.get(), &count, capacity, &ds); check(rc);
        if (rc == KOX_DRV_OK) check_at_most(count, capacity);),
    ROW(syscmd_cfg_get_value_list, const uint32_t key = u32(); const int capacity = signed_size();
        auto ids = out_block(capacity); uint32_t count = 0;
        const kox_drv_status rc = fn(h, key, ids.get(), &count, capacity, &ds); check(rc);
        if (rc == KOX_DRV_OK) check_at_most(count, capacity);),
    ROW(syscmd_cfg_write_tlv_sector, Bytes data = bytes();
        check(fn(h, or_null(data.data()), uint32_t(data.size()), &ds));),
    ROW(syscmd_cfg_load_block, const uint8_t block = u8(); Bytes data = bytes();
        check(fn(h, block, or_null(data.data()), uint32_t(data.size()), &ds));),

    // ---- VHL ----
    ROW(vhl_init_setup_mifare_classic, check_init(fn);),
    ROW(vhl_init_setup_legic_prime, check_init(fn);),
    ROW(vhl_init_setup_iso15693, check_init(fn);),
    ROW(vhl_init_setup_raw, check_init(fn);),
    ROW(vhl_select, const uint16_t types = u16(); const uint8_t a = u8(), b = u8(); uint8_t answer = 0;
        check(fn(h, types, a, b, or_null(&answer), &ds));),
    ROW(vhl_get_snr, auto snr = out_block(KOX_DRV_VHL_SNR_SIZE); uint8_t length = 0;
        check(fn(h, snr.get(), or_null(&length), &ds)); check_at_most(length, KOX_DRV_VHL_SNR_SIZE);),
    ROW(vhl_read, const uint8_t file = u8(); const uint16_t address = u16(); const uint16_t length = u8();
        auto data = out_block(length); check(fn(h, file, address, length, data.get(), &ds));),
    ROW(vhl_write, const uint8_t file = u8(); const uint16_t address = u16(); Bytes data = bytes();
        check(fn(h, file, address, uint16_t(data.size()), or_null(data.data()), &ds));),
    ROW(vhl_is_selected, check(fn(h, &ds));),
    ROW(vhl_get_atr, auto atr = out_block(KOX_DRV_VHL_ATR_SIZE); uint8_t length = 0;
        check(fn(h, &length, atr.get(), &ds)); check_at_most(length, KOX_DRV_VHL_ATR_SIZE);),
    ROW(vhl_exchange_apdu, const uint8_t option = u8(); Bytes apdu = bytes();
        const uint16_t capacity = u8(); auto resp = out_block(capacity); uint16_t resp_len = 0;
        const kox_drv_status rc = fn(h, option, uint16_t(apdu.size()), or_null(apdu.data()),
                                     &resp_len, resp.get(), capacity, &ds);
        check(rc); if (rc == KOX_DRV_OK) check_at_most(resp_len, capacity);),
    ROW(vhl_setup, const uint8_t kind = u8(); Bytes raw_data = bytes();
        auto mifare = record<vhl_setup_mifare_classic>(); auto legic = record<vhl_setup_legic_prime>();
        auto label = record<vhl_setup_iso15693>(); auto raw = record<vhl_setup_raw>();
        raw.length = std::min<uint32_t>(raw.length, uint32_t(raw_data.size()));
        raw.data = or_null(raw_data.data());
        const void *rec = kind == KOX_DRV_VHL_SETUP_MIFARE_CLASSIC ? static_cast<const void *>(&mifare)
                          : kind == KOX_DRV_VHL_SETUP_LEGIC_PRIME  ? static_cast<const void *>(&legic)
                          : kind == KOX_DRV_VHL_SETUP_ISO15693     ? static_cast<const void *>(&label)
                                                                   : static_cast<const void *>(&raw);
        check(fn(h, kind, or_null(rec), &ds));),
    ROW(vhl_setup_mifare, const uint8_t mode = u8(); uint8_t key[6] = {};
        check(fn(h, mode, or_null(key), &ds));),
    ROW(vhl_setup_legic, const uint8_t n = u8() % 8; uint8_t data[8] = {};
        check(fn(h, n, or_null(data), &ds));),

    // ---- ISO 14443 records ----
    ROW(iso14443_3a_init_PPS_request, check_init(fn);),
    ROW(iso14443_3a_init_RATSParam, check_init(fn);),
    ROW(iso14443_3a_init_Select_request, check_init(fn);),
    ROW(iso14443_3a_init_Transparent_request, check_init(fn);),
    ROW(iso14443_3b_init_Transparent_request, check_init(fn);),
    // An alias of iso14443_3a_init_PPS_request: called by its name, since a
    // call through a pointer of its declared type is one of the other type
    // for clang's function sanitizer.
    ROW(iso14443_3b_init_Request_request, auto r = record<iso14443_3b_Request_request>();
        if (iso14443_3b_init_Request_request(&r) != &r) __builtin_trap();),
    ROW(iso14443_3b_init_Attrib_request, check_init(fn);),
    ROW(iso14443_4_init_SetupAPDU_request, check_init(fn);),

    // ---- ISO 14443 type A ----
    ROW(iso14443_3a_request, const uint8_t wakeup = u8(); iso14443_3a_Request_response resp{};
        check(fn(h, wakeup, or_null(&resp), &ds));),
    ROW(iso14443_3a_select, auto req = record<iso14443_3a_Select_request>();
        iso14443_3a_Select_response resp{}; const kox_drv_status rc = fn(h, &req, or_null(&resp), &ds);
        check(rc); if (rc == KOX_DRV_OK) check_at_most(resp.uid_len, ISO14443_3A_MAX_UID);),
    ROW(iso14443_3a_halt, check(fn(h, &ds));),
    ROW(iso14443_3a_request_ats, auto param = record<iso14443_3a_RATSParam>(); iso14443_3a_ATS ats{};
        check(fn(h, or_null(&param), or_null(&ats), &ds));),
    ROW(iso14443_3a_perform_pps, auto req = record<iso14443_3a_PPS_request>();
        check(fn(h, or_null(&req), &ds));),
    ROW(iso14443_3a_transparent_cmd, transparent<iso14443_3a_Transparent_request>(fn, h);),
    ROW(iso14443_3a_set_transparent_setting, const uint16_t setting = u16();
        check(fn(h, or_null(&setting), &ds));),
    ROW(iso14443_3a_get_transparent_setting, uint16_t setting = 0; check(fn(h, or_null(&setting), &ds));),

    // ---- ISO 14443 type B ----
    ROW(iso14443_3b_request, auto req = record<iso14443_3b_Request_request>();
        const int capacity = signed_size() % 32; auto list = out_block<iso14443_3b_ATQB>(capacity);
        uint32_t count = 0; const kox_drv_status rc = fn(h, &req, list.get(), &count, capacity, &ds);
        check(rc); if (rc == KOX_DRV_OK) check_at_most(count, capacity);),
    ROW(iso14443_3b_attrib, auto req = record<iso14443_3b_Attrib_request>();
        auto hlr = out_block(ISO14443_3B_MAX_HLR); iso14443_3b_Attrib_response resp{};
        resp.hlr = or_null(hlr.get()); check(fn(h, or_null(&req), or_null(&resp), &ds));),
    ROW(iso14443_3b_halt, uint8_t pupi[4] = {u8(), u8(), u8(), u8()}; check(fn(h, or_null(pupi), &ds));),
    ROW(iso14443_3b_transparent_cmd, transparent<iso14443_3b_Transparent_request>(fn, h);),
    ROW(iso14443_3b_set_transparent_setting, const uint16_t setting = u16();
        check(fn(h, or_null(&setting), &ds));),
    ROW(iso14443_3b_get_transparent_setting, uint16_t setting = 0; check(fn(h, or_null(&setting), &ds));),

    // ---- ISO 14443-4 ----
    ROW(iso14443_4_setup_apdu, auto req = record<iso14443_4_SetupAPDU_request>();
        check(fn(h, or_null(&req), &ds));),
    ROW(iso14443_4_exchange_apdu, Bytes apdu = bytes(); const uint32_t capacity = u8();
        auto resp = out_block(capacity); uint32_t resp_len = 0;
        const kox_drv_status rc = fn(h, or_null(apdu.data()), int(apdu.size()), resp.get(), &resp_len,
                                     capacity, &ds);
        check(rc); if (rc == KOX_DRV_OK) check_at_most(resp_len, capacity);),
    ROW(iso14443_4_deselect, check(fn(h, &ds));),

    // ---- MIFARE ----
    ROW(mifcmd_request, const uint8_t mode = u8(); uint16_t atqa = 0; check(fn(h, mode, or_null(&atqa), &ds));),
    ROW(mifcmd_anticoll, const uint8_t bits = u8(); uint32_t snr = u32(); check(fn(h, bits, or_null(&snr), &ds));),
    ROW(mifcmd_select, const uint32_t snr = u32(); uint8_t answer = 0; check(fn(h, snr, or_null(&answer), &ds));),
    ROW(mifcmd_auth_user, const uint8_t a = u8(), b = u8(); uint8_t key[6] = {};
        check(fn(h, a, b, or_null(key), &ds));),
    ROW(mifcmd_read, const uint8_t block = u8(); auto data = out_block(16); check(fn(h, block, or_null(data.get()), &ds));),
    ROW(mifcmd_write, const uint8_t block = u8(); auto data = out_block(16); check(fn(h, block, or_null(data.get()), &ds));),

    // ---- ISO 15693 records ----
    ROW(iso15693_init_SetParam_request, check_init(fn);),
    ROW(iso15693_init_GetUIDList_request, check_init(fn);),
    ROW(iso15693_init_CustomCmd_settings, check_init(fn);),
    ROW(iso15693_init_TransparentCmd_settings, check_init(fn);),
    ROW(iso15693_init_MydAuthenticate_settings, check_init(fn);),
    ROW(iso15693_init_MydRead_settings, check_init(fn);),
    ROW(iso15693_init_MydWrite_request, check_init(fn);),

    // ---- ISO 15693 ----
    ROW(iso15693_set_param, auto req = record<iso15693_SetParam_request>(); check(fn(h, or_null(&req), &ds));),
    ROW(iso15693_get_param, iso15693_SetParam_request param{}; check(fn(h, or_null(&param), &ds));),
    ROW(iso15693_get_uid_list, auto req = record<iso15693_GetUIDList_request>();
        const int capacity = signed_size() % 32; auto list = out_block<iso15693_UID_entry>(capacity);
        uint8_t more = 0; uint32_t count = 0;
        const kox_drv_status rc = fn(h, &req, or_null(&more), &count, list.get(), capacity, &ds);
        check(rc); if (rc == KOX_DRV_OK) check_at_most(count, capacity);),
    ROW(iso15693_set_mode, const uint8_t mode = u8(); uint8_t uid[8] = {}; check(fn(h, mode, or_null(uid), &ds));),
    ROW(iso15693_stay_quiet, check(fn(h, &ds));),
    ROW(iso15693_read_block, const uint8_t first = u8(), n = u8() % 8, with_security = u8() & 1;
        const uint8_t block_size = u8() % 33; auto data = out_block(long(n + 1) * block_size);
        auto security = out_block(n + 1); uint8_t flags = 0, size_out = 0;
        check(fn(h, first, n, with_security, &flags, &size_out, data.get(), or_null(security.get()),
                 block_size, &ds));),
    ROW(iso15693_write_block, const uint8_t first = u8(), n = u8() % 8, block_size = u8() % 33;
        auto data = out_block(long(n + 1) * block_size); uint8_t flags = 0;
        check(fn(h, first, n, block_size, or_null(data.get()), &flags, &ds));),
    ROW(iso15693_lock_block, const uint8_t block = u8(); uint8_t flags = 0; check(fn(h, block, or_null(&flags), &ds));),
    ROW(iso15693_reset_to_ready, uint8_t flags = 0; check(fn(h, or_null(&flags), &ds));),
    ROW(iso15693_write_afi, const uint8_t afi = u8(); uint8_t flags = 0; check(fn(h, afi, or_null(&flags), &ds));),
    ROW(iso15693_lock_afi, uint8_t flags = 0; check(fn(h, or_null(&flags), &ds));),
    ROW(iso15693_write_dsfid, const uint8_t dsfid = u8(); uint8_t flags = 0;
        check(fn(h, dsfid, or_null(&flags), &ds));),
    ROW(iso15693_lock_dsfid, uint8_t flags = 0; check(fn(h, or_null(&flags), &ds));),
    ROW(iso15693_get_system_information, iso15693_SystemInformation info{}; uint8_t flags = 0;
        check(fn(h, or_null(&info), or_null(&flags), &ds));),
    ROW(iso15693_get_security_status, const uint8_t first = u8(), n = u8() % 16; auto status = out_block(n + 1);
        uint8_t flags = 0; check(fn(h, first, n, or_null(status.get()), &flags, &ds));),
    ROW(iso15693_custom_command, label_frame<iso15693_CustomCmd_settings>(fn, h);),
    ROW(iso15693_transparent_cmd, label_frame<iso15693_TransparentCmd_settings>(fn, h);),
    ROW(iso15693_myd_authenticate, auto s = record<iso15693_MydAuthenticate_settings>(); uint8_t flags = 0;
        check(fn(h, or_null(&s), or_null(&flags), &ds));),
    ROW(iso15693_myd_read, auto s = record<iso15693_MydRead_settings>(); auto data = out_block(KOX_DRV_MYD_READ_MAX);
        uint32_t length = 0; uint8_t flags = 0;
        const kox_drv_status rc = fn(h, or_null(&s), &length, data.get(), &flags, &ds); check(rc);
        if (rc == KOX_DRV_OK) check_at_most(length, KOX_DRV_MYD_READ_MAX);),
    ROW(iso15693_myd_write, auto r = record<iso15693_MydWrite_request>(); uint8_t flags = 0;
        check(fn(h, or_null(&r), or_null(&flags), &ds));),
};
#undef ROW

// ---- every exported wrapper has a row ------------------------------------------

constexpr bool has_row(std::string_view name) {
    for (const Wrapper &w : kWrappers)
        if (w.name == name) return true;
    return false;
}
// The exports that are not command wrappers: sessions and raw commands
// (kox_), status texts (info_) and file transfer (ftok_; its own loop of
// commands).
constexpr bool is_wrapper(std::string_view name) {
    return !name.starts_with("kox_") && !name.starts_with("info_") && !name.starts_with("ftok_");
}
// driver_exports.inc: one KOX_DRIVER_EXPORT(name) per line of
// driver/exports.txt, generated by fuzz/CMakeLists.txt.
#define KOX_DRIVER_EXPORT(name)                                                                    \
    static_assert(!is_wrapper(#name) || has_row(#name),                                            \
                  "fuzz_driver_wrappers: the driver exports " #name " but kWrappers has no row for it");
#include "driver_exports.inc"
#undef KOX_DRIVER_EXPORT

constexpr size_t kWrapperCount = std::size(kWrappers);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kLogsOff) __builtin_trap();
    g_in = kox_fuzz::Input{data, size};
    kox_fuzz::Line line;
    line.on_send = [&line](const Bytes &sent) { answer(line, sent); };
    kox_protocol *stack = kox_create();
    if (!stack || kox_set_io(stack, line.release()) != KOX_OK || kox_open(stack) != KOX_OK)
        __builtin_trap();
    int h = -1;
    if (kox_open_koxlib_session(&h, stack) != KOX_DRV_OK) __builtin_trap();
    for (int round = 0; round < 16 && g_in.more(); ++round)
        kWrappers[g_in.next() % kWrapperCount].call(h);
    if (kox_close_session(h) != KOX_DRV_OK) __builtin_trap();
    kox_destroy(stack);
    return 0;
}
