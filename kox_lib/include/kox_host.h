/**
 * @file
 * Host utilities: thin wrappers of operating-system services. None returns a
 * status word; each keeps no state and is reentrant.
 */
#ifndef KOX_HOST_H
#define KOX_HOST_H

#include <stdbool.h>
#include <stdint.h>

#include "kox_export.h"

KOX_BEGIN_DECLS

/** Size of the path buffers below, NUL included. */
#define KOX_MAX_PATH 260

/** The constant text "4.02.00"; never NULL, not to be freed. */
KOX_API const char *kox_get_version(void);
/** Milliseconds of a monotonic clock, 32 bits; compare by unsigned difference. */
KOX_API uint32_t kox_get_time(void);
/** Fills `length` bytes with strong random bytes from the OS; true on success. */
KOX_API bool kox_get_random(void *buffer, unsigned length);
/** Copies the value of `name` into `buffer`; true when it is set, non-empty,
 * and fits with its NUL into `size` bytes. */
KOX_API bool kox_getenv(const char *name, char *buffer, unsigned size);
/** Writes the user's home directory ($HOME, else the password database) into
 * `buffer` (KOX_MAX_PATH bytes); false when neither gives a path that fits. */
KOX_API bool kox_get_home_dir(char *buffer);
/** Writes the full path of the running program into `buffer` (KOX_MAX_PATH);
 * false when the path does not fit. */
KOX_API bool kox_get_process_name(char *buffer);
/** True when `path` is a directory afterwards (missing parents created). */
KOX_API bool kox_create_directory_recursive(const char *path);
/** True when `path` names an existing directory. '/' and '\\' both separate. */
KOX_API bool kox_directory_exists(const char *path);

KOX_END_DECLS

#endif
