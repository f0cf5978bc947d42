/* Built against installed headers: the compile-time version matches the
 * library the program runs with. */
#include <stdio.h>
#include <string.h>

#include <kox_lib.h>

#if KOX_VERSION_NUMBER < 40000
#error "KOX_VERSION_NUMBER is not usable in #if"
#endif

int main(void) {
    if (strcmp(kox_get_version(), KOX_VERSION_TEXT) != 0) {
        fprintf(stderr, "headers %s, library %s\n", KOX_VERSION_TEXT, kox_get_version());
        return 1;
    }
    printf("kox_lib %s (%d)\n", KOX_VERSION_TEXT, KOX_VERSION_NUMBER);
    return 0;
}
