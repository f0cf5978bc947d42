// The key object of the OpenSSL binding: one ECB context per direction,
// each holding its key schedule.
#pragma once

#include "crypto/aes.h"

#include <openssl/types.h>

namespace kox::crypto {

struct AesKey {
    EVP_CIPHER_CTX *encrypt;
    EVP_CIPHER_CTX *decrypt;
};

} // namespace kox::crypto
