/* koxctl status: the second table, of the statuses the project's own parts
 * return beyond the status catalogue: the reader statuses of the legacy file
 * commands (0x000103SS) and libkox_card's KOX_CARD_ERR_*. */
#ifndef KOXCTL_OWN_STATUS_H
#define KOXCTL_OWN_STATUS_H

#include <stdbool.h>
#include <stddef.h>

#include "kox_errcode.h"

/* The status's name ("File.ErrNoSuchFile", "KOX_CARD_ERR_NO_CARD"), NULL when
 * it is not one of these. A constant text. */
const char *koxctl_own_status_name(kox_errcode code);

/* Its description and who returns it into `text` (snprintf rules); false
 * when it is not one of these. */
bool koxctl_own_status_description(kox_errcode code, char *text, size_t size);

#endif
