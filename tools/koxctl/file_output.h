/* koxctl file get: the local copy. It is written into a temporary file
 * beside its destination and renamed over it only when the whole file
 * arrived, so that a failed or interrupted get leaves an existing file
 * alone; SIGINT, SIGTERM and SIGHUP remove the temporary file. */
#ifndef KOXCTL_FILE_OUTPUT_H
#define KOXCTL_FILE_OUTPUT_H

#include <stdbool.h>
#include <stdio.h>

typedef struct koxctl_output {
    const char *local; /* the destination; "-" for standard output */
    FILE *out;
    int error; /* errno of the first local failure; 0: none */
} koxctl_output;

/* Opens the temporary file (or takes stdout for "-"); false with o->error
 * set when it cannot be made. */
bool koxctl_output_open(koxctl_output *o, const char *local);

/* Appends `n` bytes; false (and o->error) when the write failed. */
bool koxctl_output_write(koxctl_output *o, const void *data, size_t n);

/* With `keep`, gives the copy the mode a new file gets under the umask, or
 * that of the file it replaces, and renames it over the destination;
 * otherwise removes it. True when kept; false with o->error set when
 * keeping failed. */
bool koxctl_output_finish(koxctl_output *o, bool keep);

#endif
