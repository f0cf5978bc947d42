/* What koxctl takes from POSIX, in its Windows form: included before every
 * source of koxctl in the Windows build (-include), so that the sources stay
 * one copy. Definitions in compat.c. */
#ifndef KOXCTL_WINDOWS_COMPAT_H
#define KOXCTL_WINDOWS_COMPAT_H

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

/* Open flags without a meaning on Windows: handles are not inherited unless
 * asked, opens do not block on special files, there are no terminals. */
#define O_CLOEXEC 0
#define O_NONBLOCK 0
#define O_NOCTTY 0
/* No group or other permission bits: files are private through their ACLs. */
#ifndef S_IRWXG
#define S_IRWXG 0
#endif
#ifndef S_IRWXO
#define S_IRWXO 0
#endif

/* Sets the variable for the C runtime and for the process (the library reads
 * it with GetEnvironmentVariableA). */
int setenv(const char *name, const char *value, int overwrite);

/* Replaces `to` when it exists, as POSIX rename does (the runtime's refuses). */
int koxctl_rename_replacing(const char *from, const char *to);
#define rename koxctl_rename_replacing

/* What koxctl does with signals: handlers for SIGINT and SIGTERM (the C
 * runtime's signal()), and a mask around the creation of a temporary file,
 * which Windows needs not: its handlers run on a thread of their own. There
 * is no hang-up signal: its handler is refused, as for any unknown signal. */
#define SIGHUP 1
#define SIG_BLOCK 0
#define SIG_SETMASK 2
typedef int sigset_t;
struct sigaction {
    void (*sa_handler)(int);
    sigset_t sa_mask;
    int sa_flags;
};
int sigemptyset(sigset_t *set);
int sigfillset(sigset_t *set);
int sigprocmask(int how, const sigset_t *set, sigset_t *old);
int sigaction(int signal_number, const struct sigaction *action, struct sigaction *old);

/* File modes are no access rules on Windows (ACLs are): nothing to copy. */
int fchmod(int fd, mode_t mode);

#endif
