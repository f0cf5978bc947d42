/* A program of the legacy driver interface, built against the installed
 * headers and libkoxdriver with pkg-config: sessions, texts and version
 * without any reader attached. */
#include <stdio.h>
#include <string.h>

#include "kox_driver.h"
#include "kox_lib.h"

/* On a false condition this prints the condition's own text and returns 1 from the enclosing
   function, so it fits only functions that return int. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "failed: %s\n", #cond);                                                \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

int main(void) {
    char text[KOX_DRV_STATUS_DESC_SIZE];
    int major = 0, minor = 0, patch = 0, h = 5;
    kox_protocol *stack = kox_create();

    /* h starts at 5, so the check proves that a failed open overwrites the handle with -1 instead
       of leaving it alone. */
    CHECK(kox_open_usb_session(&h) == KOX_DRV_IO_ERROR && h == -1);
    CHECK(kox_open_koxlib_session(&h, stack) == KOX_DRV_OK && h == 0);
    CHECK(kox_get_koxlib_protocol(h) == stack);
    /* Not opened: an I/O error, the device status cleared. */
    uint32_t dev = 9;
    /* dev holds 9 before the call, so a status left untouched would fail the next check. */
    CHECK(kox_exec_command(h, 0, 4, NULL, 0, 50, &dev, NULL, NULL, 0) == KOX_DRV_IO_ERROR);
    CHECK(dev == 0);
    CHECK(kox_close_session(h) == KOX_DRV_OK);
    /* The stack is still the program's own after the session is closed, so it is destroyed
       separately and afterwards. */
    CHECK(kox_destroy(stack) == KOX_OK);

    info_get_error_desc(KOX_DRV_INVALID_HANDLE, text);
    CHECK(strcmp(text, "The specified handle has no connection!") == 0);
    /* The expected length is the buffer size less one, the most characters that fit beside the
       terminating null. */
    CHECK(info_get_status_desc_n(0x0041, text, sizeof text) == KOX_DRV_STATUS_DESC_SIZE - 1);
    info_get_version(&major, &minor, &patch);
    CHECK(major == 4 && minor == 2 && patch == 0);
    CHECK(strcmp(kox_get_driver_version(), kox_get_version()) == 0);
    printf("legacy driver %d.%d.%d consumed\n", major, minor, patch);
    return 0;
}
