// The block modes over the platform's ECB blocks: CBC chained here, block
// by block when encrypting (each block needs the one before), in one call
// over all blocks when decrypting. Every intermediate value is wiped.
#include "crypto/aes.h"

#include "host/secret_bytes.h"

#include <cstring>

namespace kox::crypto {
namespace {

// Blocks decrypted at a time when the output replaces the input.
constexpr uint32_t kInPlaceBlocks = 16;

// dst = a ^ b over one block, in words.
inline void xor_block(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, kAesBlock);
    std::memcpy(y, b, kAesBlock);
    x[0] ^= y[0];
    x[1] ^= y[1];
    std::memcpy(dst, x, kAesBlock);
}

bool cbc_encrypt(AesKey *key, const uint8_t *in, uint32_t blocks, uint8_t *out, const uint8_t *iv) {
    uint8_t mixed[kAesBlock];
    const uint8_t *previous = iv;
    bool ok = true;
    for (uint32_t i = 0; ok && i < blocks; ++i) {
        xor_block(mixed, previous, in + i * kAesBlock);
        ok = aes_encrypt_blocks(key, mixed, out + i * kAesBlock, 1);
        previous = out + i * kAesBlock;
    }
    host::wipe(mixed, sizeof mixed);
    return ok;
}

// Separate buffers: all blocks deciphered at once, then each mixed with the
// cipher block before it.
bool cbc_decrypt_apart(AesKey *key, const uint8_t *in, uint32_t blocks, uint8_t *out,
                       const uint8_t *iv) {
    uint8_t first[kAesBlock]; // the IV may lie in `out`
    std::memcpy(first, iv, kAesBlock);
    if (!aes_decrypt_blocks(key, in, out, blocks)) return false;
    xor_block(out, out, first);
    for (uint32_t i = 1; i < blocks; ++i)
        xor_block(out + i * kAesBlock, out + i * kAesBlock, in + (i - 1) * kAesBlock);
    return true;
}

// One buffer: pieces deciphered into a scratch area, each cipher block kept
// until the next one is mixed.
bool cbc_decrypt_in_place(AesKey *key, uint8_t *data, uint32_t blocks, const uint8_t *iv) {
    uint8_t scratch[kInPlaceBlocks * kAesBlock];
    uint8_t previous[kAesBlock], current[kAesBlock];
    std::memcpy(previous, iv, kAesBlock);
    const size_t used = (blocks < kInPlaceBlocks ? blocks : kInPlaceBlocks) * kAesBlock;
    bool ok = true;
    while (ok && blocks > 0) {
        uint32_t piece = blocks < kInPlaceBlocks ? blocks : kInPlaceBlocks;
        ok = aes_decrypt_blocks(key, data, scratch, piece);
        for (uint32_t i = 0; ok && i < piece; ++i, data += kAesBlock) {
            std::memcpy(current, data, kAesBlock);
            xor_block(data, scratch + i * kAesBlock, previous);
            std::memcpy(previous, current, kAesBlock);
        }
        blocks -= piece;
    }
    host::wipe(scratch, used);
    return ok;
}

// CBC-MAC continuing from `mac` over `length` bytes, the last partial block
// filled with zeros.
AesResult mac_over(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    bool ok = true;
    uint32_t whole = length / kAesBlock;
    for (uint32_t i = 0; ok && i < whole; ++i) {
        xor_block(mac, mac, data + i * kAesBlock);
        ok = aes_encrypt_blocks(key, mac, mac, 1);
    }
    if (ok && length % kAesBlock != 0) {
        uint8_t tail[kAesBlock] = {};
        std::memcpy(tail, data + whole * kAesBlock, length % kAesBlock);
        xor_block(mac, mac, tail);
        ok = aes_encrypt_blocks(key, mac, mac, 1);
        host::wipe(tail, sizeof tail);
    }
    if (!ok) host::wipe(mac, kAesBlock);
    return ok ? AesResult::Ok : AesResult::CipherFailed;
}

AesResult checked_cbc(bool ok, uint8_t *out, uint32_t length) {
    if (ok) return AesResult::Ok;
    host::wipe(out, length);
    return AesResult::CipherFailed;
}

bool whole_blocks(uint32_t length) {
    return length != 0 && length % kAesBlock == 0;
}

} // namespace

AesResult aes_ecb_encrypt_block(AesKey *key, const uint8_t *in, uint8_t *out) {
    if (!key || !in || !out) return AesResult::BadArgument;
    return checked_cbc(aes_encrypt_blocks(key, in, out, 1), out, kAesBlock);
}

AesResult aes_cbc_encrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv) {
    if (!key || !in || !out || !iv) return AesResult::BadArgument;
    if (!whole_blocks(length)) return AesResult::BadLength;
    return checked_cbc(cbc_encrypt(key, in, length / kAesBlock, out, iv), out, length);
}

AesResult aes_cbc_decrypt(AesKey *key, const uint8_t *in, uint32_t length, uint8_t *out,
                          const uint8_t *iv) {
    if (!key || !in || !out || !iv) return AesResult::BadArgument;
    if (!whole_blocks(length)) return AesResult::BadLength;
    uint32_t blocks = length / kAesBlock;
    bool ok = in == out ? cbc_decrypt_in_place(key, out, blocks, iv)
                        : cbc_decrypt_apart(key, in, blocks, out, iv);
    return checked_cbc(ok, out, length);
}

AesResult aes_cbc_mac(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    if (!key || !data || !mac) return AesResult::BadArgument;
    if (!whole_blocks(length)) return AesResult::BadLength;
    return mac_over(key, data, length, mac);
}

AesResult aes_cbc_mac_padded(AesKey *key, const uint8_t *data, uint32_t length, uint8_t *mac) {
    if (!key || !mac || (!data && length)) return AesResult::BadArgument;
    // mac_over() needs at least one byte: with none, it would have no last block to copy.
    if (length == 0) return AesResult::Ok;
    return mac_over(key, data, length, mac);
}

} // namespace kox::crypto
