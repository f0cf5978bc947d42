/*
 * koxctl's card subcommands (scan, apdu, mifare, ndef): one reader
 * connection, the card to work on (--uid, or the first fitting one), and
 * statuses named with libkox_card's names beside the catalogue's.
 */
#ifndef KOXCTL_CARD_SESSION_H
#define KOXCTL_CARD_SESSION_H

#include "koxctl.h"

#include "kox_card.h"

typedef struct koxctl_card_session {
    const char *subcommand;
    koxctl_reader_options reader;
    bool has_uid; /* --uid given */
    uint8_t uid[10];
    size_t uid_len;
    kox_protocol *stack; /* opened by koxctl_card_open */
    kox_card_info card;  /* the card picked */
} koxctl_card_session;

void koxctl_card_init(koxctl_card_session *s, const char *subcommand);
/* Takes a reader option or --uid at argv[*i] (and its value): true when it
 * was one, with *rc the exit code of a usage error or KOXCTL_EXIT_OK. */
bool koxctl_card_option(koxctl_card_session *s, int argc, char **argv, int *i, int *rc);
/* Opens the reader (usage errors and open failures reported); an exit code. */
int koxctl_card_open(koxctl_card_session *s);
/* Scans, picks the card with --uid's UID or else the first that `fits`
 * (NULL: any) and selects it; `what` names what fits ("an ISO 14443-4
 * card") for the message when none does. An exit code. */
int koxctl_card_pick(koxctl_card_session *s, bool (*fits)(const kox_card_info *),
                     const char *what);
void koxctl_card_close(koxctl_card_session *s);

/* The name of any status: libkox_card's, else the catalogue's; NULL. */
const char *koxctl_card_status_name(kox_errcode rc);
/* "koxctl <subcommand>: <what>: NAME (0x...)" and the description, on stderr. */
void koxctl_card_failure(const char *subcommand, const char *what, kox_errcode rc);
/* "key":number,"key_name":name-or-null with libkox_card's names too. */
void koxctl_json_card_status(FILE *out, const char *key, kox_errcode rc);
/* "04 A1 B2 C3" (upper case, spaced) on out. */
void koxctl_print_hex(FILE *out, const uint8_t *data, size_t len);

#endif
