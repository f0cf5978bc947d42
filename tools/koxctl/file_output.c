/* Writes output to a sibling temporary file that replaces the destination by rename, or straight
   to stdout for "-". Open, write and finish run in that order, and the first error stored in the
   output object makes finish discard the file. The temporary path and saved signal actions are
   static, so one file output can be open at a time. */
#define _POSIX_C_SOURCE 200809L

#include "file_output.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The temporary file a signal removes; empty while there is none. */
static char temp_path[4096];
static const int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction saved_actions[3];

static void remove_temp_and_die(int sig) {
    if (temp_path[0]) unlink(temp_path);
    /* The signal is blocked while its handler runs, so the raised one kills the process on return,
       with the signal as its cause of death. */
    signal(sig, SIG_DFL);
    raise(sig);
}

static void guard_temp(bool on) {
    for (size_t i = 0; i < sizeof removal_signals / sizeof removal_signals[0]; ++i) {
        if (!on) {
            sigaction(removal_signals[i], &saved_actions[i], NULL);
            continue;
        }
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temp_and_die;
        sigemptyset(&sa.sa_mask);
        sigaction(removal_signals[i], &sa, &saved_actions[i]);
    }
}

bool koxctl_output_open(koxctl_output *o, const char *local) {
    memset(o, 0, sizeof *o);
    o->local = local;
    if (strcmp(local, "-") == 0) {
        o->out = stdout;
        return true;
    }
    char name[sizeof temp_path];
    /* The suffix takes 14 characters, so a destination of 4081 still fits with its terminator and
       4082 fails. */
    if (snprintf(name, sizeof name, "%s.koxctl-XXXXXX", local) >= (int)sizeof name) {
        o->error = ENAMETOOLONG;
        return false;
    }
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old); /* no signal between creating and guarding */
    int fd = mkstemp(name);
    if (fd >= 0) {
        memcpy(temp_path, name, sizeof name);
        guard_temp(true);
    }
    o->error = fd < 0 ? errno : 0;
    sigprocmask(SIG_SETMASK, &old, NULL);
    if (fd < 0) return false;
    o->out = fdopen(fd, "wb");
    if (!o->out) {
        o->error = errno;
        close(fd);
        koxctl_output_finish(o, false);
        return false;
    }
    return true;
}

bool koxctl_output_write(koxctl_output *o, const void *data, size_t n) {
    if (o->error) return false;
    if (fwrite(data, 1, n, o->out) == n) return true;
    o->error = errno ? errno : EIO;
    return false;
}

/* The mode the copy gets: that of the file it replaces, or what a new file
 * gets under the umask. */
static mode_t final_mode(const char *local) {
    struct stat st;
    if (stat(local, &st) == 0) return st.st_mode & 07777;
    /* The umask can only be read by setting it, hence the second call; 022 gives 0644. */
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool koxctl_output_finish(koxctl_output *o, bool keep) {
    if (o->out == stdout) {
        if (fflush(stdout) != 0 && !o->error) o->error = errno;
        return keep && !o->error;
    }
    if (o->out) {
        /* mkstemp creates the file as 0600, so the mode is set before the rename exposes it. */
        if (keep && !o->error && fchmod(fileno(o->out), final_mode(o->local)) != 0)
            o->error = errno;
        /* Closing flushes buffered data, so a late write error still prevents the rename. */
        if (fclose(o->out) != 0 && !o->error) o->error = errno;
        o->out = NULL;
    }
    bool kept = keep && !o->error && rename(temp_path, o->local) == 0;
    if (keep && !o->error && !kept) o->error = errno;
    if (!kept) unlink(temp_path);
    guard_temp(false);
    temp_path[0] = '\0';
    return kept;
}
