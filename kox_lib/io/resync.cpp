/*
 * Alternates clock checks with bounded discards, restarting the quiet period after each arrival
 * while the total limit keeps running.
 */
#include "io/resync.h"

#include "kox_host.h"

namespace kox::io {

kox_errcode drain_until_quiet(ResyncTimes times, DiscardInput discard, void *line) {
    const uint32_t start = kox_get_time();
    uint32_t quiet_since = start;
    for (;;) {
        const uint32_t now = kox_get_time();
        // Unsigned differences stay right when the millisecond tick wraps: 5 - 0xFFFFFFFB gives
        // 10.
        const uint32_t spent = now - start, quiet = now - quiet_since;
        if (quiet >= times.quiet || spent >= times.limit) return KOX_OK;
        uint32_t wait = times.quiet - quiet;
        if (wait > times.limit - spent) wait = times.limit - spent;
        bool came = false;
        if (kox_errcode rc = discard(line, wait, &came); rc != KOX_OK) return rc;
        if (came) quiet_since = kox_get_time();
    }
}

} // namespace kox::io
