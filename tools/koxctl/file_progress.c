/* Draws a one-line progress display that rewrites itself in place and doubles as the byte counter
   behind the final size and speed. koxctl_progress_start has to come first: it clears the state
   and enables drawing only when the output is a terminal. Added bytes are counted either way, and
   ending wipes the line but leaves the count and start time readable. */
#define _POSIX_C_SOURCE 200809L

#include "file_progress.h"

#include <string.h>
#include <unistd.h>

#include "kox_host.h"

enum { bar_width = 24, redraw_ms = 100 };

static void draw(koxctl_progress *p) {
    uint32_t ms = koxctl_progress_elapsed(p);
    double rate = ms > 0 ? (double)p->done * 1000.0 / ms : 0.0;
    fprintf(p->out, "\r%s ", p->label);
    if (p->total > 0) {
        /* 50 of 200 bytes give 6 marks, 18 blanks and 25%. */
        int filled = (int)(p->done * bar_width / p->total);
        fprintf(p->out, "[%.*s%*s] %3d%% ", filled, "########################", bar_width - filled,
                "", (int)(p->done * 100 / p->total));
    }
    fprintf(p->out, "%llu", (unsigned long long)p->done);
    if (p->total > 0) fprintf(p->out, "/%llu", (unsigned long long)p->total);
    fprintf(p->out, " bytes  %.1f KiB/s", rate / 1024.0);
    if (p->total > 0 && rate > 0) {
        unsigned left = (unsigned)((double)(p->total - p->done) / rate + 0.5);
        fprintf(p->out, "  ETA %u:%02u", left / 60, left % 60);
    }
    fprintf(p->out, "\033[K"); /* erase what a longer line left */
    fflush(p->out);
}

void koxctl_progress_start(koxctl_progress *p, FILE *out, const char *label, uint64_t total) {
    memset(p, 0, sizeof *p);
    p->out = out;
    p->bar = isatty(fileno(out)) == 1;
    p->label = label;
    p->total = total;
    p->started = kox_get_time();
    if (p->bar) draw(p);
}

void koxctl_progress_add(koxctl_progress *p, uint64_t bytes) {
    p->done += bytes;
    if (!p->bar) return;
    uint32_t now = kox_get_time();
    /* The unsigned difference stays right when the clock wraps, and reaching the total is drawn
       without waiting. */
    if (now - p->last_draw < redraw_ms && p->done != p->total) return;
    p->last_draw = now;
    draw(p);
}

void koxctl_progress_end(koxctl_progress *p) {
    if (!p->bar) return;
    fprintf(p->out, "\r\033[K");
    fflush(p->out);
}

uint32_t koxctl_progress_elapsed(const koxctl_progress *p) {
    return kox_get_time() - p->started;
}
