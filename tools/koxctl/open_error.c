/* Why a transport could not be opened, in words a user can act on, from the
 * operating system's reason that the library keeps (kox_get_io_error). */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <errno.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kox_io_error.h"

#ifndef KOXCTL_UDEV_RULE
/* Can be set at build time for another install path. Both messages print the same string that the
   access check tests, so they agree on where the rule belongs. */
#define KOXCTL_UDEV_RULE "/usr/lib/udev/rules.d/70-kox-readers.rules"
#endif

/* The group that owns `device` when it is not root's, else "dialout", the
 * group of serial ports on Debian. */
static const char *serial_group(const char *device) {
    /* A failed stat, a device owned by group 0 and a group id without a name all fall through to
       the default. A port owned by "uucp" yields "uucp". */
    struct stat st;
    if (stat(device, &st) == 0 && st.st_gid != 0) {
        struct group *g = getgrgid(st.st_gid);
        if (g && g->gr_name) return g->gr_name;
    }
    return "dialout";
}

/* F_OK tests only that the rule file exists, not that it has been loaded. That is why the advice
   for an installed rule is to reload the rules and plug the reader in again. */
static void explain_usb_access(const char *subcommand, const char *device) {
    fprintf(stderr, "koxctl %s: permission denied on %s: ", subcommand, device);
    if (access(KOXCTL_UDEV_RULE, F_OK) == 0)
        fprintf(stderr,
                "the udev rule %s grants access to the user at the machine;\n"
                "  run 'sudo udevadm control --reload-rules && sudo udevadm trigger' and plug "
                "the reader in again\n",
                KOXCTL_UDEV_RULE);
    else
        fprintf(stderr,
                "install the udev rule 70-kox-readers.rules (packaging/udev/ in the sources)\n"
                "  as %s, run 'sudo udevadm control --reload-rules && sudo udevadm\n"
                "  trigger' and plug the reader in again\n",
                KOXCTL_UDEV_RULE);
}

/* Returns true once a message has been printed. False means nothing was printed, because the
   library has no reason to give or its os_error is 0, so the caller still has to report the
   failure. */
bool koxctl_explain_io_error(const char *subcommand, kox_protocol *io, bool usb) {
    kox_io_error e;
    if (kox_get_io_error(io, &e) != KOX_OK || e.os_error == 0) return false;
    switch (e.os_error) {
    case EACCES:
    case EPERM:
        /* Access to USB readers comes from the udev rule, access to serial ports from group
           membership, so the same errno needs different advice. */
        if (usb)
            explain_usb_access(subcommand, e.device);
        else
            fprintf(stderr,
                    "koxctl %s: permission denied on %s: add the user to the %s group\n"
                    "  (sudo usermod -aG %s $USER, then log in again)\n",
                    subcommand, e.device, serial_group(e.device), serial_group(e.device));
        break;
    case EBUSY:
        fprintf(stderr, "koxctl %s: device busy: held by another program (%s)\n", subcommand,
                e.device);
        break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        fprintf(stderr, "koxctl %s: no such device: %s\n", subcommand, e.device);
        break;
    /* ENOTTY comes from a terminal request on something that is not a terminal, EISDIR from
       opening a directory: the path exists but is the wrong kind of file. */
    case ENOTTY:
    case EISDIR:
        fprintf(stderr, "koxctl %s: not a serial port: %s\n", subcommand, e.device);
        break;
    default:
        fprintf(stderr, "koxctl %s: cannot open %s: %s\n", subcommand, e.device, e.text);
        break;
    }
    return true;
}
