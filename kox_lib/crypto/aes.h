// AES-128 operations of the secure channel, over OpenSSL's libcrypto: one
// block in ECB mode, whole blocks in CBC mode, and the CBC-MAC. Never
// padded. Internal to the library.
#pragma once

#include <openssl/types.h>

#include <cstdint>

// Result codes of the cipher operations (not status words).
enum kox_aes_result : int {
    KOX_AES_OK = 0,
    KOX_AES_ERR_ARGUMENT = 1, // a required pointer is null
    KOX_AES_ERR_LENGTH = 2,   // the data length does not suit the operation
    KOX_AES_ERR_CIPHER = 3,   // the cipher failed or produced fewer bytes than asked
};

inline constexpr uint32_t KOX_AES_BLOCK = 16;

// One 16-byte key, prepared for each mode and direction it is used in: AES
// decryption runs on a key schedule of its own, so CBC takes one context per
// direction besides the ECB one. The record holds only these contexts, never
// the key bytes.
struct kox_aes_key {
    EVP_CIPHER_CTX *ecb_encrypt;
    EVP_CIPHER_CTX *cbc_encrypt;
    EVP_CIPHER_CTX *cbc_decrypt;
};

// A key object made from the 16 bytes at `key` (only read here), or null
// when `key` is null, memory is short or the cipher refuses the key.
kox_aes_key *kox_aes_key_new(const uint8_t *key);
// Releases the key object; null does nothing.
void kox_aes_key_free(kox_aes_key *key);

// Encrypts the 16 bytes at `in` into `out` (ECB). On a cipher failure the
// output is zero-filled.
kox_aes_result kox_aes_ecb_encrypt_block(kox_aes_key *key, const uint8_t *in, uint8_t *out);

// CBC over `length` bytes (a non-zero multiple of 16), starting from the
// 16-byte `iv`, which is only read. `in` and `out` may be the same buffer.
// On a cipher failure all `length` output bytes are zero-filled.
kox_aes_result kox_aes_cbc_encrypt(kox_aes_key *key, const uint8_t *in, uint32_t length,
                                   uint8_t *out, const uint8_t *iv);
kox_aes_result kox_aes_cbc_decrypt(kox_aes_key *key, const uint8_t *in, uint32_t length,
                                   uint8_t *out, const uint8_t *iv);

// CBC-MAC over `length` bytes (a multiple of 16, at least 16), continuing
// from the 16 bytes at `mac`, which receive the last cipher block. After a
// cipher failure `mac` holds 16 zero bytes.
kox_aes_result kox_aes_cbc_mac(kox_aes_key *key, const uint8_t *data, uint32_t length,
                               uint8_t *mac);
// CBC-MAC over any length: the data followed by zero bytes up to the next
// multiple of 16. Length 0 leaves `mac` as it is. Answers the first failure
// of the blocks it ran, so that a caller can refuse to use a zeroed MAC.
kox_aes_result kox_aes_cbc_mac_padded(kox_aes_key *key, const uint8_t *data, uint32_t length,
                                      uint8_t *mac);
