/* Test helper built against the shared library: lists the USB readers, then
 * sends the wire frame given in hex (argv[1]) to each and prints the answer.
 * Run under LD_PRELOAD with the hidapi stand-in by preload_test. */
#include "kox_lib.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    const char *hex = argc > 1 ? argv[1] : "";
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *io = NULL;
    while (it && kox_ioiter_next(it, &io) == KOX_OK && io) {
        const char *kind = NULL, *name = NULL;
        kox_frame id;
        kox_frame_init(&id);
        kox_get_io_id(io, &kind, &id);
        kox_get_friendly_name(io, &name);
        printf("reader %s %s \"%s\"", kind, (const char *)id.data, name ? name : "");
        kox_frame_deinit(&id);
        if (!*hex) {
            printf("\n");
            kox_destroy(io);
            continue;
        }
        kox_errcode rc = kox_open(io);
        if (rc == KOX_OK) {
            for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
                char byte[3] = {hex[i], hex[i + 1], 0};
                kox_frame_write_int8(&io->send_frm, (uint32_t)strtoul(byte, NULL, 16));
            }
            rc = kox_send_frame(io);
            if (rc == KOX_OK) rc = kox_recv_any_frame(io, 2000);
        }
        printf(" rc=%08X answer=", (unsigned)rc);
        for (uint32_t i = 0; rc == KOX_OK && i < io->recv_frm.len; ++i)
            printf("%02X", io->recv_frm.data[i]);
        printf("\n");
        kox_destroy(io);
    }
    kox_ioiter_destroy(&it);
    return 0;
}
