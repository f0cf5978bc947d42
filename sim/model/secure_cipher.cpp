/*
 * Holds one AES-128 key as three OpenSSL cipher contexts and pushes whole blocks through them. The
 * factory builds every context up front, and each operation then goes through run(), which checks
 * the length, loads an IV if one is given and does a single update. No final call follows, because
 * padding is off. The calls change the contexts, so one key object must not be used by two threads
 * at once.
 */
#include "model/secure_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace kox::sim {

struct AesKey::Contexts {
    EVP_CIPHER_CTX *ecb = nullptr;
    EVP_CIPHER_CTX *cbc_enc = nullptr;
    EVP_CIPHER_CTX *cbc_dec = nullptr;
};

namespace {

const uint8_t kZeroIv[AesBlock] = {};

// Padding must be off: otherwise a decrypting update holds back the last block, and run() would
// see fewer bytes than it put in. EVP_CIPHER_CTX_free accepts null, so a failed allocation can
// take the same exit.
EVP_CIPHER_CTX *prepare(const EVP_CIPHER *cipher, const uint8_t *key, int encrypt) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key, kZeroIv, encrypt) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
        return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
}

// Passing null for cipher and key and -1 for the direction changes only the IV and keeps what
// prepare() set up. The upper limit is the largest multiple of 16 that fits an int.
bool run(EVP_CIPHER_CTX *ctx, const uint8_t *in, size_t length, uint8_t *out, const uint8_t *iv) {
    if (length == 0 || length % AesBlock != 0 || length > 0x7FFFFFF0) return false;
    int produced = 0;
    return (!iv || EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1) &&
           EVP_CipherUpdate(ctx, out, &produced, in, int(length)) == 1 && produced == int(length);
}

} // namespace

std::unique_ptr<AesKey> AesKey::make(const uint8_t *key) {
    auto *c = new Contexts;
    c->ecb = prepare(EVP_aes_128_ecb(), key, 1);
    c->cbc_enc = prepare(EVP_aes_128_cbc(), key, 1);
    c->cbc_dec = prepare(EVP_aes_128_cbc(), key, 0);
    // Ownership is taken before the check, so when one context fails the destructor still frees
    // the others.
    std::unique_ptr<AesKey> made(new AesKey(c));
    if (!c->ecb || !c->cbc_enc || !c->cbc_dec) return nullptr;
    return made;
}

AesKey::~AesKey() {
    EVP_CIPHER_CTX_free(ctx_->ecb);
    EVP_CIPHER_CTX_free(ctx_->cbc_enc);
    EVP_CIPHER_CTX_free(ctx_->cbc_dec);
    delete ctx_;
}

bool AesKey::encrypt_block(const uint8_t *in, uint8_t *out) {
    return run(ctx_->ecb, in, AesBlock, out, nullptr);
}

bool AesKey::cbc_encrypt(const uint8_t *in, size_t length, uint8_t *out, const uint8_t *iv) {
    return run(ctx_->cbc_enc, in, length, out, iv);
}

bool AesKey::cbc_decrypt(const uint8_t *in, size_t length, uint8_t *out, const uint8_t *iv) {
    return run(ctx_->cbc_dec, in, length, out, iv);
}

bool AesKey::cbc_mac_padded(const uint8_t *data, size_t length, uint8_t *mac) {
    if (length == 0) return true;
    std::vector<uint8_t> padded(data, data + length);
    // Rounds up to whole blocks: 20 bytes become (20 + 15) / 16 * 16 = 32, while 32 stay 32.
    padded.resize((length + AesBlock - 1) / AesBlock * AesBlock, 0);
    // The buffer is encrypted in place with `mac` as the IV, and the last ciphertext block is the
    // MAC. On failure `mac` keeps its old value.
    bool ok = run(ctx_->cbc_enc, padded.data(), padded.size(), padded.data(), mac);
    if (ok) std::memcpy(mac, padded.data() + padded.size() - AesBlock, AesBlock);
    OPENSSL_cleanse(padded.data(), padded.size());
    return ok;
}

} // namespace kox::sim
