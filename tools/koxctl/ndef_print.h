/* NDEF messages as koxctl ndef read prints them: one line per record,
 * decoded where the type is known, or one JSON object. */
#ifndef KOXCTL_NDEF_PRINT_H
#define KOXCTL_NDEF_PRINT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Prints the message; false when it does not parse (then nothing is
 * printed but the reason, on stderr). */
bool koxctl_print_ndef(const uint8_t *msg, size_t len);
bool koxctl_print_ndef_json(const uint8_t *msg, size_t len);

#endif
