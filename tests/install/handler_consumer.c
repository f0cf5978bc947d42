/* Loads the installed PC/SC handler by its path, as pcscd does, with no
 * library path set: it must find libkox_lib.so.4 of its own install. Then
 * opens the serial reader named on the command line through it.
 * handler_consumer <libifdkox.so> <port> */
#include <dlfcn.h>
#include <stdio.h>

#include <ifdhandler.h>

typedef RESPONSECODE (*create_channel_fn)(DWORD, LPSTR);
typedef RESPONSECODE (*lun_fn)(DWORD);

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: handler_consumer <libifdkox.so> <port>\n");
        return 2;
    }
    void *handler = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handler) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    create_channel_fn create = (create_channel_fn)dlsym(handler, "IFDHCreateChannelByName");
    lun_fn presence = (lun_fn)dlsym(handler, "IFDHICCPresence");
    lun_fn close_channel = (lun_fn)dlsym(handler, "IFDHCloseChannel");
    if (!create || !presence || !close_channel) {
        fprintf(stderr, "the handler lacks an IFDH entry point\n");
        return 1;
    }
    RESPONSECODE opened = create(0, argv[2]);
    RESPONSECODE card = opened == IFD_SUCCESS ? presence(0) : opened;
    RESPONSECODE closed = opened == IFD_SUCCESS ? close_channel(0) : IFD_SUCCESS;
    printf("open %ld, presence %ld, close %ld\n", (long)opened, (long)card, (long)closed);
    /* No card in the simulated reader's field. */
    return !(opened == IFD_SUCCESS && card == IFD_ICC_NOT_PRESENT && closed == IFD_SUCCESS);
}
