/* Windows has no groups database: serial ports are not opened through group
 * membership there, and no group is ever found. */
#ifndef KOXCTL_WINDOWS_GRP_H
#define KOXCTL_WINDOWS_GRP_H

#include <stddef.h>

struct group {
    char *gr_name;
};

static inline struct group *getgrgid(int gid) {
    (void)gid;
    return NULL;
}

#endif
