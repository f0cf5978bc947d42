// AES-128 key schedules and ECB blocks over OpenSSL's libcrypto. The
// contexts are made once per key, so a block costs one EVP_CipherUpdate:
// setting a context up again (or only its IV) costs several times that in
// OpenSSL 3's parameter lookups.
#include "crypto/aes_key_linux.h"

#include "core/alloc.h"
#include "host/secret_bytes.h"

#include <openssl/evp.h>

#include <climits>

namespace kox::crypto {
namespace {

// The most blocks handed to one EVP call: its length is an int.
constexpr uint32_t kMaxBlocksPerCall = uint32_t(INT_MAX) / kAesBlock;

EVP_CIPHER_CTX *prepare(const uint8_t *key, int encrypt) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return nullptr;
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx); // cleanses the key schedule
        return nullptr;
    }
    return ctx;
}

bool run(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    while (blocks > 0) {
        uint32_t piece = blocks < kMaxBlocksPerCall ? blocks : kMaxBlocksPerCall;
        int length = int(piece * kAesBlock), produced = 0;
        if (EVP_CipherUpdate(ctx, out, &produced, in, length) != 1 || produced != length)
            return false;
        in += length;
        out += length;
        blocks -= piece;
    }
    return true;
}

} // namespace

AesKey *aes_key_new(const uint8_t *key) {
    if (!key) return nullptr;
    auto *k = mem_new<AesKey>();
    if (!k) return nullptr;
    k->encrypt = prepare(key, 1);
    if (k->encrypt) k->decrypt = prepare(key, 0);
    if (!k->decrypt) {
        aes_key_free(k);
        return nullptr;
    }
    return k;
}

void aes_key_free(AesKey *key) {
    if (!key) return;
    EVP_CIPHER_CTX_free(key->encrypt);
    EVP_CIPHER_CTX_free(key->decrypt);
    host::wipe(key, sizeof *key);
    mem_free(key);
}

bool aes_encrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    return run(key->encrypt, in, out, blocks);
}

bool aes_decrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    return run(key->decrypt, in, out, blocks);
}

} // namespace kox::crypto
