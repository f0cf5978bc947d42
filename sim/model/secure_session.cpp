/*
 * Runs the reader's end of the secure channel, from authentication to protected commands. Phase 1
 * answers the host's challenge and stores its own; phase 2 uses that up, checks the host's proof
 * and derives a session key. tunnel() then unwraps a request, runs it through the caller's Runner
 * and wraps the answer, either with the session key and the running IV in chain_ or with a level's
 * fixed key and a zero IV. Starting a new authentication drops the session and zeroes the chain,
 * so both sides begin again from the same point.
 */
#include "model/secure_session.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

namespace kox::sim {
namespace {

constexpr size_t kMacSize = 8;
constexpr size_t kMinZeroRun = 8;

Response crypto_error() {
    return Response::error(st::SecErrCrypto);
}

// The two results have different uses: `twice` is the proof that crosses the wire, while `once`
// stays here and supplies half of the session key.
bool double_encrypt(AesKey &key, const uint8_t *in, uint8_t *once, uint8_t *twice) {
    return key.encrypt_block(in, once) && key.encrypt_block(once, twice);
}

struct Request {
    uint16_t code = 0;
    std::vector<uint8_t> params;
};

// Code, length and parameters, followed by nothing (MAC form) or by a run of
// at least eight zero bytes to the end (encrypted form).
bool parse_request(const uint8_t *c, size_t length, bool zero_run, Request &out) {
    if (length < 4) return false;
    size_t n = (size_t(c[2]) << 8) | c[3];
    // Compared with length - 4, which can't wrap after the check above. A declared length beyond
    // the data is refused before anything is read.
    if (n > length - 4) return false;
    size_t rest = length - 4 - n;
    if (zero_run) {
        // In a 16-byte plaintext, 4 parameter bytes leave 8 zeros and pass; 5 leave only 7 and are
        // refused, so the sender must add another block.
        if (rest < kMinZeroRun) return false;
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

// Replacing a key leaves a running session alone, since that has a key object of its own.
bool SecureSession::set_key(int level, const uint8_t *key) {
    if (level < 1 || level > 3 || !key) return false;
    auto made = AesKey::make(key);
    if (!made) return false;
    level_keys_[level] = std::move(made);
    return true;
}

// The level keys stay, so the host can authenticate again without new setup. The chain must be
// zeroed with the session, because the next session's first message starts from a zero IV.
void SecureSession::reset() {
    session_.reset();
    session_level_ = 0;
    pending_level_ = 0;
    OPENSSL_cleanse(chain_, sizeof chain_);
    OPENSSL_cleanse(pending_e1_, sizeof pending_e1_);
    OPENSSL_cleanse(pending_rb_, sizeof pending_rb_);
}

Response SecureSession::auth_phase1(std::span<const uint8_t> params) {
    reset(); // a new authentication ends the old session
    // One level byte, then the host's 16-byte challenge.
    if (params.size() != 1 + AesBlock) return crypto_error();
    int level = params[0];
    if (level < 1 || level > 3 || !level_keys_[level]) return crypto_error();

    uint8_t proof[AesBlock];
    if (!double_encrypt(*level_keys_[level], params.data() + 1, pending_e1_, proof) ||
        RAND_bytes(pending_rb_, AesBlock) != 1)
        return crypto_error();
    // Set only once the proof and the random challenge both exist, so phase 2 can't continue from
    // a failed phase 1.
    pending_level_ = level;

    std::vector<uint8_t> out(proof, proof + AesBlock);
    out.insert(out.end(), pending_rb_, pending_rb_ + AesBlock);
    // The closing byte tells the host the level it authenticated at.
    out.push_back(uint8_t(level));
    return Response::ok(std::move(out));
}

Response SecureSession::auth_phase2(std::span<const uint8_t> params) {
    int level = pending_level_;
    // Cleared before any check: each challenge allows one attempt, and a wrong proof means
    // starting again at phase 1.
    pending_level_ = 0;
    if (level == 0 || params.size() != AesBlock) {
        reset();
        return crypto_error();
    }
    uint8_t e3[AesBlock], e4[AesBlock], session_key[AesBlock];
    // The comparison takes the same time wherever the bytes differ. The proof expected is the
    // reader's challenge encrypted twice under the level key.
    bool ok = double_encrypt(*level_keys_[level], pending_rb_, e3, e4) &&
              CRYPTO_memcmp(e4, params.data(), AesBlock) == 0;
    // Bytes 0..7 come from the host's challenge encrypted once, bytes 8..15 from the same
    // positions of the reader's challenge encrypted once. This has to happen before reset(), which
    // wipes pending_e1_.
    std::memcpy(session_key, pending_e1_, 8);
    std::memcpy(session_key + 8, e3 + 8, 8);
    reset();
    if (ok) session_ = AesKey::make(session_key);
    if (session_) session_level_ = level;
    OPENSSL_cleanse(session_key, sizeof session_key);
    OPENSSL_cleanse(e3, sizeof e3);
    return session_ ? Response::ok() : crypto_error();
}

// The high four bits choose the form, the low four the level. 0xF2 is encrypted with the level 2
// session, 0xB2 the same session with a MAC only; 0x63 is encrypted with the fixed key of level 3,
// 0x23 its MAC form.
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
    // Chained forms need the session of exactly this level; the fixed-key
    // forms use the level's key directly.
    if (out.chained) return out.key && level == session_level_;
    if (level < 1 || level > 3) return false;
    out.key = level_keys_[level];
    return out.key != nullptr;
}

Response SecureSession::tunnel(std::span<const uint8_t> params, const Runner &run) {
    Protection prot;
    if (params.empty() || !protection_for(params[0], prot)) return crypto_error();
    const uint8_t *data = params.data() + 1;
    size_t size = params.size() - 1;
    // Chained: the IV runs on from message to message. Fixed key: every
    // message starts from zero.
    uint8_t iv[AesBlock] = {};
    if (prot.chained) std::memcpy(iv, chain_, AesBlock);

    Request request;
    bool valid = false;
    if (!prot.mac_only) {
        if (size == 0 || size % AesBlock != 0) return crypto_error();
        std::vector<uint8_t> plain(size);
        if (!prot.key->cbc_decrypt(data, size, plain.data(), iv)) return crypto_error();
        // The last ciphertext block is the next IV, as usual in CBC.
        std::memcpy(iv, data + size - AesBlock, AesBlock);
        valid = parse_request(plain.data(), size, true, request);
        OPENSSL_cleanse(plain.data(), plain.size());
    } else {
        // The shortest MAC request is 12 bytes: code, length, no parameters and the 8 MAC bytes.
        if (size < 4 + kMacSize) return crypto_error();
        size_t content = size - kMacSize;
        // Only 8 bytes of the MAC travel, but all 16 stay in `iv` and carry the chain on. The
        // request is parsed only after the MAC matches.
        valid = prot.key->cbc_mac_padded(data, content, iv) &&
                CRYPTO_memcmp(iv, data + content, kMacSize) == 0 &&
                parse_request(data, content, false, request);
    }
    // The chain moves on with every request received, as the host's does
    // with every request sent.
    if (prot.chained) std::memcpy(chain_, iv, AesBlock);
    // With a fixed key the answer starts from zero again, not from the end of the request.
    if (!prot.chained) std::memset(iv, 0, sizeof iv);
    if (!valid) return crypto_error();

    // Codes that share the high byte of Sec.Tunnel are refused, so a tunnel can't be nested or
    // authentication restarted from inside. This error goes out unprotected.
    if ((request.code >> 8) == (code_named("Sec.Tunnel") >> 8))
        return Response::error(st::SecErrTunnel);
    // The command may reset this session; prot.key holds its own reference, so the answer can
    // still be protected.
    Response inner = run(request.code, request.params);
    // A Sys.Reset inside the tunnel ends the session after this answer.
    bool still_in_session = prot.chained && session_ == prot.key;

    std::vector<uint8_t> out{inner.status};
    put16(out, uint16_t(inner.payload.size()));
    out.insert(out.end(), inner.payload.begin(), inner.payload.end());
    if (!prot.mac_only) {
        // At least 8 zeros must follow. 3 bytes get 13 and make 16; 10 bytes would get 6, so they
        // get 22 and make 32; 16 bytes get 16.
        size_t zeros = AesBlock - out.size() % AesBlock;
        if (zeros < kMinZeroRun) zeros += AesBlock;
        out.resize(out.size() + zeros, 0);
        if (!prot.key->cbc_encrypt(out.data(), out.size(), out.data(), iv)) return crypto_error();
        std::memcpy(iv, out.data() + out.size() - AesBlock, AesBlock);
    } else {
        if (!prot.key->cbc_mac_padded(out.data(), out.size(), iv)) return crypto_error();
        out.insert(out.end(), iv, iv + kMacSize);
    }
    // After a reset the chain must stay zeroed for the next session, so it is not written back.
    if (still_in_session) std::memcpy(chain_, iv, AesBlock);
    OPENSSL_cleanse(iv, sizeof iv);
    Response answer = Response::ok(std::move(out));
    // The tunnel takes as long as the command it carried.
    answer.duration = inner.duration;
    return answer;
}

// The case labels need code_named() to be a constant expression.
Response SecureSession::handle(uint16_t code, std::span<const uint8_t> params, const Runner &run) {
    switch (code) {
    case code_named("Sec.AuthPhase1"):
        return auth_phase1(params);
    case code_named("Sec.AuthPhase2"):
        return auth_phase2(params);
    case code_named("Sec.Tunnel"):
        return tunnel(params, run);
    default:
        return Response::error(st::SecErrTunnel);
    }
}

} // namespace kox::sim
