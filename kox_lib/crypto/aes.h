// AES-128 operations of the secure channel, over OpenSSL's libcrypto: one
// block in ECB mode, whole blocks in CBC mode, and the CBC-MAC. Never
// padded. Internal to the library.
#pragma once

#include <openssl/types.h>

#include <cstdint>

namespace kox::crypto {

// Result of the cipher operations (not a status word).
enum class AesResult : int {
    Ok = 0,
    BadArgument = 1,  // a required pointer is null
    BadLength = 2,    // the data length does not suit the operation
    CipherFailed = 3, // the cipher failed or produced fewer bytes than asked
};

inline constexpr uint32_t kAesBlock = 16;

// One 16-byte key, prepared for each mode and direction it is used in: AES
// decryption runs on a key schedule of its own, so CBC takes one context per
// direction besides the ECB one. The record holds only these contexts, never
// the key bytes.
struct AesKey {
    EVP_CIPHER_CTX *ecb_encrypt;
    EVP_CIPHER_CTX *cbc_encrypt;
    EVP_CIPHER_CTX *cbc_decrypt;
};

// A key object made from the 16 bytes at `key` (only read here), or null
// when `key` is null, memory is short or the cipher refuses the key.
AesKey *aes_key_new(const uint8_t *key);
// Releases the key object; null does nothing.
void aes_key_free(AesKey *key);

// Owns a key object (or none): frees it when replaced or destroyed, so that
// a record holding one releases it with its destructor.
class OwnedKey {
  public:
    OwnedKey() = default;
    explicit OwnedKey(AesKey *key) : key_(key) {}
    OwnedKey(const OwnedKey &) = delete;
    OwnedKey &operator=(const OwnedKey &) = delete;
    ~OwnedKey() { aes_key_free(key_); }

    // Frees the key held and takes `key` (null: none).
    void reset(AesKey *key = nullptr) {
        aes_key_free(key_);
        key_ = key;
    }
    AesKey *get() const { return key_; }
    AesKey *operator->() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

  private:
    AesKey *key_ = nullptr;
};

// Encrypts the 16 bytes at `in` into `out` (ECB). On a cipher failure the
// output is zero-filled.
AesResult aes_ecb_encrypt_block(AesKey *key, const uint8_t *in, uint8_t *out);

// CBC over `length` bytes (a non-zero multiple of 16), starting from the
// 16-byte `iv`, which is only read. `in` and `out` may be the same buffer.
// On a cipher failure all `length` output bytes are zero-filled.
AesResult aes_cbc_encrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv);
AesResult aes_cbc_decrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv);

// CBC-MAC over `length` bytes (a multiple of 16, at least 16), continuing
// from the 16 bytes at `mac`, which receive the last cipher block. After a
// cipher failure `mac` holds 16 zero bytes.
AesResult aes_cbc_mac(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac);
// CBC-MAC over any length: the data followed by zero bytes up to the next
// multiple of 16. Length 0 leaves `mac` as it is. Answers the first failure
// of the blocks it ran, so that a caller can refuse to use a zeroed MAC.
AesResult aes_cbc_mac_padded(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac);

} // namespace kox::crypto
