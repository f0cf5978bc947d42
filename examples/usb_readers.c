/* Lists the connected USB readers with the I/O iterator, then runs a short
 * command sequence on each: reader information, a configuration value
 * written and read back, one autoread message.
 *
 * Without a reader at hand, start a virtual one and preload the hidapi
 * stand-in (see README, "A virtual USB reader"):
 *   kox-sim --usb 12345678 &
 *   LD_PRELOAD=.../libkox_hidsim_preload.so ./usb_readers
 */
#include <stdio.h>
#include <string.h>

#include "kox_lib.h"

static void print_status(const char *what, kox_errcode rc) {
    printf("  %-26s %s (0x%08X)\n", what, rc == KOX_OK ? "ok" : "failed", (unsigned)rc);
}

/* The command sequence, on a stack over `io` (which the stack takes). */
static int run_commands(kox_protocol *io) {
    kox_protocol *stack = kox_create();
    if (!stack) {
        kox_destroy(io);
        return 1;
    }
    kox_errcode rc = kox_set_io(stack, io);
    if (rc == KOX_OK) rc = kox_open(stack);
    print_status("open", rc);
    if (rc != KOX_OK) {
        kox_destroy(stack);
        return 1;
    }

    uint8_t info[KOX_SYS_INFO_LEN + 1] = {0};
    rc = kox_exec_Sys_GetInfo(stack, info);
    print_status("Sys.GetInfo", rc);
    if (rc == KOX_OK) printf("    \"%s\"\n", (const char *)info);

    const uint8_t value[] = {0x12, 0x34, 0x56};
    uint8_t back[KOX_CFG_VALUE_MAX_LEN];
    uint32_t len = 0;
    kox_errcode set = kox_exec_Sys_CfgSetValue(stack, 0x0101, 0x01, value, sizeof value);
    print_status("Sys.CfgSetValue 0101/01", set);
    kox_errcode get = kox_exec_Sys_CfgGetValue(stack, 0x0101, 0x01, back, sizeof back, &len);
    print_status("Sys.CfgGetValue 0101/01", get);
    if (get == KOX_OK) {
        printf("    %u bytes:", (unsigned)len);
        for (uint32_t i = 0; i < len; ++i) printf(" %02X", back[i]);
        printf("%s\n", len == sizeof value && !memcmp(back, value, len) ? " (as written)" : "");
    }

    uint8_t type = 0, msg[256];
    rc = kox_exec_AR_GetMessage(stack, &type, msg, sizeof msg, &len);
    if ((rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE)
        printf("  %-26s no message (reader status 0x%02X)\n", "AR.GetMessage", rc & 0xFFu);
    else
        print_status("AR.GetMessage", rc);

    int failed = set != KOX_OK || get != KOX_OK;
    kox_destroy(stack);
    return failed;
}

int main(void) {
    kox_ioiter *it = kox_ioiter_create();
    if (!it) return 1;
    int readers = 0, failures = 0;
    kox_protocol *io = NULL;
    while (kox_ioiter_next(it, &io) == KOX_OK && io) {
        const char *kind = NULL, *name = NULL;
        kox_frame id;
        kox_frame_init(&id);
        kox_errcode rc = kox_get_io_id(io, &kind, &id);
        kox_get_friendly_name(io, &name);
        printf("reader %d: %s %s \"%s\"\n", ++readers, rc == KOX_OK ? kind : "?",
               rc == KOX_OK ? (const char *)id.data : "?", name ? name : "");
        kox_frame_deinit(&id);
        failures += run_commands(io);
    }
    kox_ioiter_destroy(&it);
    if (!readers) printf("no USB reader found\n");
    return failures ? 1 : 0;
}
