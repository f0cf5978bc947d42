/* The demos' secure channel: with the 16-byte key of security level 1 in the
 * environment variable KOX_DEMO_KEY (32 hex digits), a stack gets a secure
 * channel before it is opened, so that opening authenticates with the reader
 * and every command afterwards travels encrypted inside Sec.Tunnel. The key
 * is a setting of the run, never part of the program. */
#ifndef KOX_SECURE_DEMO_H
#define KOX_SECURE_DEMO_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kox_lib.h"

#define DEMO_SECURITY_LEVEL 1

static inline int demo_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Overwrites key material in a way the compiler keeps. */
static inline void demo_wipe(void *p, size_t n) {
    volatile unsigned char *b = (volatile unsigned char *)p;
    while (n--) *b++ = 0;
}

/* Reads the 32 hex digits of `text` into key[16]; 0 when malformed. */
static inline int demo_parse_key(const char *text, uint8_t key[16]) {
    int ok = strlen(text) == 32;
    for (size_t i = 0; ok && i < 16; ++i) {
        int hi = demo_hex_digit(text[2 * i]), lo = demo_hex_digit(text[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        key[i] = (uint8_t)(hi << 4 | lo);
    }
    return ok;
}

/* Puts a secure channel at level 1 into `stack` (not yet opened) when
 * KOX_DEMO_KEY is set. KOX_OK also when it is not set (the demo then runs
 * in clear and says so); KOX_ERR_INVALID_API_CALL for a malformed key. */
static inline kox_errcode demo_secure_channel(kox_protocol *stack) {
    const char *text = getenv("KOX_DEMO_KEY");
    if (!text || !*text) {
        printf("  secure channel     -> none (set KOX_DEMO_KEY to 32 hex digits to encrypt)\n");
        return KOX_OK;
    }
    uint8_t key[16];
    int ok = demo_parse_key(text, key);
    kox_errcode rc = KOX_ERR_INVALID_API_CALL;
    if (ok) rc = kox_set_crypto(stack, kox_create_secure_channel(DEMO_SECURITY_LEVEL, key, 0));
    demo_wipe(key, sizeof key); /* the channel keeps its own copy */
    if (!ok)
        printf("  secure channel     -> KOX_DEMO_KEY must hold 32 hex digits\n");
    else
        printf("  secure channel     -> level %d, encrypted; the reader authenticates at open\n",
               DEMO_SECURITY_LEVEL);
    return rc;
}

#endif
