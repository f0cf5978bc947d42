// AES-128 key schedules and ECB blocks through CNG. The key is made once
// per key object and run in ECB mode only: the library chains CBC itself
// (aes.cpp), so no call depends on CNG carrying a chaining value from one
// call to the next, which wine's bcrypt does not do as Windows does.
#include "crypto/aes.h"

#include "core/alloc.h"
#include "host/secret_bytes.h"

#include <windows.h>

#include <bcrypt.h>

#include <cwchar>

namespace kox::crypto {

struct AesKey {
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_KEY_HANDLE key; // its schedules serve both directions
};

namespace {

// The most blocks one CNG call takes (its lengths are ULONGs); a frame,
// below 2 GiB, never has more.
constexpr uint32_t kMaxBlocks = 0xFFFFFFF0u / kAesBlock;

BCRYPT_ALG_HANDLE open_aes_ecb() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)))
        return nullptr;
    const wchar_t *mode = BCRYPT_CHAIN_MODE_ECB;
    auto *value = reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(mode));
    ULONG size = ULONG((std::wcslen(mode) + 1) * sizeof(wchar_t));
    if (!BCRYPT_SUCCESS(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, value, size, 0))) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return nullptr;
    }
    return algorithm;
}

bool run(AesKey *key, bool encrypt, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    if (blocks > kMaxBlocks) return false;
    ULONG length = blocks * kAesBlock, produced = 0;
    auto *input = const_cast<PUCHAR>(in);
    NTSTATUS status = encrypt ? BCryptEncrypt(key->key, input, length, nullptr, nullptr, 0, out,
                                              length, &produced, 0)
                              : BCryptDecrypt(key->key, input, length, nullptr, nullptr, 0, out,
                                              length, &produced, 0);
    return BCRYPT_SUCCESS(status) && produced == length;
}

} // namespace

AesKey *aes_key_new(const uint8_t *key) {
    if (!key) return nullptr;
    auto *k = mem_new<AesKey>();
    if (!k) return nullptr;
    k->algorithm = open_aes_ecb();
    if (!k->algorithm ||
        !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(k->algorithm, &k->key, nullptr, 0,
                                                   const_cast<PUCHAR>(key), kAesBlock, 0))) {
        k->key = nullptr;
        aes_key_free(k);
        return nullptr;
    }
    return k;
}

void aes_key_free(AesKey *key) {
    if (!key) return;
    if (key->key) BCryptDestroyKey(key->key); // wipes the schedules
    if (key->algorithm) BCryptCloseAlgorithmProvider(key->algorithm, 0);
    host::wipe(key, sizeof *key);
    mem_free(key);
}

bool aes_encrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    return run(key, true, in, out, blocks);
}

bool aes_decrypt_blocks(AesKey *key, const uint8_t *in, uint8_t *out, uint32_t blocks) {
    return run(key, false, in, out, blocks);
}

} // namespace kox::crypto
