/* Legacy interface example: finds a MIFARE Classic card, authenticates a
 * sector, writes and reads back a block, then activates an ISO 14443-4 card
 * and reads a file of its application by APDU.
 *
 *   legacy_mifare PORT-INDEX [KEY-A-HEX]
 *
 * PORT-INDEX 0 is COM1; set KOX_COM<n> (n = index + 1) to a serial device
 * path, e.g. KOX_COM1=/dev/ttyUSB0. KEY-A-HEX is the 6-byte key A of
 * sector 1 (default: the transport key FFFFFFFFFFFF). */
#include "kox_driver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed(const char *what, kox_drv_status status, uint32_t dev) {
    char text[KOX_DRV_ERROR_DESC_SIZE];
    info_get_error_desc_n(status, text, sizeof text);
    if (status == KOX_DRV_READER_STATUS) {
        char reader[KOX_DRV_STATUS_DESC_SIZE];
        info_get_status_desc_n((int)dev, reader, sizeof reader);
        fprintf(stderr, "%s: %s (reader status 0x%04X: %s)\n", what, text, (unsigned)dev, reader);
    } else {
        fprintf(stderr, "%s: %s\n", what, text);
    }
    return 1;
}

static void print_hex(const char *label, const uint8_t *data, size_t n) {
    size_t i;
    printf("%s", label);
    for (i = 0; i < n; ++i) printf(" %02X", data[i]);
    printf("\n");
}

static int parse_key(const char *text, uint8_t key[6]) {
    int i;
    if (strlen(text) != 12) return 0;
    for (i = 0; i < 6; ++i) {
        char byte[3] = {text[2 * i], text[2 * i + 1], 0};
        char *end = NULL;
        key[i] = (uint8_t)strtoul(byte, &end, 16);
        if (*end) return 0;
    }
    return 1;
}

/* Request, anticollision and select until a MIFARE Classic card (SAK bit 3)
 * answers; other cards are halted on the way. Then sector 1 is opened with
 * key A and block 5 written and read back. */
static int mifare_part(int h, const uint8_t key[6]) {
    uint32_t dev = 0, snr = 0;
    uint16_t atqa = 0;
    uint8_t sak = 0, block[16], data[16];
    kox_drv_status st;
    int i, tries;

    for (tries = 0;; ++tries) {
        if ((st = mifcmd_request(h, 0x26, &atqa, &dev)) != KOX_DRV_OK)
            return failed("MIFARE request", st, dev);
        snr = 0;
        if ((st = mifcmd_anticoll(h, 0, &snr, &dev)) != KOX_DRV_OK)
            return failed("MIFARE anticollision", st, dev);
        if ((st = mifcmd_select(h, snr, &sak, &dev)) != KOX_DRV_OK)
            return failed("MIFARE select", st, dev);
        if (sak & 0x08) break;
        printf("card %08lX (SAK %02X) is no MIFARE Classic card: halted\n", (unsigned long)snr,
               sak);
        if (tries == 8 || (st = iso14443_3a_halt(h, &dev)) != KOX_DRV_OK)
            return failed("find a MIFARE card", st, dev);
    }
    printf("MIFARE card %08lX (ATQA %04X, SAK %02X)\n", (unsigned long)snr, atqa, sak);

    st = mifcmd_read(h, 4, block, &dev);
    if (st != KOX_DRV_OK && st != KOX_DRV_READER_STATUS) return failed("read block 4", st, dev);
    printf("read block 4 before authenticating: %s (reader status 0x%04X)\n",
           st == KOX_DRV_OK ? "read" : "refused", (unsigned)dev);
    if ((st = mifcmd_auth_user(h, 0x60, 4, key, &dev)) != KOX_DRV_OK)
        return failed("authenticate sector 1 with key A", st, dev);
    printf("sector 1 authenticated with key A\n");
    for (i = 0; i < 16; ++i) data[i] = (uint8_t)(0xA0 + i);
    if ((st = mifcmd_write(h, 5, data, &dev)) != KOX_DRV_OK)
        return failed("write block 5", st, dev);
    if ((st = mifcmd_read(h, 5, block, &dev)) != KOX_DRV_OK) return failed("read block 5", st, dev);
    print_hex("block 5:", block, sizeof block);
    if (memcmp(block, data, sizeof data) != 0) {
        fprintf(stderr, "block 5 does not hold what was written\n");
        return 1;
    }
    return 0;
}

/* Wakes every card up and selects until one speaks ISO 14443-4 (SAK bit
 * 5), halting the others; then RATS, SELECT of the application and 13
 * bytes of its file 1. */
static int layer4_part(int h) {
    static const uint8_t select_app[] = {0x00, 0xA4, 0x04, 0x00, 0x05,
                                         0xF0, 0x4B, 0x4F, 0x58, 0x01};
    static const uint8_t read_file[] = {0x00, 0xB0, 0x81, 0x00, 0x0D};
    iso14443_3a_Request_response req;
    iso14443_3a_Select_request sel;
    iso14443_3a_Select_response card;
    iso14443_3a_RATSParam rats;
    iso14443_3a_ATS ats;
    uint8_t resp[64];
    uint32_t dev = 0, len = 0;
    kox_drv_status st;
    int tries;

    iso14443_3a_init_Select_request(&sel);
    for (tries = 0;; ++tries) {
        /* The first time a wake-up, so that halted cards answer again. */
        if ((st = iso14443_3a_request(h, tries == 0, &req, &dev)) != KOX_DRV_OK)
            return failed("ISO 14443-A request", st, dev);
        if ((st = iso14443_3a_select(h, &sel, &card, &dev)) != KOX_DRV_OK)
            return failed("ISO 14443-A select", st, dev);
        if (card.iso14443_4) break;
        if (tries == 8 || (st = iso14443_3a_halt(h, &dev)) != KOX_DRV_OK)
            return failed("find an ISO 14443-4 card", st, dev);
    }
    print_hex("ISO 14443-4 card UID:", card.uid, card.uid_len);
    iso14443_3a_init_RATSParam(&rats);
    if ((st = iso14443_3a_request_ats(h, &rats, &ats, &dev)) != KOX_DRV_OK)
        return failed("RATS", st, dev);
    printf("ATS: TL %u, FSCI %u, FWI %u\n", ats.tl, ats.fsci, ats.fwi);
    st = iso14443_4_exchange_apdu(h, select_app, sizeof select_app, resp, &len, sizeof resp, &dev);
    if (st != KOX_DRV_OK) return failed("SELECT", st, dev);
    print_hex("SELECT application:", resp, len);
    st = iso14443_4_exchange_apdu(h, read_file, sizeof read_file, resp, &len, sizeof resp, &dev);
    if (st != KOX_DRV_OK) return failed("READ BINARY", st, dev);
    if (len < 2 || resp[len - 2] != 0x90 || resp[len - 1] != 0x00) {
        print_hex("READ BINARY refused:", resp, len);
        return 1;
    }
    printf("file 1: \"%.*s\"\n", (int)(len - 2), (const char *)resp);
    if ((st = iso14443_4_deselect(h, &dev)) != KOX_DRV_OK) return failed("DESELECT", st, dev);
    return 0;
}

int main(int argc, char **argv) {
    uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int h = -1, rc;
    kox_drv_status st;

    if (argc < 2 || argc > 3 || (argc == 3 && !parse_key(argv[2], key))) {
        fprintf(stderr, "usage: %s PORT-INDEX [KEY-A-HEX]\n", argv[0]);
        return 2;
    }
    st = kox_open_serial_session(&h, atoi(argv[1]), 11, 0);
    if (st != KOX_DRV_OK) return failed("open the serial session", st, 0);
    rc = mifare_part(h, key);
    if (rc == 0) rc = layer4_part(h);
    kox_close_session(h);
    if (rc == 0) printf("legacy MIFARE demo: done\n");
    return rc;
}
