/**
 * @file
 * Communication monitor: HTML traffic log.
 *
 * A monitor is a layer that passes every operation to the layer below and
 * writes one line per open, close, command and answer into an HTML file that
 * a browser shows with colours, documentation links and a live view.
 * kox_create() puts one into every standard stack (layer 5).
 *
 * Whether a log is written is set by the environment variable KOX_LOGS, read
 * when the monitor is created: "enabled" creates the log directory at open
 * (kox_open fails with KOX_ERR_OPEN_IO when it cannot), "disabled" writes
 * nothing, anything else logs only into a directory that already exists.
 * Default location: `$HOME/kox-logs-<date>/` if present, else
 * `$HOME/kox-logs/<date>/`; file name `<type>-<id>.html` from the device.
 *
 * The functions below act on the first monitor at or below `stack`
 * (following the base links). Texts handed back are allocated from the
 * caller's pool when `pool` is not NULL (`pool` is the pool variable's value,
 * that is one of its blocks: the pool variable is updated through it), else
 * from the mempool of `stack`; they live until that pool is freed.
 */
#ifndef KOX_MONITOR_H
#define KOX_MONITOR_H

#include <stdbool.h>
#include <stdint.h>

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** New, unopened monitor layer without base (protocol id
 * KOX_PROTOCOL_MONITOR), or NULL when memory is exhausted. */
KOX_API kox_protocol *kox_create_monitor(void);

/** Path of the log file the monitor writes now (or would write, whether or
 * not it exists); lines still gathered are written first. NULL when there is
 * no monitor, logging is disabled, no path fits into KOX_MAX_PATH bytes (or
 * the device has no identity), the file failed today (full disk, file size
 * limit: the monitor then writes nothing more to it until the next kox_open,
 * kox_set_log_path or the next day), or memory is exhausted. The text lives
 * in the pool (see above). */
KOX_API const char *kox_get_log_path(kox_protocol *stack, kox_mempool *pool);

/** Sets the log location: a text ending in '/' or '\\' is a directory, any
 * other text the file itself; NULL or "" restores the default location.
 * KOX_ERR_INVALID_API_CALL without monitor, KOX_ERR_OUT_OF_MEMORY (no path
 * configured then), else KOX_OK. The next event opens the new file. */
KOX_API kox_errcode kox_set_log_path(kox_protocol *stack, const char *path);

/** A log file size (bytes) for kox_set_log_file_limit() that a browser still
 * loads in seconds. */
#define KOX_LOG_FILE_LIMIT_PAGE (8u * 1024u * 1024u)
/** Opt-in size limit of a log file, in bytes (0, the default: none). A file
 * that has reached it is continued in the next part of the same day:
 * HID-00012345.html, HID-00012345.2.html, HID-00012345.3.html, ... (the part
 * number goes before the name's extension, or at its end). A part may run
 * over the limit by its last line. KOX_ERR_INVALID_API_CALL without monitor.
 * KOX_LOG_FILE_LIMIT_PAGE is a size that a browser still loads in seconds. */
KOX_API kox_errcode kox_set_log_file_limit(kox_protocol *stack, uint64_t max_bytes);

/** Bytes a device's log may take per day in the default mode (KOX_LOGS
 * unset) unless kox_set_log_day_limit() says otherwise: 256 MiB. */
#define KOX_LOG_DAY_LIMIT_DEFAULT (256u * 1024u * 1024u)
/** Bound of one device's log per day, in bytes, over all its parts (0: none).
 * The line that would take the log past it is not written; one closing line
 * says instead that logging stopped for the day and why, and nothing more is
 * written to that log until the next day. The default mode starts with
 * KOX_LOG_DAY_LIMIT_DEFAULT, KOX_LOGS=enabled with none.
 * KOX_ERR_INVALID_API_CALL without monitor. */
KOX_API kox_errcode kox_set_log_day_limit(kox_protocol *stack, uint64_t max_bytes);

/** Begins a collapsible annotation block in the log. Blocks nest. Does
 * nothing without monitor or log file. */
KOX_API void kox_annotation_start(kox_protocol *stack);

/** Ends the innermost block with the caption `text` (HTML-escaped; NULL is an
 * empty caption); `success` false marks it as failed. Does nothing when no
 * block is open. Blocks still open at kox_destroy are ended automatically. */
KOX_API void kox_annotation_end(kox_protocol *stack, bool success, const char *text);

/** Sets *anchor to the fragment ("#_" and a hex number) of the latest line of
 * the current log file, or to NULL when there is none yet; appended to the
 * log path it points a browser at that line. The text lives in the pool.
 * KOX_ERR_INVALID_API_CALL without monitor or with a NULL `anchor`,
 * KOX_ERR_OUT_OF_MEMORY, KOX_ERR_BUFFER_OVERFLOW past line 0xFFFFFFF. */
KOX_API kox_errcode kox_get_current_log_anchor(kox_protocol *stack, const char **anchor,
                                               kox_mempool *pool);

KOX_END_DECLS

#endif
