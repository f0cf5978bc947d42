// Drives the frame reader and writer with operations chosen by the input:
// no sequence of reads, unreads and copies may read outside the frame.
#include "kox_frame.h"

#include <cstdint>
#include <cstring>

// One input byte sets the split, the bytes up to it become the source frame, and the rest are
// pairs of operation and argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // With size 10 and data[0] = 4, source gets data[1] to data[3] and the pairs start at data[4];
    // a split of 0 leaves source empty and makes data[0] the first operation.
    size_t split = data[0] % (size);
    kox_frame source, target;
    kox_frame_init(&source);
    kox_frame_init(&target);
    kox_frame_write(&source, data + 1, uint32_t(split > 0 ? split - 1 : 0));

    kox_frame_reader r, mark;
    kox_frame_reader_start(&r, &source);
    mark = r;
    // n comes from one byte, so at most 255 bytes are asked for and scratch holds them.
    uint8_t scratch[256];
    for (size_t i = split; i + 1 < size; i += 2) {
        uint32_t n = data[i + 1];
        switch (data[i] % 12) {
        case 0:
            kox_frame_read_int8(&r);
            break;
        case 1:
            kox_frame_read_int16(&r);
            break;
        case 2:
            kox_frame_read_int24(&r);
            break;
        case 3:
            kox_frame_read_int32(&r);
            break;
        case 4:
            kox_frame_read(&r, scratch, n);
            break;
        case 5: {
            uint32_t count = 0;
            kox_frame_read_var(&r, scratch, n, &count);
            break;
        }
        case 6:
            // May ask for more bytes back than were read.
            kox_frame_unread(&r, n % 8);
            break;
        case 7:
            kox_frame_read_frm(&r, &target, n % 16);
            break;
        case 8:
            kox_frame_write_frm_rest(&target, &r);
            break;
        case 9:
            kox_frame_read_diff(&r, &mark);
            break;
        case 10:
            kox_frame_reader_start(&r, &source);
            break;
        case 11:
            kox_frame_write_fill(&target, uint8_t(n), n);
            break;
        }
        // Checked after each operation; source is not written inside the loop, so its length is a
        // fixed bound.
        if (kox_frame_rest(&r) > source.len) __builtin_trap();
    }
    kox_frame_deinit(&source);
    kox_frame_deinit(&target);
    return 0;
}
