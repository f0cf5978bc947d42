/*
 * Checks the AES-128 binding: single-block ECB, CBC in both directions, and a CBC-MAC with and
 * without zero padding. Published vectors fix the basic results, and the MAC is then compared with
 * the last block of CBC encryption. The CBC calls only read the IV, so a caller who chains calls
 * passes the last ciphertext block on, whereas the MAC calls take their start value and return
 * their result in the same 16 bytes. The remaining tests cover refused arguments, a failed
 * allocation and, outside Windows, a failure inside libcrypto, after which outputs must hold
 * zeros.
 */
#include "crypto/aes.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>
// The Linux binding's contexts, in which a failure is made below.
#ifndef _WIN32
#include "crypto/aes_key_linux.h"

#include <openssl/evp.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

using namespace kox::crypto;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns two digits at a time into a byte, so "2b7e" gives 2B 7E. The text must have no separators;
// a single digit left at the end is dropped. Writing the bound as i + 1 < size avoids an unsigned
// wrap for empty text.
Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Ties a key object to a scope, so it is freed even when an ASSERT leaves the test early. If
// creation fails k is null, which aes_key_free accepts.
struct Key {
    AesKey *k;
    explicit Key(const Bytes &key) : k(aes_key_new(key.data())) {}
    ~Key() { aes_key_free(k); }
};

// Published single-block vectors: FIPS 197 appendix C.1 and appendix B,
// NIST SP 800-38A F.1.1 (first block).
struct EcbVector {
    const char *source, *key, *plain, *cipher;
};
const EcbVector kEcbVectors[] = {
    {"FIPS 197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS 197 B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"SP 800-38A F.1.1", "2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
};

TEST(AesEcb, PublishedVectorsEncrypt) {
    for (const auto &v : kEcbVectors) {
        SCOPED_TRACE(v.source);
        Key key(hex(v.key));
        ASSERT_NE(key.k, nullptr);
        Bytes out(16, 0xEE);
        EXPECT_EQ(aes_ecb_encrypt_block(key.k, hex(v.plain).data(), out.data()), AesResult::Ok);
        EXPECT_EQ(out, hex(v.cipher));
    }
}

// NIST SP 800-38A F.2.1 (CBC-AES128.Encrypt) and F.2.2 (CBC-AES128.Decrypt)
// share key, IV and the four blocks.
const Bytes kSpKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kSpIv = hex("000102030405060708090a0b0c0d0e0f");
const Bytes kSpPlain = hex("6bc1bee22e409f96e93d7e117393172a"
                           "ae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52ef"
                           "f69f2445df4f9b17ad2b417be66c3710");
const Bytes kSpCipher = hex("7649abac8119b246cee98e9b12e9197d"
                            "5086cb9b507219ee95db113a917678b2"
                            "73bed6b8e3c1743b7116e69e22229516"
                            "3ff1caa1681fac09120eca307586e1a7");

TEST(AesCbc, Sp800_38aEncryptAndDecryptLeaveTheIvAlone) {
    Key key(kSpKey);
    // A copy is passed to both calls and compared at the end. Decryption would also get its first
    // block wrong if encryption had advanced the IV.
    Bytes iv = kSpIv;
    Bytes out(64);
    ASSERT_EQ(aes_cbc_encrypt(key.k, kSpPlain.data(), 64, out.data(), iv.data()), AesResult::Ok);
    EXPECT_EQ(out, kSpCipher) << "F.2.1";
    ASSERT_EQ(aes_cbc_decrypt(key.k, kSpCipher.data(), 64, out.data(), iv.data()), AesResult::Ok);
    EXPECT_EQ(out, kSpPlain) << "F.2.2";
    EXPECT_EQ(iv, kSpIv);
}

TEST(AesCbc, InPlaceAndRepeatedCallsStartFromTheGivenIv) {
    Key key(kSpKey);
    // The second round uses the same key object, so chaining state left in it by the first round
    // would change the result.
    for (int round = 0; round < 2; ++round) {
        Bytes buf = kSpPlain;
        ASSERT_EQ(aes_cbc_encrypt(key.k, buf.data(), 64, buf.data(), kSpIv.data()), AesResult::Ok);
        EXPECT_EQ(buf, kSpCipher);
        // In-place decryption has to keep each ciphertext block until the following one is done,
        // because CBC combines it with that block's output while the buffer is being overwritten.
        ASSERT_EQ(aes_cbc_decrypt(key.k, buf.data(), 64, buf.data(), kSpIv.data()), AesResult::Ok);
        EXPECT_EQ(buf, kSpPlain);
    }
}

TEST(AesCbc, ChainingAcrossCallsUsesTheLastBlockAsNextIv) {
    Key key(kSpKey);
    Bytes first(32), second(32);
    ASSERT_EQ(aes_cbc_encrypt(key.k, kSpPlain.data(), 32, first.data(), kSpIv.data()),
              AesResult::Ok);
    // Bytes 16 to 31 of the first result are its last ciphertext block, which CBC mixes into the
    // next plaintext block. The two halves therefore join up to the same ciphertext as one 64-byte
    // call.
    ASSERT_EQ(aes_cbc_encrypt(key.k, kSpPlain.data() + 32, 32, second.data(), first.data() + 16),
              AesResult::Ok);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, kSpCipher);
    // Decryption continues from the last block of the previous input.
    Bytes back(32);
    ASSERT_EQ(aes_cbc_decrypt(key.k, kSpCipher.data() + 32, 32, back.data(), kSpCipher.data() + 16),
              AesResult::Ok);
    EXPECT_EQ(back, Bytes(kSpPlain.begin() + 32, kSpPlain.end()));
}

TEST(AesCbcMac, IsTheLastBlockOfCbcEncryption) {
    Key key(kSpKey);
    for (uint32_t length : {16u, 32u, 64u}) {
        SCOPED_TRACE(length);
        // This buffer goes in as the start value and comes back as the MAC, so it has to be set
        // again for each length.
        Bytes mac = kSpIv;
        ASSERT_EQ(aes_cbc_mac(key.k, kSpPlain.data(), length, mac.data()), AesResult::Ok);
        // For length 32 this picks ciphertext bytes 16 to 31, the second block.
        EXPECT_EQ(mac, Bytes(kSpCipher.begin() + length - 16, kSpCipher.begin() + length));
    }
}

TEST(AesCbcMac, LongDataGoesThroughInPieces) {
    Key key(kSpKey);
    // 4144 bytes are 259 whole blocks, a little more than 4096, so the data does not end on a
    // round size. The MAC must still equal the last block of a single encryption over everything,
    // which fails if chaining is lost between pieces.
    Bytes data(4096 + 48);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    Bytes out(data.size());
    ASSERT_EQ(aes_cbc_encrypt(key.k, data.data(), uint32_t(data.size()), out.data(), kSpIv.data()),
              AesResult::Ok);
    Bytes mac = kSpIv;
    ASSERT_EQ(aes_cbc_mac(key.k, data.data(), uint32_t(data.size()), mac.data()), AesResult::Ok);
    EXPECT_EQ(mac, Bytes(out.end() - 16, out.end()));
}

TEST(AesCbcMac, PaddedMacFillsWithZerosUpToTheNextBlock) {
    Key key(kSpKey);
    struct Case {
        uint32_t length;
    } cases[] = {{1}, {15}, {16}, {20}, {31}, {32}, {33}};
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        Bytes data(kSpPlain.begin(), kSpPlain.begin() + c.length);
        Bytes filled = data;
        // Rounds up to whole blocks: 20 becomes 32, while 16 and 32 stay as they are, so data that
        // already ends on a block boundary gets no extra block of padding.
        filled.resize((c.length + 15) / 16 * 16, 0);
        Bytes expected = kSpIv, mac = kSpIv;
        ASSERT_EQ(aes_cbc_mac(key.k, filled.data(), uint32_t(filled.size()), expected.data()),
                  AesResult::Ok);
        EXPECT_EQ(aes_cbc_mac_padded(key.k, data.data(), c.length, mac.data()), AesResult::Ok);
        EXPECT_EQ(mac, expected);
    }
    Bytes mac = kSpIv;
    // The padded form accepts length 0 and has nothing to process; the plain aes_cbc_mac refuses
    // that length with BadLength.
    EXPECT_EQ(aes_cbc_mac_padded(key.k, kSpPlain.data(), 0, mac.data()), AesResult::Ok);
    EXPECT_EQ(mac, kSpIv) << "no data leaves the MAC value as it was";
}

TEST(AesArguments, LengthRules) {
    Key key(kSpKey);
    Bytes in(64), out(64, 0xEE), mac(16, 0x5A);
    // Lengths must be whole blocks and not zero. 8 falls short of one block and 17 runs one byte
    // over it.
    struct Case {
        uint32_t length;
        AesResult cbc, mac;
    } cases[] = {
        {0, AesResult::BadLength, AesResult::BadLength},
        {8, AesResult::BadLength, AesResult::BadLength},
        {17, AesResult::BadLength, AesResult::BadLength},
        {16, AesResult::Ok, AesResult::Ok},
        {48, AesResult::Ok, AesResult::Ok},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(aes_cbc_encrypt(key.k, in.data(), c.length, out.data(), kSpIv.data()), c.cbc);
        EXPECT_EQ(aes_cbc_decrypt(key.k, in.data(), c.length, out.data(), kSpIv.data()), c.cbc);
        // A fresh copy for each row, since an accepted length overwrites the value and the refused
        // rows need a known one to compare with.
        Bytes m = mac;
        EXPECT_EQ(aes_cbc_mac(key.k, in.data(), c.length, m.data()), c.mac);
        if (c.mac != AesResult::Ok) {
            EXPECT_EQ(m, mac) << "a refused MAC leaves the value alone";
        }
    }
}

TEST(AesArguments, NullPointersAreRefused) {
    Key key(kSpKey);
    // Valid buffers for the other parameters leave one null pointer per call as the only reason
    // for the refusal.
    uint8_t b[16] = {}, o[16] = {}, iv[16] = {};
    EXPECT_EQ(aes_ecb_encrypt_block(nullptr, b, o), AesResult::BadArgument);
    EXPECT_EQ(aes_ecb_encrypt_block(key.k, nullptr, o), AesResult::BadArgument);
    EXPECT_EQ(aes_ecb_encrypt_block(key.k, b, nullptr), AesResult::BadArgument);
    for (auto op : {aes_cbc_encrypt, aes_cbc_decrypt}) {
        EXPECT_EQ(op(nullptr, b, 16, o, iv), AesResult::BadArgument);
        EXPECT_EQ(op(key.k, nullptr, 16, o, iv), AesResult::BadArgument);
        EXPECT_EQ(op(key.k, b, 16, nullptr, iv), AesResult::BadArgument);
        EXPECT_EQ(op(key.k, b, 16, o, nullptr), AesResult::BadArgument);
        // Length 0 alone would give BadLength, so this result shows that the pointers are checked
        // before the length.
        EXPECT_EQ(op(key.k, nullptr, 0, o, iv), AesResult::BadArgument) << "pointers come first";
    }
    EXPECT_EQ(aes_cbc_mac(nullptr, b, 16, o), AesResult::BadArgument);
    EXPECT_EQ(aes_cbc_mac(key.k, nullptr, 16, o), AesResult::BadArgument);
    EXPECT_EQ(aes_cbc_mac(key.k, b, 16, nullptr), AesResult::BadArgument);
    // Length 5 is valid for the padded form, so only the null data can cause the refusal.
    EXPECT_EQ(aes_cbc_mac_padded(key.k, nullptr, 5, o), AesResult::BadArgument);
}

TEST(AesKey, NullKeyAndNullFree) {
    EXPECT_EQ(aes_key_new(nullptr), nullptr);
    aes_key_free(nullptr);
}

TEST(AesKey, ShortMemoryGivesNoKeyObject) {
    kox_test::FailNthAllocation fail(1);
    EXPECT_EQ(aes_key_new(kSpKey.data()), nullptr);
    // Confirms that the forced failure really took place, so the null result comes from the
    // allocation and not from some other refusal.
    EXPECT_TRUE(fail.delivered());
}

TEST(AesKey, TheKeyBytesAreOnlyReadWhileMakingTheObject) {
    Bytes key_bytes = kSpKey;
    AesKey *key = aes_key_new(key_bytes.data());
    ASSERT_NE(key, nullptr);
    // Clearing the caller's bytes would change the ciphertext if the key object still referred to
    // them.
    std::fill(key_bytes.begin(), key_bytes.end(), 0);
    Bytes out(16);
    // Row 2 of the vectors uses the same key as kSpKey, so its published ciphertext applies here.
    EXPECT_EQ(aes_ecb_encrypt_block(key, hex(kEcbVectors[2].plain).data(), out.data()),
              AesResult::Ok);
    EXPECT_EQ(out, hex(kEcbVectors[2].cipher));
    aes_key_free(key);
}

} // namespace

// The failure is made inside libcrypto (the Linux binding).
#ifndef _WIN32
namespace {

// Puts a context without a cipher in place of one of the key's contexts, so
// that every operation on it fails inside libcrypto.
void break_context(EVP_CIPHER_CTX *&ctx) {
    // The pointer is taken by reference, so the key object itself ends up holding the replacement.
    // The old context is freed first, and the new one is released later together with the key.
    EVP_CIPHER_CTX_free(ctx);
    ctx = EVP_CIPHER_CTX_new();
}

TEST(AesCipherFailure, OutputsAreZeroFilled) {
    Key key(kSpKey);
    // Both directions are broken because the tests below also decrypt.
    break_context(key.k->encrypt);
    break_context(key.k->decrypt);
    Bytes out(64, 0xEE);
    EXPECT_EQ(aes_ecb_encrypt_block(key.k, kSpPlain.data(), out.data()), AesResult::CipherFailed);
    // ECB writes a single block, so only the first 16 of the 64 bytes are its output.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0));
    for (auto op : {aes_cbc_encrypt, aes_cbc_decrypt}) {
        // The call before left zeros behind; without refilling, the check would pass even if this
        // operation wrote nothing.
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(op(key.k, kSpPlain.data(), 64, out.data(), kSpIv.data()),
                  AesResult::CipherFailed);
        EXPECT_EQ(out, Bytes(64, 0));
    }
    Bytes mac(16, 0xEE);
    EXPECT_EQ(aes_cbc_mac(key.k, kSpPlain.data(), 32, mac.data()), AesResult::CipherFailed);
    EXPECT_EQ(mac, Bytes(16, 0));
    mac.assign(16, 0xEE);
    // 20 bytes make one whole block and a padded rest of 4.
    EXPECT_EQ(aes_cbc_mac_padded(key.k, kSpPlain.data(), 20, mac.data()), AesResult::CipherFailed);
    EXPECT_EQ(mac, Bytes(16, 0));
}

} // namespace
#endif
