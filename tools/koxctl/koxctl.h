/*
 * koxctl: shared pieces of the command-line tool.
 *
 * Each subcommand is a koxctl_subcommand row in main.c; its run function
 * gets the arguments after the subcommand's name and answers an exit code.
 */
#ifndef KOXCTL_H
#define KOXCTL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kox_connection.h"
#include "kox_errcode.h"
#include "kox_protocol.h"

/* Exit codes of every subcommand. */
enum {
    KOXCTL_EXIT_OK = 0,     /* done; for exec: the reader answered KOX_OK */
    KOXCTL_EXIT_FAILED = 1, /* a look-up found nothing, or a command failed */
    KOXCTL_EXIT_USAGE = 2   /* the command line is wrong */
};

/* Options every subcommand takes, anywhere on the line: main() takes them
 * out before the subcommand sees its arguments. */
typedef struct koxctl_global_options {
    bool json;  /* --json: results as JSON, one object per line */
    bool trace; /* --trace: every frame to and from the reader on stderr */
} koxctl_global_options;
extern koxctl_global_options koxctl_options;

/* JSON pieces: a string (escaped, NULL as ""), bytes as a string of hex
 * digits, and a status as "key":number,"key_name":name-or-null. */
void koxctl_json_string(FILE *out, const char *text);
void koxctl_json_hex(FILE *out, const uint8_t *data, uint32_t len);
void koxctl_json_status(FILE *out, const char *key, kox_errcode status);

/* With --trace, puts the tracing layer directly above the reader protocol
 * layer of stack `stack` (made by kox_create()), so that it shows every
 * command frame and answer as the reader sees them; KOX_OK without --trace. */
kox_errcode koxctl_add_trace(kox_protocol *stack);

/* Prints the local time with milliseconds: "21:40:12.031", with `with_date`
 * "2026-12-23T21:40:12.031". */
void koxctl_print_time(FILE *out, bool with_date);

typedef struct koxctl_subcommand {
    const char *name;
    const char *args;    /* argument synopsis for the usage line */
    const char *summary; /* one line for the overview */
    const char *details; /* shown by "koxctl help <name>", may be NULL */
    int (*run)(int argc, char **argv);
} koxctl_subcommand;

/* Reports a usage error on stderr, with a pointer to the subcommand's help;
 * answers KOXCTL_EXIT_USAGE. */
int koxctl_usage_error(const char *subcommand, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* True when `arg` is -h or --help. */
bool koxctl_is_help(const char *arg);
/* Prints the usage and details of one subcommand. */
void koxctl_print_help(FILE *out, const char *subcommand);

/* Parses a decimal or 0x-prefixed hexadecimal number up to `max`. */
bool koxctl_parse_number(const char *text, uint32_t max, uint32_t *value);
/* Case-insensitive equality of two texts. */
bool koxctl_same_name(const char *a, const char *b);

/* A command code given as a number or a name such as "Sys.GetInfo" (any
 * letter case). False when it is neither a 16-bit number nor a known name. */
bool koxctl_command_code(const char *text, uint16_t *code);
/* The parameter layout the command table gives command `code` (fields in
 * wire order: "key:u16 value_id:u8"), "" for none, NULL when not described. */
const char *koxctl_params_layout(uint16_t code);
/* Whether params[0..len) have that layout; true when there is none. */
bool koxctl_params_fit(uint16_t code, const uint8_t *params, size_t len);
/* Edit distance of two names (insertions, deletions, substitutions; letter
 * case ignored); UINT32_MAX for names longer than 64 characters. */
unsigned koxctl_edit_distance(const char *a, const char *b);
/* Writes into `out` the catalogue's command names closest to the unknown
 * name `text` ("Sys.GetInfo or Sys.GetPort"); false (out empty) when none
 * is close. */
bool koxctl_closest_commands(const char *text, char *out, size_t size);
/* Usage error for an unknown command name, with "did you mean" when a
 * catalogue name is close; answers KOXCTL_EXIT_USAGE. */
int koxctl_unknown_command(const char *subcommand, const char *text);
/* Value of a hex digit, or -1. */
int koxctl_hex_digit(char c);
/* Parses hex bytes as any argument takes them: "010aff", "0x010aff",
 * "01:0a:ff", "01 0a ff" (one quoted argument); appends them to
 * out[0..capacity) and answers their count in *len. False for anything
 * else (odd digits, other characters, more than capacity, no bytes). */
bool koxctl_parse_hex(const char *text, uint8_t *out, size_t capacity, size_t *len);
/* Overwrites `len` bytes with zeros in a way the compiler keeps. */
void koxctl_wipe(void *data, size_t len);

/* Prints a text that came from a device or from what a device named (a
 * product string, a serial number, a reader's text, a device or log path)
 * with every control character (0x00-0x1F, 0x7F) shown as '?', so that it
 * cannot move the cursor, set the title or forge a line. Every such text
 * koxctl prints outside JSON goes through here (JSON escapes them itself). */
void koxctl_print_device_text(FILE *out, const char *text);

/* Prints "NAME (0xXXXXXXXX)" for a status, or just the number when unknown. */
void koxctl_print_status_name(FILE *out, kox_errcode status);
/* Copies catalogue text `text` into `out` (strlen(text) + 1 bytes) as plain
 * text: without "**", the '_' around italic spans and the '#' of references. */
void koxctl_plain_text(const char *text, char *out);
/* Prints a catalogue text as plain text with each line indented by `indent`
 * spaces and wrapped at 79 columns; the continuation lines of a list item
 * ("* ...") hang under its text. */
void koxctl_print_indented(FILE *out, const char *text, int indent);

/* Secure channel keys are 16 bytes, written as 32 hex digits. */
enum { KOXCTL_KEY_LEN = 16 };
/* The environment variable that holds the key when there is no key file. */
#define KOXCTL_KEY_VARIABLE "KOXCTL_KEY"
/* Reads the key from the file `key_file`, or from KOXCTL_KEY_VARIABLE when it
 * is NULL, into `key`. Reports problems on stderr without ever showing key
 * text; answers an exit code (KOXCTL_EXIT_OK when `key` holds the key; `key`
 * is zeroed otherwise). The caller wipes `key` after use. */
int koxctl_load_key(const char *key_file, uint8_t key[KOXCTL_KEY_LEN]);

/* Says on stderr why transport `io` (or the transport of stack `io`) failed
 * to open, from the reason the operating system gave: permission, busy, no
 * such device, not a serial port. `usb` picks the advice for USB readers (the
 * udev rule). False when no reason is recorded (nothing printed). */
bool koxctl_explain_io_error(const char *subcommand, kox_protocol *io, bool usb);

/* Explains on stderr, after "koxctl <subcommand>: ", that a reader which is
 * found but cannot be opened usually lacks access rights, and how the udev
 * rule grants them. */
void koxctl_print_access_hint(const char *subcommand);
/* The connected reader whose identifier (the eight digits koxctl list
 * prints) is `id`, as a new closed transport object (caller's), or NULL.
 * *matches receives how many readers carry that identifier; with more than
 * one the answer is NULL. */
kox_protocol *koxctl_find_usb_reader(uint32_t id, unsigned *matches);

/* Identifiers of USB readers are the serial number's last eight digits. */
#define KOXCTL_USB_ID_LIMIT 100000000
/* A serial number in decimal; leading zeros are just zeros (koxctl list
 * prints eight digits), not an octal prefix. Readers may report a negative
 * one, and koxctl list then prints it with its sign. */
bool koxctl_parse_serial_number(const char *text, int64_t *serial);
/* Value of option `name` at argv[*i], as "--name value" or "--name=value";
 * NULL when argv[*i] is not that option (*missing set when its value is).
 * Moves *i past a separate value. */
const char *koxctl_option_value(int argc, char **argv, int *i, const char *name, bool *missing);

/* Where the reader is: the options --reader (a connection string,
 * kox_connection.h), --port, --usb, --baud and --parity of
 * every subcommand that talks to a reader (connection.c). */
typedef struct koxctl_reader_options {
    const char *port;
    const char *usb; /* the serial number as given, for messages */
    int64_t serial_number;
    uint32_t baud;
    char parity;
    const char *line_option; /* --baud or --parity when given */
    kox_connection reader;   /* --reader: the connection string read (port points here) */
} koxctl_reader_options;

/* No reader yet, 115200 bit/s, no parity. */
void koxctl_reader_defaults(koxctl_reader_options *r);
/* True when argv[*i] is one of the reader options (*i then moved past its
 * value), with *rc KOXCTL_EXIT_OK or the exit code of the usage error it
 * reported; false for any other argument. */
bool koxctl_parse_reader_option(const char *subcommand, int argc, char **argv, int *i,
                                koxctl_reader_options *r, int *rc);
/* Reports a usage error (and answers its exit code) for --port with --usb,
 * neither of them, or a line option with --usb. */
int koxctl_check_reader_options(const char *subcommand, const koxctl_reader_options *r);
/* A new closed transport for the reader (hand it to kox_set_io). */
kox_protocol *koxctl_reader_transport(const koxctl_reader_options *r);
/* Opens `stack`, whose transport is koxctl_reader_transport's; a reader
 * given by the eight digits koxctl list prints is looked up by them.
 * Answers the open status; *ambiguous_id when several readers share them. */
kox_errcode koxctl_open_reader(kox_protocol *stack, const koxctl_reader_options *r,
                               bool *ambiguous_id);
/* Prints "koxctl <subcommand>: <what>: NAME (0x...)" and the status's
 * description on stderr. */
void koxctl_print_failure(const char *subcommand, const char *what, kox_errcode rc);
/* Says on stderr why the reader could not be opened (which port or reader,
 * unless `said_why`; the operating system's reason; the status; the access
 * hint for USB readers). */
void koxctl_report_open_failure(const char *subcommand, kox_protocol *stack,
                                const koxctl_reader_options *r, kox_errcode rc, bool ambiguous_id,
                                bool said_why);

/* The subcommands, one file per group. */
int koxctl_run_status(int argc, char **argv);
int koxctl_run_command(int argc, char **argv);
int koxctl_run_list(int argc, char **argv);
int koxctl_run_exec(int argc, char **argv);
int koxctl_run_version(int argc, char **argv);
int koxctl_run_watch(int argc, char **argv);
int koxctl_run_file(int argc, char **argv);
int koxctl_run_scan(int argc, char **argv);
int koxctl_run_apdu(int argc, char **argv);
int koxctl_run_mifare(int argc, char **argv);
int koxctl_run_ndef(int argc, char **argv);

#endif
