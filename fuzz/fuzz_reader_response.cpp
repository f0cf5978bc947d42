// Reader bytes of any shape through a standard stack: the reader protocol
// layer must answer with a status and never read outside what arrived.
// Input: mode byte, command code (2 bytes), delivery byte, then reader bytes.
#include "fuzz_line.h"

#include "kox_cmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    kox_fuzz::g_line = {data + 4, size - 4, 0};
    kox_protocol *stack = kox_create();
    if (!stack) return 0;
    kox_suppress_monitoring(stack);
    if (kox_set_io(stack, kox_fuzz::line_create(data[3] & 1)) != KOX_OK || kox_open(stack)) {
        kox_destroy(stack);
        return 0;
    }
    uint16_t code = uint16_t(data[1] << 8 | data[2]);
    if (kox_send_cmd(stack, code, nullptr, 0, 1000, data[0] % 3) == KOX_OK) {
        uint8_t resp[64];
        uint32_t len = 0;
        for (int i = 0; i < 8; ++i) {
            kox_errcode rc = kox_recv_cmd(stack, resp, sizeof resp, &len, 300);
            if (len > sizeof resp || stack->recv_frm.len > size) __builtin_trap();
            if (rc == KOX_ERR_INVALID_API_CALL) break; // nothing pending any more
        }
        kox_break_cmd(stack);
    }
    kox_destroy(stack);
    return 0;
}
