// AES-128 operations of the secure channel: one block in ECB mode, whole
// blocks in CBC mode, and the CBC-MAC. Never padded. Internal to the
// library.
//
// The platform binding (aes_key_<platform>.cpp) makes the key object, a
// pair of key schedules prepared once, and runs whole blocks through them
// in ECB mode; this file's modes chain those blocks themselves, so a
// message costs no per-message set-up of the platform's cipher.
#pragma once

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

// One 16-byte key, prepared for encryption and decryption (AES decryption
// runs on a key schedule of its own). Defined by the platform binding; it
// holds only the prepared schedules, never the key bytes.
struct AesKey;

// The platform binding: a key object made from the 16 bytes at `key` (only
// read here), or null when `key` is null, memory is short or the cipher
// refuses the key; aes_key_free releases it with its schedules wiped (null
// does nothing).
AesKey *aes_key_new(const uint8_t *key);
void aes_key_free(AesKey *key);
// The platform binding: `blocks` (at least 1) 16-byte blocks through the
// key's schedule in ECB mode; `in` and `out` are the same buffer or do not
// overlap. False when the cipher failed (the output is then undefined).
bool aes_encrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks);
bool aes_decrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks);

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
// 16-byte `iv`, which is only read. `in` and `out` are the same buffer or
// do not overlap. On a cipher failure all `length` output bytes are
// zero-filled.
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
