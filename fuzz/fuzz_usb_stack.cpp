// A whole standard stack over USB, through the hidapi simulation: the input
// describes the connected devices (ids, serial numbers, product strings,
// interfaces), which are enumerated and one of which is opened; then it
// plays the reader's side of a run of commands: well-formed answers with any
// status and payload, answers to another command, arbitrary frames, raw
// input reports, silence, hidapi faults and unplugging. Every call must end
// in a status; every handle and enumeration list must be released.
#include "fuzz_input.h"
#include "hidsim.h"
#include "model/wire.h"

#include "kox_lib.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

kox_fuzz::Input g_in;

// Logs off: the target exercises the transport and the protocol layer.
const bool kLogsOff = setenv("KOX_LOGS", "disabled", 1) == 0;

std::optional<std::wstring> text_field(uint8_t how) {
    switch (how % 4) {
    case 0:
        return std::nullopt;
    case 1:
        return std::to_wstring(uint32_t(g_in.next()) << 16 | uint32_t(g_in.next()) << 8 |
                               g_in.next());
    default: {
        std::wstring s;
        for (uint8_t c : g_in.take(g_in.next() % 24)) s.push_back(wchar_t(c ? c : L'0'));
        return s;
    }
    }
}

hidsim::DeviceConfig device_config() {
    hidsim::DeviceConfig c;
    uint8_t ids = g_in.next();
    if (ids & 1) c.vendor_id = uint16_t(0x7A00 | g_in.next());
    static const unsigned short kProducts[] = {1000, 40000, 40999, 1, 1500};
    c.product_id = kProducts[(ids >> 1) % 5];
    c.serial_number = text_field(g_in.next());
    c.product = text_field(g_in.next());
    if (ids & 0x10) c.interfaces.insert(c.interfaces.begin(), hidsim::other_interface(1, 6, 1));
    if (ids & 0x20) c.interfaces.push_back(hidsim::other_interface(0xFF00, 2, 2));
    return c;
}

// The reader's answer to one host frame, as the input chooses it.
std::vector<Bytes> answer(int device, const Bytes &host_frame) {
    kox::sim::HostFrameParser parser;
    parser.push(host_frame);
    auto frame = parser.next();
    uint16_t code = frame ? frame->code : 0;
    std::vector<Bytes> out;
    for (int count = g_in.next() % 3 + 1; count > 0 && g_in.more(); --count) {
        uint8_t kind = g_in.next();
        switch (kind % 6) {
        case 0: // well-formed, any status and payload
        case 1: // for another command, or with mode bits
        {
            uint16_t c = kind % 6 == 0 ? code : uint16_t(g_in.next() << 8 | g_in.next());
            uint8_t mode = kind % 6 == 0 ? 0 : g_in.next() & 3;
            Bytes payload = g_in.take(g_in.next() % 200);
            out.push_back(
                kox::sim::encode_reader_frame(c, mode, kind & 0x40, g_in.next(), payload));
            break;
        }
        case 2: // arbitrary bytes in a well-formed report
            out.push_back(g_in.take(g_in.next() % 64));
            break;
        case 3: // an arbitrary input report
            hidsim::push_input_report(device, g_in.take(g_in.next()));
            break;
        case 4: // a fault of the device
            hidsim::inject_fault(device, hidsim::Fault(g_in.next() % 8));
            break;
        default: // silence
            break;
        }
    }
    return out;
}

void enumerate() {
    kox_ioiter *it = kox_ioiter_create();
    if (!it) __builtin_trap();
    kox_protocol *io = nullptr;
    for (int n = 0; n < 16 && kox_ioiter_next(it, &io) == KOX_OK && io; ++n) {
        const char *kind = nullptr, *name = nullptr;
        kox_frame id;
        kox_frame_init(&id);
        if (kox_get_io_id(io, &kind, &id) == KOX_OK && (id.len == 0 || id.data[id.len - 1] != 0))
            __builtin_trap();
        kox_frame_deinit(&id);
        kox_get_friendly_name(io, &name);
        kox_destroy(io);
    }
    kox_ioiter_destroy(&it);
}

int64_t chosen_serial(uint8_t how) {
    switch (how % 4) {
    case 0:
        return 0;
    case 1:
        return 12345678;
    default:
        return int64_t(g_in.next()) << 16 | int64_t(g_in.next()) << 8 | g_in.next();
    }
}

void run_commands(kox_protocol *stack, int devices) {
    for (int round = 0; round < 8 && g_in.more(); ++round) {
        uint8_t what = g_in.next();
        if (what % 16 == 15)
            for (int d = 0; d < devices; ++d) hidsim::unplug(d);
        Bytes params = g_in.take(what % 8 == 7 ? 300 : what % 8);
        uint8_t resp[256];
        uint32_t len = 0;
        kox_errcode rc = kox_exec_cmd(stack, uint16_t(0x0100 | (what >> 4)), params.data(),
                                      uint32_t(params.size()), resp, sizeof resp, &len, 20);
        if (rc == KOX_OK && len > sizeof resp) __builtin_trap();
        if (rc == KOX_ERR_INVALID_API_CALL) __builtin_trap(); // the arguments are valid
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kLogsOff) __builtin_trap();
    g_in = kox_fuzz::Input{data, size};
    hidsim::reset();
    int devices = g_in.next() % 4;
    for (int d = 0; d < devices; ++d) {
        int n = hidsim::add_device(device_config());
        hidsim::set_responder(n, [n](const Bytes &frame) { return answer(n, frame); });
    }
    enumerate();

    kox_protocol *stack = kox_create();
    if (!stack) __builtin_trap();
    if (kox_set_io(stack, kox_create_usb_hid(chosen_serial(g_in.next()))) != KOX_OK)
        __builtin_trap();
    kox_errcode rc = kox_open(stack);
    if (rc == KOX_ERR_AMBIGUOUS_DEVICE) rc = kox_open(stack);
    if (rc == KOX_OK) run_commands(stack, devices);
    kox_destroy(stack);
    if (hidsim::open_handles() != 0 || hidsim::live_enumerations() != 0) __builtin_trap();
    return 0;
}
