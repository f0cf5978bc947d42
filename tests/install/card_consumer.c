/* A program of libkox_card, built against the installed headers and library:
 * an NDEF URI message encoded and parsed back, without a reader. */
#include <stdio.h>
#include <string.h>

#include "kox_card.h"

int main(void) {
    uint8_t payload[64], message[80];
    kox_ndef_record record, parsed[2];
    size_t len = 0, count = 0;
    char uri[64];
    if (kox_ndef_uri("https://www.kox-readers.org", payload, sizeof payload, &record) != KOX_OK ||
        kox_ndef_encode(&record, 1, message, sizeof message, &len) != KOX_OK ||
        kox_ndef_parse(message, len, parsed, 2, &count, NULL, 0) != KOX_OK || count != 1 ||
        kox_ndef_uri_text(&parsed[0], uri, sizeof uri, NULL) != KOX_OK ||
        strcmp(uri, "https://www.kox-readers.org") != 0) {
        fprintf(stderr, "the NDEF round trip failed\n");
        return 1;
    }
    printf("%s: %s\n", kox_card_status_name(KOX_CARD_ERR_NO_CARD), uri);
    return 0;
}
