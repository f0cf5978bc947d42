/*
 * Backs POSIX calls with Windows ones: environment, rename and handler installation do real work,
 * while signal masking and fchmod change nothing and report success.
 */
#include "compat.h"

#include <windows.h>

int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    if (_putenv_s(name, value) != 0) return -1;
    return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

int koxctl_rename_replacing(const char *from, const char *to) {
    /* Without MOVEFILE_COPY_ALLOWED a move to another volume fails, much as POSIX rename does. */
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int sigemptyset(sigset_t *set) {
    *set = 0;
    return 0;
}

int sigfillset(sigset_t *set) {
    *set = ~0;
    return 0;
}

int sigprocmask(int how, const sigset_t *set, sigset_t *old) {
    (void)how;
    (void)set;
    if (old) *old = 0;
    return 0;
}

int sigaction(int signal_number, const struct sigaction *action, struct sigaction *old) {
    /* signal() installs and returns the old handler in one step; an unsupported number such as
       SIGHUP yields SIG_ERR, hence -1. */
    void (*previous)(int) = signal(signal_number, action->sa_handler);
    if (previous == SIG_ERR) return -1;
    if (old) {
        old->sa_handler = previous;
        old->sa_mask = 0;
        old->sa_flags = 0;
    }
    return 0;
}

int fchmod(int fd, mode_t mode) {
    (void)fd;
    (void)mode;
    return 0;
}
