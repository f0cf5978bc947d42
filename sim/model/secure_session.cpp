#include "secure_session.h"

#include "crypto/aes.h"
#include "kox_host.h"

#include <openssl/crypto.h>

#include <cstring>

namespace kox_sim {
namespace {

constexpr size_t block = 16;
constexpr size_t mac_size = 8;
constexpr size_t min_zero_run = 8;

SecAnswer fail(uint8_t status) {
    return SecAnswer{status, {}};
}

bool double_encrypt(kox_aes_key *key, const uint8_t *in, uint8_t *once, uint8_t *twice) {
    return kox_aes_ecb_encrypt_block(key, in, once) == KOX_AES_OK &&
           kox_aes_ecb_encrypt_block(key, once, twice) == KOX_AES_OK;
}

// A tunnelled request once unprotected.
struct Request {
    uint16_t code = 0;
    std::vector<uint8_t> params;
};

// Code, length and parameters, followed by exactly nothing (MAC form) or by
// a run of at least eight zero bytes (encrypted form).
bool parse_request(const uint8_t *c, size_t length, bool zero_run, Request &out) {
    if (length < 4) return false;
    size_t n = (size_t(c[2]) << 8) | c[3];
    if (n > length - 4) return false;
    size_t rest = length - 4 - n;
    if (zero_run) {
        if (rest < min_zero_run) return false;
        for (size_t i = length - rest; i < length; ++i)
            if (c[i] != 0) return false;
    } else if (rest != 0) {
        return false;
    }
    out.code = uint16_t((c[0] << 8) | c[1]);
    out.params.assign(c + 4, c + 4 + n);
    return true;
}

} // namespace

// Key and starting value of one tunnelled exchange.
struct SecureSession::Protection {
    kox_aes_key *key = nullptr;
    bool mac_only = false;
    bool chained = false;
};

SecureSession::~SecureSession() {
    reset();
    for (auto *&key : level_keys_) {
        kox_aes_key_free(key);
        key = nullptr;
    }
}

bool SecureSession::set_key(int level, const uint8_t *key) {
    if (level < 1 || level > 3 || !key) return false;
    kox_aes_key *made = kox_aes_key_new(key);
    if (!made) return false;
    kox_aes_key_free(level_keys_[level]);
    level_keys_[level] = made;
    return true;
}

void SecureSession::reset() {
    kox_aes_key_free(session_);
    session_ = nullptr;
    session_level_ = 0;
    pending_level_ = 0;
    OPENSSL_cleanse(chain_, sizeof chain_);
    OPENSSL_cleanse(pending_e1_, sizeof pending_e1_);
    OPENSSL_cleanse(pending_rb_, sizeof pending_rb_);
}

SecAnswer SecureSession::auth_phase1(const uint8_t *params, size_t length) {
    reset(); // a new authentication ends the old session
    if (length != 1 + block) return fail(sec_err_crypto);
    int level = params[0];
    if (level < 1 || level > 3 || !level_keys_[level]) return fail(sec_err_crypto);
    kox_aes_key *key = level_keys_[level];

    uint8_t proof[block];
    if (!double_encrypt(key, params + 1, pending_e1_, proof) || !kox_get_random(pending_rb_, block))
        return fail(sec_err_crypto);
    pending_level_ = level;

    SecAnswer answer;
    answer.payload.assign(proof, proof + block);
    answer.payload.insert(answer.payload.end(), pending_rb_, pending_rb_ + block);
    // The closing byte tells the host the level it authenticated at.
    answer.payload.push_back(uint8_t(level));
    return answer;
}

SecAnswer SecureSession::auth_phase2(const uint8_t *params, size_t length) {
    int level = pending_level_;
    pending_level_ = 0;
    if (level == 0 || length != block) {
        reset();
        return fail(sec_err_crypto);
    }
    uint8_t e3[block], e4[block];
    bool ok = double_encrypt(level_keys_[level], pending_rb_, e3, e4) &&
              CRYPTO_memcmp(e4, params, block) == 0;
    uint8_t session_key[block];
    std::memcpy(session_key, pending_e1_, 8);
    std::memcpy(session_key + 8, e3 + 8, 8);
    reset();
    if (ok) {
        session_ = kox_aes_key_new(session_key);
        session_level_ = session_ ? level : 0;
    }
    OPENSSL_cleanse(session_key, sizeof session_key);
    OPENSSL_cleanse(e3, sizeof e3);
    return session_ ? SecAnswer{} : fail(sec_err_crypto);
}

bool SecureSession::protection_for(uint8_t security_byte, Protection &out) {
    int level = security_byte & 0x0F;
    switch (security_byte & 0xF0) {
    case 0xF0:
        out = {session_, false, true};
        break;
    case 0xB0:
        out = {session_, true, true};
        break;
    case 0x60:
        out = {nullptr, false, false};
        break;
    case 0x20:
        out = {nullptr, true, false};
        break;
    default:
        return false;
    }
    if (out.chained) {
        // Chained forms need the session of exactly this level.
        return out.key && level == session_level_;
    }
    if (level < 1 || level > 3) return false;
    out.key = level_keys_[level];
    return out.key != nullptr;
}

SecAnswer SecureSession::tunnel(const uint8_t *params, size_t length, const Runner &run) {
    Protection prot;
    if (length < 1 || !protection_for(params[0], prot)) return fail(sec_err_crypto);
    const uint8_t *data = params + 1;
    size_t size = length - 1;
    uint8_t zero[block] = {};
    uint8_t *iv = prot.chained ? chain_ : zero;

    Request request;
    if (!prot.mac_only) {
        if (size == 0 || size % block != 0) return fail(sec_err_crypto);
        std::vector<uint8_t> plain(size);
        if (kox_aes_cbc_decrypt(prot.key, data, uint32_t(size), plain.data(), iv) != KOX_AES_OK)
            return fail(sec_err_crypto);
        std::memcpy(iv, data + size - block, block);
        bool ok = parse_request(plain.data(), size, true, request);
        OPENSSL_cleanse(plain.data(), plain.size());
        if (!ok) return fail(sec_err_crypto);
    } else {
        if (size < 4 + mac_size) return fail(sec_err_crypto);
        size_t content = size - mac_size;
        (void)kox_aes_cbc_mac_padded(prot.key, data, uint32_t(content), iv);
        if (CRYPTO_memcmp(iv, data + content, mac_size) != 0 ||
            !parse_request(data, content, false, request))
            return fail(sec_err_crypto);
    }
    if (!prot.chained) std::memset(zero, 0, sizeof zero);

    if ((request.code >> 8) == (sec_tunnel >> 8)) return fail(sec_err_tunnel);
    SecAnswer inner = run(request.code, request.params);

    std::vector<uint8_t> out;
    out.push_back(inner.status);
    out.push_back(uint8_t(inner.payload.size() >> 8));
    out.push_back(uint8_t(inner.payload.size()));
    out.insert(out.end(), inner.payload.begin(), inner.payload.end());
    if (!prot.mac_only) {
        size_t zeros = block - out.size() % block;
        if (zeros < min_zero_run) zeros += block;
        out.resize(out.size() + zeros, 0);
        if (kox_aes_cbc_encrypt(prot.key, out.data(), uint32_t(out.size()), out.data(), iv) !=
            KOX_AES_OK)
            return fail(sec_err_crypto);
        std::memcpy(iv, out.data() + out.size() - block, block);
    } else {
        (void)kox_aes_cbc_mac_padded(prot.key, out.data(), uint32_t(out.size()), iv);
        out.insert(out.end(), iv, iv + mac_size);
    }
    return SecAnswer{0, std::move(out)};
}

SecAnswer SecureSession::handle(uint16_t code, const uint8_t *params, size_t length,
                                const Runner &run) {
    switch (code) {
    case sec_auth_phase1:
        return auth_phase1(params, length);
    case sec_auth_phase2:
        return auth_phase2(params, length);
    case sec_tunnel:
        return tunnel(params, length, run);
    default:
        return fail(sec_err_tunnel);
    }
}

} // namespace kox_sim
