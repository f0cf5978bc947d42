/* Links the legacy driver through the CMake package and asks its version. */
#include <stdio.h>

#include <kox_driver.h>

int main(void) {
    const char *version = kox_get_driver_version();
    printf("koxdriver %s\n", version ? version : "?");
    return version ? 0 : 1;
}
