/* Prints the program path kox_get_process_name reports, or "false". */
#include <stdio.h>

#include "kox_host.h"

int main(void) {
    char path[KOX_MAX_PATH];
    if (!kox_get_process_name(path)) {
        puts("false");
        return 1;
    }
    puts(path);
    return 0;
}
