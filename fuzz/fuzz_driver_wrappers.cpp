// The legacy driver's command wrappers reading hostile answers. A session
// over a standard stack whose transport answers every command with a
// well-formed reader frame of the input's status and payload; the input
// picks the wrappers and their sizes. Outputs live in heap blocks of exactly
// the documented size, so that any write beyond them is caught; every call
// must answer one of the driver's statuses.
#include "fuzz_driver_status.h"
#include "fuzz_input.h"
#include "fuzz_line.h"
#include "model/wire.h"

#include "kox_driver.h"
#include "kox_lib.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using kox_fuzz::Bytes;

kox_fuzz::Input g_in;
const bool g_logs_off = setenv("KOX_LOGS", "disabled", 1) == 0;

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

// An output block of exactly n bytes.
template <typename T = uint8_t>
std::unique_ptr<T[]> out(size_t n) {
    return std::unique_ptr<T[]>(new T[n ? n : 1]());
}

void check(kox_drv_status rc) {
    if (!kox_fuzz::known_driver_status(rc)) __builtin_trap();
}

void call_one(int h, uint8_t which) {
    uint32_t ds = 0;
    const uint8_t a = g_in.next(), b = g_in.next();
    switch (which % 12) {
    case 0: {
        auto text = out<char>(KOX_DRV_SYS_INFO_SIZE);
        check(syscmd_get_info(h, text.get(), &ds));
        break;
    }
    case 1: {
        uint32_t len = 0;
        auto value = out(a);
        check(syscmd_cfg_get_value(h, 0x0102, b, value.get(), &len, a, &ds));
        if (len > a) __builtin_trap();
        break;
    }
    case 2: {
        uint32_t count = 0;
        auto keys = out(size_t(a) * 4);
        check(syscmd_cfg_get_key_list(h, keys.get(), &count, a, &ds));
        break;
    }
    case 3: {
        iso15693_GetUIDList_request req{};
        req.with_dsfid = b & 1;
        uint8_t more = 0;
        uint32_t count = 0;
        int capacity = a % 16;
        auto list = out<iso15693_UID_entry>(size_t(capacity));
        check(iso15693_get_uid_list(h, &req, &more, &count, list.get(), capacity, &ds));
        if (count > uint32_t(capacity)) __builtin_trap();
        break;
    }
    case 4: {
        uint8_t n = a % 8, block_size = b % 33, flags = 0, size_out = 0;
        auto data = out(size_t(n + 1) * block_size);
        auto security = out(size_t(n) + 1);
        check(iso15693_read_block(h, 0, n, b >> 7, &flags, &size_out, data.get(), security.get(),
                                  block_size, &ds));
        break;
    }
    case 5: {
        iso15693_SystemInformation info{};
        uint8_t flags = 0;
        check(iso15693_get_system_information(h, &info, &flags, &ds));
        break;
    }
    case 6: {
        uint8_t length = 0;
        auto snr = out(KOX_DRV_VHL_SNR_SIZE);
        check(vhl_get_snr(h, snr.get(), &length, &ds));
        break;
    }
    case 7: {
        auto data = out(a);
        check(vhl_read(h, 0, b, a, data.get(), &ds));
        break;
    }
    case 8: {
        uint16_t resp_len = 0;
        auto resp = out(a);
        const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
        check(vhl_exchange_apdu(h, 0, sizeof apdu, apdu, &resp_len, resp.get(), a, &ds));
        if (resp_len > a) __builtin_trap();
        break;
    }
    case 9: {
        iso14443_3a_RATSParam param{};
        iso14443_3a_ATS ats{};
        check(iso14443_3a_request_ats(h, &param, &ats, &ds));
        break;
    }
    case 10: {
        iso14443_3b_Request_request req{};
        uint32_t count = 0;
        int capacity = a % 8;
        auto list = out<iso14443_3b_ATQB>(size_t(capacity));
        check(iso14443_3b_request(h, &req, list.get(), &count, capacity, &ds));
        if (count > uint32_t(capacity)) __builtin_trap();
        break;
    }
    default: {
        uint32_t resp_len = 0;
        auto resp = out(a);
        const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x10};
        check(iso14443_4_exchange_apdu(h, apdu, sizeof apdu, resp.get(), &resp_len, a, &ds));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!g_logs_off) __builtin_trap();
    g_in = kox_fuzz::Input{data, size};
    kox_fuzz::Line line;
    line.on_send = [&line](const Bytes &sent) { answer(line, sent); };
    kox_protocol *stack = kox_create();
    if (!stack || kox_set_io(stack, line.release()) != KOX_OK || kox_open(stack) != KOX_OK)
        __builtin_trap();
    int h = -1;
    if (kox_open_koxlib_session(&h, stack) != KOX_DRV_OK) __builtin_trap();
    for (int round = 0; round < 16 && g_in.more(); ++round) call_one(h, g_in.next());
    if (kox_close_session(h) != KOX_DRV_OK) __builtin_trap();
    kox_destroy(stack);
    return 0;
}
