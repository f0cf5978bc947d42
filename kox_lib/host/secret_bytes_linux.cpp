#include "host/secret_bytes.h"

#include <openssl/crypto.h>

namespace kox::host {

void wipe(void *bytes, size_t length) {
    OPENSSL_cleanse(bytes, length);
}

bool equal_in_constant_time(const void *a, const void *b, size_t length) {
    return CRYPTO_memcmp(a, b, length) == 0;
}

} // namespace kox::host
