/* Progress of a file transfer: a bar redrawn in place on a terminal (bytes,
 * rate, time left when the size is known), nothing in between otherwise. */
#ifndef KOXCTL_FILE_PROGRESS_H
#define KOXCTL_FILE_PROGRESS_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

typedef struct koxctl_progress {
    FILE *out;         /* where the bar goes (stderr) */
    bool bar;          /* out is a terminal */
    const char *label; /* "put config.bin" */
    uint64_t total;    /* bytes expected; 0: unknown */
    uint64_t done;
    uint32_t started;   /* tick of the start, ms */
    uint32_t last_draw; /* tick of the last redraw */
} koxctl_progress;

/* Starts showing the progress of `label` on `out`. */
void koxctl_progress_start(koxctl_progress *p, FILE *out, const char *label, uint64_t total);
/* Adds `bytes` done; redraws the bar at most ten times a second. */
void koxctl_progress_add(koxctl_progress *p, uint64_t bytes);
/* Clears the bar. */
void koxctl_progress_end(koxctl_progress *p);
/* Milliseconds since the start. */
uint32_t koxctl_progress_elapsed(const koxctl_progress *p);

#endif
