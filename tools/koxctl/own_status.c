/* koxctl status: the statuses the project's own parts return that the
 * status catalogue does not name. */
#include "own_status.h"

#include <stdio.h>

#include "kox_card.h"
#include "kox_driver.h"

/* The reader's answers to the legacy file commands (command group 0x03),
 * which the command catalogue does not hold. Texts: the legacy driver's. */
static const struct {
    uint8_t status_byte;
    const char *name;
} file_statuses[] = {
    {0x01, "File.ErrNoSuchFile"}, {0x02, "File.ErrAccess"},      {0x03, "File.ErrWrite"},
    {0x04, "File.ErrRead"},       {0x05, "File.ErrNoFileOpen"}, {0x06, "File.ErrNoMemory"},
};

enum { file_group_word = KOX_ERRGRP_DEVICE | 0x03 << 8 };

static const char *file_status_name(kox_errcode code) {
    if ((code & 0xFFFFFF00u) != file_group_word) return NULL;
    for (size_t i = 0; i < sizeof file_statuses / sizeof file_statuses[0]; ++i)
        if (file_statuses[i].status_byte == (code & 0xFF)) return file_statuses[i].name;
    return NULL;
}

const char *koxctl_own_status_name(kox_errcode code) {
    const char *name = file_status_name(code);
    return name ? name : kox_card_status_name(code);
}

bool koxctl_own_status_description(kox_errcode code, char *text, size_t size) {
    if (file_status_name(code)) {
        char reader_text[KOX_DRV_STATUS_DESC_SIZE];
        info_get_status_desc_n((int)(code & 0xFFFF), reader_text, sizeof reader_text);
        snprintf(text, size,
                 "%s\nReturned by the reader to the legacy driver's file transfer (its ftok "
                 "functions, koxctl file): KOX_DRV_READER_STATUS with device status 0x%04X.",
                 reader_text, (unsigned)(code & 0xFFFF));
        return true;
    }
    if (kox_card_status_name(code)) {
        snprintf(text, size, "%s\nReturned by libkox_card.", kox_card_status_text(code));
        return true;
    }
    return false;
}
