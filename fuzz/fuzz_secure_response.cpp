// Any bytes as the answer to a protected command: the channel's unpacking
// must refuse them with a status or hand up a payload within what arrived.
// Input: flags byte, then the Sec.Tunnel response payload.
#include "fuzz_line.h"

#include "kox_secure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    kox_fuzz::Line io(kox_fuzz::Bytes(data + 1, data + size));
    kox_protocol *line = io.layer();
    if (!line) return 0;
    kox_open(line);
    static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t chain[16] = {};
    kox_frame answer;
    kox_frame_init(&answer);
    uint32_t flags = data[0] & (KOX_SECURE_MAC_ONLY | KOX_SECURE_NO_AUTH);
    kox_secured_recv_frm(line, flags, kKey, chain, 0x0004, &answer, 100);
    if (!kox_frame_write_err(&answer) && answer.len > size) __builtin_trap();
    kox_frame_deinit(&answer);
    return 0; // io destroys the line
}
