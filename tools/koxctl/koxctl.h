/*
 * koxctl: shared pieces of the command-line tool.
 *
 * Each subcommand is a koxctl_subcommand row in main.c; its run function
 * gets the arguments after the subcommand's name and answers an exit code.
 */
#ifndef KOXCTL_H
#define KOXCTL_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "kox_errcode.h"

/* Exit codes of every subcommand. */
enum {
    KOXCTL_EXIT_OK = 0,     /* done; for exec: the reader answered KOX_OK */
    KOXCTL_EXIT_FAILED = 1, /* a look-up found nothing, or a command failed */
    KOXCTL_EXIT_USAGE = 2   /* the command line is wrong */
};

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
/* Prints "NAME (0xXXXXXXXX)" for a status, or just the number when unknown. */
void koxctl_print_status_name(FILE *out, kox_errcode status);
/* Prints a catalogue text with each line indented by `indent` spaces. */
void koxctl_print_indented(FILE *out, const char *text, int indent);

/* The subcommands, one file per group. */
int koxctl_run_status(int argc, char **argv);
int koxctl_run_command(int argc, char **argv);
int koxctl_run_exec(int argc, char **argv);
int koxctl_run_version(int argc, char **argv);

#endif
