// AES-128 as the simulated reader uses it, over OpenSSL's libcrypto: one key
// prepared for single blocks and for CBC in both directions, never padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kox::sim {

inline constexpr size_t AesBlock = 16;

class AesKey {
  public:
    // A key from 16 bytes; nullptr when libcrypto refuses it.
    static std::unique_ptr<AesKey> make(const uint8_t *key);
    ~AesKey();
    AesKey(const AesKey &) = delete;
    AesKey &operator=(const AesKey &) = delete;

    bool encrypt_block(const uint8_t *in, uint8_t *out);
    // `length` a non-zero multiple of 16; in and out may be the same buffer.
    bool cbc_encrypt(const uint8_t *in, size_t length, uint8_t *out, const uint8_t *iv);
    bool cbc_decrypt(const uint8_t *in, size_t length, uint8_t *out, const uint8_t *iv);
    // CBC-MAC over `length` bytes followed by zeros up to a whole block,
    // continuing from the 16 bytes at `mac`.
    bool cbc_mac_padded(const uint8_t *data, size_t length, uint8_t *mac);

  private:
    struct Contexts;
    explicit AesKey(Contexts *contexts) : ctx_(contexts) {}
    Contexts *ctx_;
};

} // namespace kox::sim
