#include "crypto/aes.h"

#include "core/alloc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

const uint8_t zero_block[KOX_AES_BLOCK] = {};

// The largest piece handed to one EVP call: its length is an int.
constexpr uint32_t max_piece = (uint32_t(INT_MAX) / KOX_AES_BLOCK) * KOX_AES_BLOCK;

EVP_CIPHER_CTX *prepare(const EVP_CIPHER *cipher, const uint8_t *key, int encrypt) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return nullptr;
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, zero_block, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx); // cleanses the key schedule
        return nullptr;
    }
    return ctx;
}

// Runs `length` bytes through a prepared context; false unless every byte
// came out.
bool run(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint32_t length, uint8_t *out) {
    while (length > 0) {
        uint32_t piece = length < max_piece ? length : max_piece;
        int produced = 0;
        if (EVP_CipherUpdate(ctx, out, &produced, in, int(piece)) != 1 || produced != int(piece))
            return false;
        in += piece;
        out += piece;
        length -= piece;
    }
    return true;
}

// Starts a CBC context from `iv`. The context keeps its running value
// until the next start; it is cleansed with the key object.
bool start_cbc(EVP_CIPHER_CTX *ctx, const uint8_t *iv) {
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1;
}

bool run_cbc(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
             const uint8_t *iv) {
    return start_cbc(ctx, iv) && run(ctx, in, length, out);
}

// CBC-MAC continuing from `mac` over `length` bytes, the last partial block
// filled with zeros. The cipher text passes through a fixed scratch area
// piece by piece; only its last block is kept.
kox_aes_result mac_over(kox_aes_key *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    EVP_CIPHER_CTX *ctx = key->cbc_encrypt;
    uint8_t scratch[256];
    uint32_t whole = length - length % KOX_AES_BLOCK;
    bool ok = start_cbc(ctx, mac);
    uint8_t *last = nullptr;
    while (ok && whole > 0) {
        uint32_t piece = whole < sizeof scratch ? whole : uint32_t(sizeof scratch);
        ok = run(ctx, data, piece, scratch);
        data += piece;
        whole -= piece;
        last = scratch + piece - KOX_AES_BLOCK;
    }
    if (ok && length % KOX_AES_BLOCK != 0) {
        uint8_t tail[KOX_AES_BLOCK] = {};
        std::memcpy(tail, data, length % KOX_AES_BLOCK);
        ok = run(ctx, tail, KOX_AES_BLOCK, scratch);
        OPENSSL_cleanse(tail, sizeof tail);
        last = scratch;
    }
    if (ok)
        std::memcpy(mac, last, KOX_AES_BLOCK);
    else
        OPENSSL_cleanse(mac, KOX_AES_BLOCK);
    OPENSSL_cleanse(scratch, sizeof scratch);
    return ok ? KOX_AES_OK : KOX_AES_ERR_CIPHER;
}

kox_aes_result cbc(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
                   const uint8_t *iv) {
    if (length == 0 || length % KOX_AES_BLOCK != 0) return KOX_AES_ERR_LENGTH;
    if (run_cbc(ctx, in, length, out, iv)) return KOX_AES_OK;
    OPENSSL_cleanse(out, length);
    return KOX_AES_ERR_CIPHER;
}

} // namespace

kox_aes_key *kox_aes_key_new(const uint8_t *key) {
    if (!key) return nullptr;
    auto *k = kox::mem_new<kox_aes_key>();
    if (!k) return nullptr;
    k->ecb_encrypt = prepare(EVP_aes_128_ecb(), key, 1);
    if (k->ecb_encrypt) k->cbc_encrypt = prepare(EVP_aes_128_cbc(), key, 1);
    if (k->cbc_encrypt) k->cbc_decrypt = prepare(EVP_aes_128_cbc(), key, 0);
    if (!k->cbc_decrypt) {
        kox_aes_key_free(k);
        return nullptr;
    }
    return k;
}

void kox_aes_key_free(kox_aes_key *key) {
    if (!key) return;
    EVP_CIPHER_CTX_free(key->ecb_encrypt);
    EVP_CIPHER_CTX_free(key->cbc_encrypt);
    EVP_CIPHER_CTX_free(key->cbc_decrypt);
    OPENSSL_cleanse(key, sizeof *key);
    kox::mem_free(key);
}

kox_aes_result kox_aes_ecb_encrypt_block(kox_aes_key *key, const uint8_t *in, uint8_t *out) {
    if (!key || !in || !out) return KOX_AES_ERR_ARGUMENT;
    if (run(key->ecb_encrypt, in, KOX_AES_BLOCK, out)) return KOX_AES_OK;
    OPENSSL_cleanse(out, KOX_AES_BLOCK);
    return KOX_AES_ERR_CIPHER;
}

kox_aes_result kox_aes_cbc_encrypt(kox_aes_key *key, const uint8_t *in, uint32_t length,
                                   uint8_t *out, const uint8_t *iv) {
    if (!key || !in || !out || !iv) return KOX_AES_ERR_ARGUMENT;
    return cbc(key->cbc_encrypt, in, length, out, iv);
}

kox_aes_result kox_aes_cbc_decrypt(kox_aes_key *key, const uint8_t *in, uint32_t length,
                                   uint8_t *out, const uint8_t *iv) {
    if (!key || !in || !out || !iv) return KOX_AES_ERR_ARGUMENT;
    return cbc(key->cbc_decrypt, in, length, out, iv);
}

kox_aes_result kox_aes_cbc_mac(kox_aes_key *key, const uint8_t *data, uint32_t length,
                               uint8_t *mac) {
    if (!key || !data || !mac) return KOX_AES_ERR_ARGUMENT;
    if (length < KOX_AES_BLOCK || length % KOX_AES_BLOCK != 0) return KOX_AES_ERR_LENGTH;
    return mac_over(key, data, length, mac);
}

kox_aes_result kox_aes_cbc_mac_padded(kox_aes_key *key, const uint8_t *data, uint32_t length,
                                      uint8_t *mac) {
    if (!key || !mac || (!data && length)) return KOX_AES_ERR_ARGUMENT;
    if (length == 0) return KOX_AES_OK;
    return mac_over(key, data, length, mac);
}
