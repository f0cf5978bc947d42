/*
 * Runs AES-128 through OpenSSL's EVP contexts, which are set up once per key object and reused for
 * each message. The CBC and MAC calls first load the starting value into a context and then push
 * whole blocks through it, so nothing carries over from an earlier message; ECB has no such value
 * to load. CBC encryption and the MAC share one context, so a key object must not be used by two
 * threads at once. Bad arguments and lengths are refused before any output is touched.
 */
#include "crypto/aes.h"

#include "core/alloc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace kox::crypto {
namespace {

const uint8_t kZeroBlock[kAesBlock] = {};

// The largest piece handed to one EVP call: its length is an int.
constexpr uint32_t kMaxPiece = (uint32_t(INT_MAX) / kAesBlock) * kAesBlock;

EVP_CIPHER_CTX *prepare(const EVP_CIPHER *cipher, const uint8_t *key, int encrypt) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return nullptr;
    // Padding must be off: with it, decryption would hold back the last block, and run() would
    // take the short output for a failure. The zero block is only a first value; start_cbc()
    // replaces it for each message.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, kZeroBlock, encrypt) != 1 ||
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
        // A length of 2147483648 is run as 2147483632 and then 16 bytes. The context carries the
        // chaining value from one piece to the next, so the result is that of a single call.
        uint32_t piece = length < kMaxPiece ? length : kMaxPiece;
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
    // Null cipher and key keep the prepared key schedule and -1 keeps the direction; only the
    // vector changes.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1;
}

bool run_cbc(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
             const uint8_t *iv) {
    return start_cbc(ctx, iv) && run(ctx, in, length, out);
}

// CBC-MAC continuing from `mac` over `length` bytes, the last partial block
// filled with zeros. The cipher text passes through a fixed scratch area
// piece by piece; only its last block is kept.
AesResult mac_over(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    EVP_CIPHER_CTX *ctx = key->cbc_encrypt;
    uint8_t scratch[256];
    // For 600 bytes, whole is 592, run as 256, 256 and 80; the other 8 bytes go through the tail,
    // followed by 8 zeros.
    uint32_t whole = length - length % kAesBlock;
    bool ok = start_cbc(ctx, mac);
    uint8_t *last = nullptr;
    while (ok && whole > 0) {
        uint32_t piece = whole < sizeof scratch ? whole : uint32_t(sizeof scratch);
        ok = run(ctx, data, piece, scratch);
        data += piece;
        whole -= piece;
        last = scratch + piece - kAesBlock;
    }
    if (ok && length % kAesBlock != 0) {
        uint8_t tail[kAesBlock] = {};
        std::memcpy(tail, data, length % kAesBlock);
        ok = run(ctx, tail, kAesBlock, scratch);
        OPENSSL_cleanse(tail, sizeof tail);
        last = scratch;
    }
    if (ok)
        std::memcpy(mac, last, kAesBlock);
    else
        OPENSSL_cleanse(mac, kAesBlock);
    OPENSSL_cleanse(scratch, sizeof scratch);
    return ok ? AesResult::Ok : AesResult::CipherFailed;
}

AesResult cbc(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint32_t length, uint8_t *out,
              const uint8_t *iv) {
    if (length == 0 || length % kAesBlock != 0) return AesResult::BadLength;
    if (run_cbc(ctx, in, length, out, iv)) return AesResult::Ok;
    // Clears what earlier pieces already wrote, too; when in and out are one buffer, the input is
    // lost with it.
    OPENSSL_cleanse(out, length);
    return AesResult::CipherFailed;
}

} // namespace

AesKey *aes_key_new(const uint8_t *key) {
    if (!key) return nullptr;
    auto *k = mem_new<AesKey>();
    if (!k) return nullptr;
    k->ecb_encrypt = prepare(EVP_aes_128_ecb(), key, 1);
    if (k->ecb_encrypt) k->cbc_encrypt = prepare(EVP_aes_128_cbc(), key, 1);
    if (k->cbc_encrypt) k->cbc_decrypt = prepare(EVP_aes_128_cbc(), key, 0);
    // Each step runs only if the one before it worked, so checking the last context covers all
    // three. This relies on the fresh record's pointers being null, which also lets aes_key_free()
    // take a half-built one.
    if (!k->cbc_decrypt) {
        aes_key_free(k);
        return nullptr;
    }
    return k;
}

void aes_key_free(AesKey *key) {
    if (!key) return;
    EVP_CIPHER_CTX_free(key->ecb_encrypt);
    EVP_CIPHER_CTX_free(key->cbc_encrypt);
    EVP_CIPHER_CTX_free(key->cbc_decrypt);
    OPENSSL_cleanse(key, sizeof *key);
    mem_free(key);
}

AesResult aes_ecb_encrypt_block(AesKey *key, const uint8_t *in, uint8_t *out) {
    if (!key || !in || !out) return AesResult::BadArgument;
    if (run(key->ecb_encrypt, in, kAesBlock, out)) return AesResult::Ok;
    OPENSSL_cleanse(out, kAesBlock);
    return AesResult::CipherFailed;
}

AesResult aes_cbc_encrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv) {
    if (!key || !in || !out || !iv) return AesResult::BadArgument;
    return cbc(key->cbc_encrypt, in, length, out, iv);
}

AesResult aes_cbc_decrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv) {
    if (!key || !in || !out || !iv) return AesResult::BadArgument;
    return cbc(key->cbc_decrypt, in, length, out, iv);
}

AesResult aes_cbc_mac(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    if (!key || !data || !mac) return AesResult::BadArgument;
    if (length < kAesBlock || length % kAesBlock != 0) return AesResult::BadLength;
    return mac_over(key, data, length, mac);
}

AesResult aes_cbc_mac_padded(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    if (!key || !mac || (!data && length)) return AesResult::BadArgument;
    // mac_over() needs at least one byte: with none, it would have no last block to copy.
    if (length == 0) return AesResult::Ok;
    return mac_over(key, data, length, mac);
}

} // namespace kox::crypto
