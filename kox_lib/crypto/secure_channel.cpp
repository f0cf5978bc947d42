// Secure channel: mutual authentication with the reader, then every command
// inside Sec.Tunnel, encrypted or MACed, with the initialisation vector
// chained through all messages in both directions.
#include "crypto/secure_channel.h"

#include "core/alloc.h"
#include "core/protocol.h"
#include "kox_host.h"
#include "protocol/command_codes.h"
#include "protocol/command_frame.h"

#include <openssl/crypto.h>

#include <cstring>

namespace kox {
namespace {

constexpr uint32_t mac_size = 8;       // MAC bytes on the wire
constexpr uint32_t min_zero_run = 8;   // zero bytes closing an encrypted message
constexpr uint32_t protected_at = 8;   // after mode, code, timeout and security byte
constexpr uint32_t answer_header = 3;  // status byte and payload length
constexpr uint32_t phase1_answer = 33; // proof, challenge, one byte

// Wipes a local buffer when it goes out of scope, whatever the exit.
template <size_t N>
struct wiped {
    uint8_t bytes[N] = {};
    ~wiped() { OPENSSL_cleanse(bytes, N); }
    uint8_t *data() { return bytes; }
};
using block = wiped<KOX_AES_BLOCK>;

// Owns a key object for one call.
struct scoped_key {
    kox_aes_key *key;
    explicit scoped_key(const uint8_t *bytes) : key(kox_aes_key_new(bytes)) {}
    ~scoped_key() { kox_aes_key_free(key); }
};

bool uses_chain(uint32_t flags) {
    return (flags & KOX_SECURE_NO_AUTH) == 0;
}
bool encrypted(uint32_t flags) {
    return (flags & KOX_SECURE_MAC_ONLY) == 0;
}

// The initialisation vector a message starts from: the chain, or zero.
void starting_value(uint32_t flags, const uint8_t *chain_value, uint8_t *start) {
    if (uses_chain(flags))
        std::memcpy(start, chain_value, KOX_AES_BLOCK);
    else
        std::memset(start, 0, KOX_AES_BLOCK);
}

// A receive whose frame could not hold the answer is a memory failure,
// whatever the layer below answered.
kox_errcode receive(kox_protocol *p, uint32_t timeout) {
    kox_errcode rc = kox_recv_any_frame(p, timeout);
    if (rc == KOX_OK && kox_frame_write_err(&p->recv_frm)) return KOX_ERR_OUT_OF_MEMORY;
    return rc;
}

kox_errcode exchange(kox_protocol *p, uint32_t timeout) {
    kox_errcode rc = kox_send_frame(p);
    return rc != KOX_OK ? rc : receive(p, timeout);
}

// AES_K(AES_K(in)) with the inner result kept.
bool double_encrypt(kox_aes_key *key, const uint8_t *in, uint8_t *once, uint8_t *twice) {
    return kox_aes_ecb_encrypt_block(key, in, once) == KOX_AES_OK &&
           kox_aes_ecb_encrypt_block(key, once, twice) == KOX_AES_OK;
}

// Encrypted form: zero run, then CBC over everything after the tunnel header.
kox_errcode seal_encrypted(kox_frame *f, kox_aes_key *cipher, const uint8_t *start,
                           uint8_t *chain_value) {
    uint32_t plain = f->len - protected_at;
    uint32_t zeros = KOX_AES_BLOCK - plain % KOX_AES_BLOCK;
    if (zeros < min_zero_run) zeros += KOX_AES_BLOCK;
    kox_frame_write_fill(f, 0, zeros);
    if (kox_frame_write_err(f)) return KOX_ERR_OUT_OF_MEMORY;
    uint8_t *part = f->data + protected_at;
    uint32_t length = plain + zeros;
    if (kox_aes_cbc_encrypt(cipher, part, length, part, start) != KOX_AES_OK)
        return KOX_ERR_INTERNAL;
    if (chain_value) std::memcpy(chain_value, part + length - KOX_AES_BLOCK, KOX_AES_BLOCK);
    return KOX_OK;
}

// MAC form: the first half of the padded CBC-MAC appended in clear.
kox_errcode seal_mac(kox_frame *f, kox_aes_key *cipher, const uint8_t *start,
                     uint8_t *chain_value) {
    block mac;
    std::memcpy(mac.data(), start, KOX_AES_BLOCK);
    if (kox_aes_cbc_mac_padded(cipher, f->data + protected_at, f->len - protected_at, mac.data()) !=
        KOX_AES_OK)
        return KOX_ERR_INTERNAL;
    kox_frame_write(f, mac.data(), mac_size);
    if (kox_frame_write_err(f)) return KOX_ERR_OUT_OF_MEMORY;
    if (chain_value) std::memcpy(chain_value, mac.data(), KOX_AES_BLOCK);
    return KOX_OK;
}

// Decrypts the received bytes into `out` (r bytes, may be the received
// buffer itself); the chain takes the last cipher block.
kox_errcode open_encrypted(const kox_frame *r, uint8_t *out, kox_aes_key *cipher,
                           const uint8_t *start, uint8_t *chain_value) {
    block last;
    std::memcpy(last.data(), r->data + r->len - KOX_AES_BLOCK, KOX_AES_BLOCK);
    if (kox_aes_cbc_decrypt(cipher, r->data, r->len, out, start) != KOX_AES_OK)
        return KOX_ERR_CRYPTO_FORMAT;
    if (chain_value) std::memcpy(chain_value, last.data(), KOX_AES_BLOCK);
    return KOX_OK;
}

// Verifies the trailing MAC; the chain takes the whole new MAC even when the
// comparison fails, as the reader's does.
kox_errcode open_mac(const kox_frame *r, kox_aes_key *cipher, const uint8_t *start,
                     uint8_t *chain_value) {
    block mac;
    std::memcpy(mac.data(), start, KOX_AES_BLOCK);
    uint32_t content = r->len - mac_size;
    kox_aes_result result = kox_aes_cbc_mac_padded(cipher, r->data, content, mac.data());
    if (chain_value) std::memcpy(chain_value, mac.data(), KOX_AES_BLOCK);
    if (result != KOX_AES_OK || CRYPTO_memcmp(mac.data(), r->data + content, mac_size) != 0)
        return KOX_ERR_CRYPTO_FORMAT;
    return KOX_OK;
}

// Checks status, length and trailer of an answer's content; on success
// `status` and the payload length `m` are set.
bool parse_content(const uint8_t *c, uint32_t length, bool zero_run, uint8_t *status, uint32_t *m) {
    if (length < answer_header) return false;
    uint32_t payload = (uint32_t(c[1]) << 8) | c[2];
    if (payload > length - answer_header) return false;
    uint32_t rest = length - answer_header - payload;
    if (!zero_run) {
        if (rest != 0) return false;
    } else {
        if (rest < min_zero_run) return false;
        uint8_t any = 0;
        for (uint32_t i = length - rest; i < length; ++i) any |= c[i];
        if (any != 0) return false;
    }
    *status = c[0];
    *m = payload;
    return true;
}

// Encrypted answer: decrypted straight into `answer`, then the payload is
// moved to its front. Every failure leaves `answer` wiped and empty.
kox_errcode recv_encrypted(kox_protocol *p, uint32_t flags, kox_aes_key *cipher,
                           const uint8_t *start, uint8_t *chain_value, kox_frame *answer,
                           uint8_t *status) {
    kox_frame *r = &p->recv_frm;
    uint32_t length = r->len;
    if (length < KOX_AES_BLOCK || length % KOX_AES_BLOCK != 0) return KOX_ERR_CRYPTO_FORMAT;
    uint8_t *out = answer == r ? r->data : kox_frame_write_buf(answer, length);
    if (!out) return KOX_ERR_OUT_OF_MEMORY;
    kox_errcode rc =
        open_encrypted(r, out, cipher, start, uses_chain(flags) ? chain_value : nullptr);
    uint32_t m = 0;
    if (rc == KOX_OK && !parse_content(out, length, true, status, &m)) rc = KOX_ERR_CRYPTO_FORMAT;
    if (rc != KOX_OK) {
        OPENSSL_cleanse(out, length);
        kox_frame_write_start(answer);
        return rc;
    }
    std::memmove(out, out + answer_header, m);
    OPENSSL_cleanse(out + m, length - m);
    answer->len = m;
    return KOX_OK;
}

kox_errcode recv_mac(kox_protocol *p, uint32_t flags, kox_aes_key *cipher, const uint8_t *start,
                     uint8_t *chain_value, kox_frame *answer, uint8_t *status) {
    kox_frame *r = &p->recv_frm;
    if (r->len < mac_size) return KOX_ERR_CRYPTO_FORMAT;
    kox_errcode rc = open_mac(r, cipher, start, uses_chain(flags) ? chain_value : nullptr);
    uint32_t m = 0;
    if (rc == KOX_OK && !parse_content(r->data, r->len - mac_size, false, status, &m))
        rc = KOX_ERR_CRYPTO_FORMAT;
    if (rc != KOX_OK) return rc;
    if (answer == r) {
        std::memmove(r->data, r->data + answer_header, m);
        r->len = m;
        return KOX_OK;
    }
    kox_frame_write(answer, r->data + answer_header, m);
    return KOX_OK;
}

} // namespace

uint8_t security_byte(uint32_t flags, int security_level) {
    // Indexed by the two flag bits: MAC_ONLY is bit 0, NO_AUTH bit 1.
    static constexpr uint8_t kinds[4] = {0xF0, 0xB0, 0x60, 0x20};
    return uint8_t(kinds[flags & 3u] | (uint32_t(security_level) & 0x0Fu));
}

kox_errcode mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                int *answer_byte, uint8_t *session_key) {
    block ra, e1, e2, e3, e4;
    if (!kox_get_random(ra.data(), KOX_AES_BLOCK)) return KOX_ERR_GEN_RANDOM_DATA;

    write_command_header(&p->send_frm, 0, codes::kSecAuthPhase1, sec_auth_timeout);
    kox_frame_write_int8(&p->send_frm, uint32_t(security_level));
    kox_frame_write(&p->send_frm, ra.data(), KOX_AES_BLOCK);
    kox_errcode rc = exchange(p, sec_auth_timeout);
    if (rc != KOX_OK) return rc;

    const kox_frame *answer = &p->recv_frm;
    *answer_byte = answer->len >= phase1_answer ? answer->data[phase1_answer - 1] : 0;
    if (answer->len != phase1_answer) return KOX_ERR_CRYPTO_FORMAT;
    block proof, challenge;
    std::memcpy(proof.data(), answer->data, KOX_AES_BLOCK);
    std::memcpy(challenge.data(), answer->data + KOX_AES_BLOCK, KOX_AES_BLOCK);

    {
        scoped_key k(key);
        if (!k.key) return KOX_ERR_OUT_OF_MEMORY;
        if (!double_encrypt(k.key, ra.data(), e1.data(), e2.data())) return KOX_ERR_CRYPTO_FORMAT;
        if (CRYPTO_memcmp(e2.data(), proof.data(), KOX_AES_BLOCK) != 0) return KOX_ERR_INVALID_KEY;
        if (!double_encrypt(k.key, challenge.data(), e3.data(), e4.data()))
            return KOX_ERR_CRYPTO_FORMAT;
    }

    write_command_header(&p->send_frm, 0, codes::kSecAuthPhase2, sec_auth_timeout);
    kox_frame_write(&p->send_frm, e4.data(), KOX_AES_BLOCK);
    rc = exchange(p, sec_auth_timeout);
    if (rc != KOX_OK) return rc;
    if (p->recv_frm.len != 0) return KOX_ERR_FRAMEFORMAT;

    std::memcpy(session_key, e1.data(), 8);
    std::memcpy(session_key + 8, e3.data() + 8, 8);
    return KOX_OK;
}

kox_errcode secured_send(kox_protocol *p, int security_level, uint32_t flags, kox_aes_key *cipher,
                         uint8_t *chain_value, uint16_t cmd_code, const uint8_t *params,
                         uint32_t params_len, uint32_t timeout, uint32_t mode) {
    block start;
    starting_value(flags, chain_value, start.data());
    uint8_t *chain = uses_chain(flags) ? chain_value : nullptr;

    kox_frame *f = &p->send_frm;
    write_command_header(f, mode, codes::kSecTunnel, timeout);
    kox_frame_write_int8(f, security_byte(flags, security_level));
    kox_frame_write_int16(f, cmd_code);
    kox_frame_write_int16(f, params_len);
    kox_frame_write(f, params, params_len);
    kox_errcode rc = kox_frame_write_err(f) ? KOX_ERR_OUT_OF_MEMORY
                     : encrypted(flags)     ? seal_encrypted(f, cipher, start.data(), chain)
                                            : seal_mac(f, cipher, start.data(), chain);
    if (rc != KOX_OK) {
        // Nothing protected halfway is left behind or sent.
        if (!kox_frame_write_err(f)) OPENSSL_cleanse(f->data, f->len);
        kox_frame_write_start(f);
        return rc;
    }
    rc = kox_send_frame(p);
    // A request that failed to leave never reached the reader, whose chain
    // has not moved: neither does ours, or every later exchange would fail.
    if (rc != KOX_OK && chain) std::memcpy(chain, start.data(), KOX_AES_BLOCK);
    return rc;
}

kox_errcode secured_recv(kox_protocol *p, uint32_t flags, kox_aes_key *cipher, uint8_t *chain_value,
                         uint16_t cmd_code, kox_frame *answer, uint32_t timeout) {
    block start;
    starting_value(flags, chain_value, start.data());

    kox_errcode rc = receive(p, timeout);
    // The answer frame holds nothing but a verified payload: it starts empty
    // and is emptied again on every failure below.
    if (answer != &p->recv_frm) kox_frame_write_start(answer);
    if (rc != KOX_OK) return rc;
    uint8_t status = 0;
    rc = encrypted(flags)
             ? recv_encrypted(p, flags, cipher, start.data(), chain_value, answer, &status)
             : recv_mac(p, flags, cipher, start.data(), chain_value, answer, &status);
    // A payload that could not be stored is a memory failure even under an
    // error status, which promises its payload in `answer`.
    if (rc == KOX_OK && kox_frame_write_err(answer)) rc = KOX_ERR_OUT_OF_MEMORY;
    if (rc != KOX_OK) {
        kox_frame_write_start(answer);
        return rc;
    }
    return status != 0 ? KOX_ERR_STATUS(cmd_code, status) : KOX_OK;
}

namespace {

kox_errcode channel_open(kox_protocol *p) {
    auto *ch = layer_of<secure_channel>(p);
    // Layers that this opening opened are closed again when it fails; a
    // chain that was open before (the channel set into an opened stack)
    // stays as it was.
    bool below_was_open = p->base && p->base->opened;
    kox_errcode rc = open_chain(p->base);
    if (rc != KOX_OK) return rc;

    kox_aes_key_free(ch->cipher);
    ch->cipher = nullptr;
    OPENSSL_cleanse(ch->chain_value, sizeof ch->chain_value);
    if (!uses_chain(ch->flags)) {
        ch->cipher = kox_aes_key_new(ch->channel_key);
    } else {
        block session_key;
        int answer_byte = 0;
        rc = p->base ? mutual_authenticate(p->base, ch->security_level, ch->channel_key,
                                           &answer_byte, session_key.data())
                     : KOX_ERR_INVALID_API_CALL;
        if (rc == KOX_OK) ch->cipher = kox_aes_key_new(session_key.data());
    }
    if (rc == KOX_OK && !ch->cipher) rc = KOX_ERR_OUT_OF_MEMORY;
    if (rc != KOX_OK && !below_was_open) (void)close_chain(p->base);
    return rc;
}

kox_errcode channel_send(kox_protocol *p) {
    auto *ch = layer_of<secure_channel>(p);
    kox_frame_reader r;
    kox_frame_reader_start(&r, &p->send_frm);
    CommandHeader cmd = read_command_header(&r);
    // A frame without the whole command header is refused as the reader
    // protocol layer refuses it, rather than tunnelling command 0.
    if (kox_frame_read_err(&r)) return KOX_ERR_CALLED_INVALID_FRAME;
    uint32_t n = kox_frame_rest(&r);
    if (n > codes::kMaxTunnelledLen) return KOX_ERR_CALLED_INVALID_FRAME;
    if (!ch->cipher || !p->base) return KOX_ERR_CLOSED;
    ch->tunnelled_code = cmd.code;
    return secured_send(p->base, ch->security_level, ch->flags, ch->cipher, ch->chain_value,
                        cmd.code, kox_frame_reader_next(&r, n), n, cmd.timeout, cmd.mode);
}

kox_errcode channel_recv(kox_protocol *p, uint32_t timeout) {
    auto *ch = layer_of<secure_channel>(p);
    if (!ch->cipher || !p->base) return KOX_ERR_CLOSED;
    return secured_recv(p->base, ch->flags, ch->cipher, ch->chain_value,
                        uint16_t(ch->tunnelled_code), &p->recv_frm, timeout);
}

kox_errcode channel_destroy(kox_protocol *p) {
    auto *ch = layer_of<secure_channel>(p);
    kox_aes_key_free(ch->cipher);
    kox_frame_deinit(&p->send_frm);
    kox_frame_deinit(&p->recv_frm);
    kox_mempool_free(&p->mempool);
    OPENSSL_cleanse(ch, sizeof *ch);
    mem_free(ch);
    return KOX_OK;
}

bool level_fits_byte(int security_level) {
    return security_level >= 0 && security_level <= 15;
}

} // namespace
} // namespace kox

KOX_API kox_protocol *kox_create_secure_channel(int security_level, const uint8_t *key,
                                                uint32_t flags) {
    if (!key || security_level < 1 || security_level > 3) return nullptr;
    auto *ch = kox::layer_new<kox::secure_channel>(KOX_PROTOCOL_SECURE_CHANNEL);
    if (!ch) return nullptr;
    ch->security_level = security_level;
    std::memcpy(ch->channel_key, key, sizeof ch->channel_key);
    ch->flags = flags;
    ch->proto.open = kox::channel_open;
    ch->proto.send_frame = kox::channel_send;
    ch->proto.recv_any_frame = kox::channel_recv;
    ch->proto.destroy = kox::channel_destroy;
    return &ch->proto;
}

KOX_API kox_errcode kox_mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                            int *answer_byte, uint8_t *session_key) {
    if (!p || !key || !answer_byte || !session_key) return KOX_ERR_INVALID_API_CALL;
    if (security_level < 0 || security_level > 3) return KOX_ERR_SEC_LEVEL_NOT_SUPPORTED;
    return kox::mutual_authenticate(p, security_level, key, answer_byte, session_key);
}

KOX_API kox_errcode kox_secured_send_frm(kox_protocol *p, int security_level, uint32_t flags,
                                         const uint8_t *key, uint8_t *chain_value,
                                         uint16_t cmd_code, const uint8_t *params,
                                         uint32_t params_len, uint32_t timeout, uint32_t mode) {
    if (!p || !key || (!params && params_len) || params_len > kox::codes::kMaxTunnelledLen ||
        mode > kox::codes::kMaxModeByte || (kox::uses_chain(flags) && !chain_value))
        return KOX_ERR_INVALID_API_CALL;
    if (!kox::level_fits_byte(security_level)) return KOX_ERR_SEC_LEVEL_NOT_SUPPORTED;
    kox::scoped_key k(key);
    if (!k.key) return KOX_ERR_OUT_OF_MEMORY;
    return kox::secured_send(p, security_level, flags, k.key, chain_value, cmd_code, params,
                             params_len, timeout, mode);
}

KOX_API kox_errcode kox_secured_recv_frm(kox_protocol *p, uint32_t flags, const uint8_t *key,
                                         uint8_t *chain_value, uint16_t cmd_code, kox_frame *answer,
                                         uint32_t timeout) {
    if (!p || !key || !answer || (kox::uses_chain(flags) && !chain_value))
        return KOX_ERR_INVALID_API_CALL;
    kox::scoped_key k(key);
    if (!k.key) return KOX_ERR_OUT_OF_MEMORY;
    return kox::secured_recv(p, flags, k.key, chain_value, cmd_code, answer, timeout);
}
