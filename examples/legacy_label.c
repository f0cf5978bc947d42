/*
 * A legacy application with ISO 15693 labels: lists the labels in the
 * field, reads the system information and a range of blocks with their
 * security status from the first one, writes a block and reads it back.
 *
 *   legacy_label <port index>        (0 is COM1; KOX_COM<n> may name the device)
 */
#include <kox_driver.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The error text comes from one of two tables: the reader's own status when the reader answered
   with one, the driver status otherwise. The result is always 1, so a caller can report and leave
   with an exit code in one return statement. */
static int failed(const char *what, kox_drv_status status, uint32_t dev_status) {
    char text[KOX_DRV_STATUS_DESC_SIZE];
    if (status == KOX_DRV_READER_STATUS)
        info_get_status_desc_n((int)dev_status, text, sizeof text);
    else
        info_get_error_desc_n(status, text, sizeof text);
    fprintf(stderr, "%s: status %d (0x%04X) %s\n", what, (int)status, (unsigned)dev_status, text);
    return 1;
}

static void print_uid(const uint8_t *uid) {
    for (int i = 0; i < 8; ++i) printf("%02X", uid[i]);
}

/* Expects the blocks back to back, size bytes each: with size 4, block b = 2 starts at data[8].
   security holds one byte per block, any nonzero value printing as locked, or is NULL when no
   status was read. */
static void print_blocks(uint8_t first, int count, const uint8_t *data, const uint8_t *security,
                         uint8_t size) {
    for (int b = 0; b < count; ++b) {
        printf("  block %3d:", first + b);
        for (int i = 0; i < size; ++i) printf(" %02X", data[b * size + i]);
        printf("%s\n", security && security[b] ? "  (locked)" : "");
    }
}

static int run(int h) {
    uint32_t dev = 0, count = 0;
    uint8_t more = 0, flags = 0, size = 0;
    iso15693_GetUIDList_request inventory;
    iso15693_UID_entry labels[8];
    iso15693_init_GetUIDList_request(&inventory);
    /* Asks for the DSFID with each UID, since the listing below prints it. */
    inventory.with_dsfid = 1;
    kox_drv_status s = iso15693_get_uid_list(h, &inventory, &more, &count, labels, 8, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_get_uid_list", s, dev);
    printf("%u label(s) in the field%s\n", (unsigned)count, more ? " (and more)" : "");
    for (uint32_t i = 0; i < count; ++i) {
        printf("  UID ");
        print_uid(labels[i].uid);
        printf("  DSFID %02X\n", labels[i].dsfid);
    }
    /* An empty field counts as success. Leaving here also keeps labels[0] from being used without
       an entry in it. */
    if (count == 0) return 0;

    /* Address the first label: every later command goes to it alone. */
    s = iso15693_set_mode(h, 1, labels[0].uid, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_set_mode", s, dev);
    iso15693_SystemInformation info;
    memset(&info, 0, sizeof info);
    s = iso15693_get_system_information(h, &info, &flags, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_get_system_information", s, dev);
    printf("Label ");
    print_uid(info.uid);
    /* A block_count of 0 is printed as 256. */
    printf(": DSFID %02X, AFI %02X, %d blocks of %d bytes, IC reference %02X\n", info.dsfid,
           info.afi, info.block_count ? info.block_count : 256, info.block_size, info.ic_ref);

    /* Room for four blocks of up to 32 bytes and one status byte for each, to suit the read of
       blocks 0 to 3. */
    uint8_t data[4 * 32], security[4];
    /* Falls back to 4 bytes per block when the label did not report its memory size. */
    uint8_t block_size = info.has_mem_size ? info.block_size : 4;
    /* The number after the first block is one less than the block count: 3 reads four blocks, and
       the 0 used for block 2 below means one. size comes back from the call and drives the
       printing and the write. */
    s = iso15693_read_block(h, 0, 3, 1, &flags, &size, data, security, block_size, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_read_block", s, dev);
    printf("Blocks 0 to 3 with their security status:\n");
    print_blocks(0, 4, data, security, size);

    uint8_t fresh[32];
    /* A recognisable pattern: C0 C1 C2 C3 for 4-byte blocks. Writing it replaces what block 2
       held, and the old content is not put back. */
    for (int i = 0; i < size; ++i) fresh[i] = (uint8_t)(0xC0 + i);
    s = iso15693_write_block(h, 2, 0, size, fresh, &flags, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_write_block", s, dev);
    s = iso15693_read_block(h, 2, 0, 0, &flags, &size, data, NULL, block_size, &dev);
    if (s != KOX_DRV_OK) return failed("iso15693_read_block", s, dev);
    printf("Block 2 written and read back:\n");
    print_blocks(2, 1, data, NULL, size);
    /* Compared only after printing, so a mismatch can be seen in the output. */
    if (memcmp(data, fresh, size) != 0) {
        fprintf(stderr, "block 2 does not hold what was written\n");
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <port index>\n", argv[0]);
        return 2;
    }
    int h = -1;
    /* atoi() gives 0 for text that is not a number, which selects the first port. */
    kox_drv_status s = kox_open_serial_session(&h, atoi(argv[1]), 11, 0); /* 115200, 'N' */
    if (s != KOX_DRV_OK) return failed("kox_open_serial_session", s, 0);
    /* Since run() returns on errors instead of exiting, the session is closed on failure as well,
       and its result becomes the exit code: 0 for success, 1 for a failed step. Wrong usage gives
       2. */
    int rc = run(h);
    kox_close_session(h);
    return rc;
}
