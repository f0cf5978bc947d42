// Secure channel: mutual authentication with the reader, then every command
// inside Sec.Tunnel, encrypted or MACed, with the initialisation vector
// chained through all messages in both directions.
#include "crypto/secure_channel.h"

#include "core/protocol.h"
#include "host/secret_bytes.h"
#include "kox_host.h"
#include "protocol/command_codes.h"
#include "protocol/command_frame.h"

#include <cstring>

namespace kox::crypto {
namespace {

constexpr uint32_t kMacSize = 8;       // MAC bytes on the wire
constexpr uint32_t kMinZeroRun = 8;    // zero bytes closing an encrypted message
constexpr uint32_t kProtectedAt = 8;   // after mode, code, timeout and security byte
constexpr uint32_t kAnswerHeader = 3;  // status byte and payload length
constexpr uint32_t kPhase1Answer = 33; // proof, challenge, one byte

// Wipes a local buffer when it goes out of scope, whatever the exit.
template <size_t N>
struct Wiped {
    uint8_t bytes[N] = {};
    ~Wiped() { host::wipe(bytes, N); }
    uint8_t *data() { return bytes; }
};
using Block = Wiped<kAesBlock>;

bool uses_chain(uint32_t flags) {
    return (flags & KOX_SECURE_NO_AUTH) == 0;
}
bool encrypted(uint32_t flags) {
    return (flags & KOX_SECURE_MAC_ONLY) == 0;
}

// Where the value the next message starts from goes: the chain, or nowhere.
uint8_t *next_chain(const Tunnel &tunnel) {
    return uses_chain(tunnel.flags) ? tunnel.chain_value : nullptr;
}

// The initialisation vector a message starts from: the chain, or zero.
void starting_value(const Tunnel &tunnel, uint8_t *start) {
    if (uses_chain(tunnel.flags))
        std::memcpy(start, tunnel.chain_value, kAesBlock);
    else
        std::memset(start, 0, kAesBlock);
}

// One message's protection: its key, the value it starts from, and where
// the value the next message starts from goes (null: nowhere).
struct Message {
    AesKey *cipher;
    const uint8_t *start;
    uint8_t *chain;
};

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
bool double_encrypt(AesKey *key, const uint8_t *in, uint8_t *once, uint8_t *twice) {
    return aes_ecb_encrypt_block(key, in, once) == AesResult::Ok &&
           aes_ecb_encrypt_block(key, once, twice) == AesResult::Ok;
}

// Encrypted form: zero run, then CBC over everything after the tunnel header.
kox_errcode seal_encrypted(kox_frame *f, const Message &m) {
    uint32_t plain = f->len - kProtectedAt;
    uint32_t zeros = kAesBlock - plain % kAesBlock;
    if (zeros < kMinZeroRun) zeros += kAesBlock;
    kox_frame_write_fill(f, 0, zeros);
    if (kox_frame_write_err(f)) return KOX_ERR_OUT_OF_MEMORY;
    uint8_t *part = f->data + kProtectedAt;
    uint32_t length = plain + zeros;
    if (aes_cbc_encrypt(m.cipher, part, length, part, m.start) != AesResult::Ok)
        return KOX_ERR_INTERNAL;
    if (m.chain) std::memcpy(m.chain, part + length - kAesBlock, kAesBlock);
    return KOX_OK;
}

// MAC form: the first half of the padded CBC-MAC appended in clear.
kox_errcode seal_mac(kox_frame *f, const Message &m) {
    Block mac;
    std::memcpy(mac.data(), m.start, kAesBlock);
    if (aes_cbc_mac_padded(m.cipher, f->data + kProtectedAt, f->len - kProtectedAt, mac.data()) !=
        AesResult::Ok)
        return KOX_ERR_INTERNAL;
    kox_frame_write(f, mac.data(), kMacSize);
    if (kox_frame_write_err(f)) return KOX_ERR_OUT_OF_MEMORY;
    if (m.chain) std::memcpy(m.chain, mac.data(), kAesBlock);
    return KOX_OK;
}

// Decrypts the received bytes into `out` (r bytes, may be the received
// buffer itself); the chain takes the last cipher block.
kox_errcode open_encrypted(const kox_frame *r, uint8_t *out, const Message &m) {
    Block last;
    std::memcpy(last.data(), r->data + r->len - kAesBlock, kAesBlock);
    if (aes_cbc_decrypt(m.cipher, r->data, r->len, out, m.start) != AesResult::Ok)
        return KOX_ERR_CRYPTO_FORMAT;
    if (m.chain) std::memcpy(m.chain, last.data(), kAesBlock);
    return KOX_OK;
}

// Verifies the trailing MAC; the chain takes the whole new MAC even when the
// comparison fails, as the reader's does.
kox_errcode open_mac(const kox_frame *r, const Message &m) {
    Block mac;
    std::memcpy(mac.data(), m.start, kAesBlock);
    uint32_t content = r->len - kMacSize;
    AesResult result = aes_cbc_mac_padded(m.cipher, r->data, content, mac.data());
    if (m.chain) std::memcpy(m.chain, mac.data(), kAesBlock);
    if (result != AesResult::Ok ||
        !host::equal_in_constant_time(mac.data(), r->data + content, kMacSize))
        return KOX_ERR_CRYPTO_FORMAT;
    return KOX_OK;
}

// Checks status, length and trailer of an answer's content; on success
// `status` and the payload length `m` are set.
bool parse_content(std::span<const uint8_t> c, bool zero_run, uint8_t *status, uint32_t *m) {
    if (c.size() < kAnswerHeader) return false;
    uint32_t payload = (uint32_t(c[1]) << 8) | c[2];
    if (payload > c.size() - kAnswerHeader) return false;
    std::span<const uint8_t> rest = c.subspan(kAnswerHeader + payload);
    if (!zero_run) {
        if (!rest.empty()) return false;
    } else {
        if (rest.size() < kMinZeroRun) return false;
        uint8_t any = 0;
        for (uint8_t b : rest) any |= b;
        if (any != 0) return false;
    }
    *status = c[0];
    *m = payload;
    return true;
}

// Encrypted answer: decrypted straight into `answer`, then the payload is
// moved to its front. Every failure leaves `answer` wiped and empty.
kox_errcode recv_encrypted(kox_frame *r, const Message &msg, kox_frame *answer, uint8_t *status) {
    uint32_t length = r->len;
    if (length < kAesBlock || length % kAesBlock != 0) return KOX_ERR_CRYPTO_FORMAT;
    uint8_t *out = answer == r ? r->data : kox_frame_write_buf(answer, length);
    if (!out) return KOX_ERR_OUT_OF_MEMORY;
    kox_errcode rc = open_encrypted(r, out, msg);
    uint32_t m = 0;
    if (rc == KOX_OK && !parse_content({out, length}, true, status, &m)) rc = KOX_ERR_CRYPTO_FORMAT;
    if (rc != KOX_OK) {
        host::wipe(out, length);
        kox_frame_write_start(answer);
        return rc;
    }
    std::memmove(out, out + kAnswerHeader, m);
    host::wipe(out + m, length - m);
    answer->len = m;
    return KOX_OK;
}

kox_errcode recv_mac(kox_frame *r, const Message &msg, kox_frame *answer, uint8_t *status) {
    if (r->len < kMacSize) return KOX_ERR_CRYPTO_FORMAT;
    kox_errcode rc = open_mac(r, msg);
    uint32_t m = 0;
    if (rc == KOX_OK && !parse_content({r->data, r->len - kMacSize}, false, status, &m))
        rc = KOX_ERR_CRYPTO_FORMAT;
    if (rc != KOX_OK) return rc;
    if (answer == r) {
        std::memmove(r->data, r->data + kAnswerHeader, m);
        r->len = m;
        return KOX_OK;
    }
    kox_frame_write(answer, r->data + kAnswerHeader, m);
    return KOX_OK;
}

} // namespace

uint8_t security_byte(uint32_t flags, int security_level) {
    // Indexed by the two flag bits: MAC_ONLY is bit 0, NO_AUTH bit 1.
    static constexpr uint8_t kKinds[4] = {0xF0, 0xB0, 0x60, 0x20};
    return uint8_t(kKinds[flags & 3u] | (uint32_t(security_level) & 0x0Fu));
}

kox_errcode mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                int *answer_byte, uint8_t *session_key) {
    Block ra, e1, e2, e3, e4;
    if (!kox_get_random(ra.data(), kAesBlock)) return KOX_ERR_GEN_RANDOM_DATA;

    write_command_header(&p->send_frm, 0, codes::kSecAuthPhase1, kAuthTimeout);
    kox_frame_write_int8(&p->send_frm, uint32_t(security_level));
    kox_frame_write(&p->send_frm, ra.data(), kAesBlock);
    kox_errcode rc = exchange(p, kAuthTimeout);
    if (rc != KOX_OK) return rc;

    const kox_frame *answer = &p->recv_frm;
    *answer_byte = answer->len >= kPhase1Answer ? answer->data[kPhase1Answer - 1] : 0;
    if (answer->len != kPhase1Answer) return KOX_ERR_CRYPTO_FORMAT;
    Block proof, challenge;
    std::memcpy(proof.data(), answer->data, kAesBlock);
    std::memcpy(challenge.data(), answer->data + kAesBlock, kAesBlock);

    {
        OwnedKey k(aes_key_new(key));
        if (!k) return KOX_ERR_OUT_OF_MEMORY;
        if (!double_encrypt(k.get(), ra.data(), e1.data(), e2.data())) return KOX_ERR_CRYPTO_FORMAT;
        if (!host::equal_in_constant_time(e2.data(), proof.data(), kAesBlock))
            return KOX_ERR_INVALID_KEY;
        if (!double_encrypt(k.get(), challenge.data(), e3.data(), e4.data()))
            return KOX_ERR_CRYPTO_FORMAT;
    }

    write_command_header(&p->send_frm, 0, codes::kSecAuthPhase2, kAuthTimeout);
    kox_frame_write(&p->send_frm, e4.data(), kAesBlock);
    rc = exchange(p, kAuthTimeout);
    if (rc != KOX_OK) return rc;
    if (p->recv_frm.len != 0) return KOX_ERR_FRAMEFORMAT;

    std::memcpy(session_key, e1.data(), 8);
    std::memcpy(session_key + 8, e3.data() + 8, 8);
    return KOX_OK;
}

kox_errcode secured_send(kox_protocol *p, const Tunnel &tunnel, const CommandHeader &command,
                         std::span<const uint8_t> params) {
    Block start;
    starting_value(tunnel, start.data());
    Message msg{tunnel.cipher, start.data(), next_chain(tunnel)};

    kox_frame *f = &p->send_frm;
    write_command_header(f, command.mode, codes::kSecTunnel, command.timeout);
    kox_frame_write_int8(f, security_byte(tunnel.flags, tunnel.security_level));
    kox_frame_write_int16(f, command.code);
    kox_frame_write_int16(f, uint32_t(params.size()));
    kox_frame_write(f, params.data(), uint32_t(params.size()));
    kox_errcode rc = kox_frame_write_err(f)    ? KOX_ERR_OUT_OF_MEMORY
                     : encrypted(tunnel.flags) ? seal_encrypted(f, msg)
                                               : seal_mac(f, msg);
    if (rc != KOX_OK) {
        // Nothing protected halfway is left behind or sent.
        if (!kox_frame_write_err(f)) host::wipe(f->data, f->len);
        kox_frame_write_start(f);
        return rc;
    }
    rc = kox_send_frame(p);
    // A request that failed to leave never reached the reader, whose chain
    // has not moved: neither does ours, or every later exchange would fail.
    if (rc != KOX_OK && msg.chain) std::memcpy(msg.chain, start.data(), kAesBlock);
    return rc;
}

kox_errcode secured_recv(kox_protocol *p, const Tunnel &tunnel, uint16_t cmd_code,
                         kox_frame *answer, uint32_t timeout) {
    Block start;
    starting_value(tunnel, start.data());
    Message msg{tunnel.cipher, start.data(), next_chain(tunnel)};

    kox_errcode rc = receive(p, timeout);
    // The answer frame holds nothing but a verified payload: it starts empty
    // and is emptied again on every failure below.
    if (answer != &p->recv_frm) kox_frame_write_start(answer);
    if (rc != KOX_OK) return rc;
    uint8_t status = 0;
    rc = encrypted(tunnel.flags) ? recv_encrypted(&p->recv_frm, msg, answer, &status)
                                 : recv_mac(&p->recv_frm, msg, answer, &status);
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

// The exchange state of the channel's own messages.
Tunnel tunnel_of(SecureChannel *ch) {
    return {ch->security_level, ch->flags, ch->cipher.get(), ch->chain_value};
}

kox_errcode channel_open(kox_protocol *p) {
    auto *ch = layer_of<SecureChannel>(p);
    // Layers that this opening opened are closed again when it fails; a
    // chain that was open before (the channel set into an opened stack)
    // stays as it was.
    bool below_was_open = p->base && p->base->opened;
    kox_errcode rc = open_chain(p->base);
    if (rc != KOX_OK) return rc;

    ch->cipher.reset();
    host::wipe(ch->chain_value, sizeof ch->chain_value);
    if (!uses_chain(ch->flags)) {
        ch->cipher.reset(aes_key_new(ch->channel_key));
    } else {
        Block session_key;
        int answer_byte = 0;
        rc = p->base ? mutual_authenticate(p->base, ch->security_level, ch->channel_key,
                                           &answer_byte, session_key.data())
                     : KOX_ERR_INVALID_API_CALL;
        if (rc == KOX_OK) ch->cipher.reset(aes_key_new(session_key.data()));
    }
    if (rc == KOX_OK && !ch->cipher) rc = KOX_ERR_OUT_OF_MEMORY;
    if (rc != KOX_OK && !below_was_open) (void)close_chain(p->base);
    return rc;
}

kox_errcode channel_send(kox_protocol *p) {
    auto *ch = layer_of<SecureChannel>(p);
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
    return secured_send(p->base, tunnel_of(ch), cmd, {kox_frame_reader_next(&r, n), n});
}

kox_errcode channel_recv(kox_protocol *p, uint32_t timeout) {
    auto *ch = layer_of<SecureChannel>(p);
    if (!ch->cipher || !p->base) return KOX_ERR_CLOSED;
    return secured_recv(p->base, tunnel_of(ch), uint16_t(ch->tunnelled_code), &p->recv_frm,
                        timeout);
}

bool level_fits_byte(int security_level) {
    return security_level >= 0 && security_level <= 15;
}

} // namespace
} // namespace kox::crypto

KOX_API kox_protocol *kox_create_secure_channel(int security_level, const uint8_t *key,
                                                uint32_t flags) {
    using namespace kox::crypto;
    if (!key || security_level < 1 || security_level > 3) return nullptr;
    auto *ch = kox::layer_new<SecureChannel>(KOX_PROTOCOL_SECURE_CHANNEL);
    if (!ch) return nullptr;
    ch->security_level = security_level;
    std::memcpy(ch->channel_key, key, sizeof ch->channel_key);
    ch->flags = flags;
    ch->proto.open = channel_open;
    ch->proto.send_frame = channel_send;
    ch->proto.recv_any_frame = channel_recv;
    ch->proto.destroy = kox::destroy_wiped_layer<SecureChannel>;
    return &ch->proto;
}

KOX_API kox_errcode kox_mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                            int *answer_byte, uint8_t *session_key) {
    if (!p || !key || !answer_byte || !session_key) return KOX_ERR_INVALID_API_CALL;
    if (security_level < 0 || security_level > 3) return KOX_ERR_SEC_LEVEL_NOT_SUPPORTED;
    return kox::crypto::mutual_authenticate(p, security_level, key, answer_byte, session_key);
}

KOX_API kox_errcode kox_secured_send_frm(kox_protocol *p, int security_level, uint32_t flags,
                                         const uint8_t *key, uint8_t *chain_value,
                                         uint16_t cmd_code, const uint8_t *params,
                                         uint32_t params_len, uint32_t timeout, uint32_t mode) {
    using namespace kox::crypto;
    if (!p || !key || (!params && params_len) || params_len > kox::codes::kMaxTunnelledLen ||
        mode > kox::codes::kMaxModeByte || (uses_chain(flags) && !chain_value))
        return KOX_ERR_INVALID_API_CALL;
    if (!level_fits_byte(security_level)) return KOX_ERR_SEC_LEVEL_NOT_SUPPORTED;
    OwnedKey k(aes_key_new(key));
    if (!k) return KOX_ERR_OUT_OF_MEMORY;
    return secured_send(p, {security_level, flags, k.get(), chain_value}, {mode, cmd_code, timeout},
                        {params, params_len});
}

KOX_API kox_errcode kox_secured_recv_frm(kox_protocol *p, uint32_t flags, const uint8_t *key,
                                         uint8_t *chain_value, uint16_t cmd_code, kox_frame *answer,
                                         uint32_t timeout) {
    using namespace kox::crypto;
    if (!p || !key || !answer || (uses_chain(flags) && !chain_value))
        return KOX_ERR_INVALID_API_CALL;
    OwnedKey k(aes_key_new(key));
    if (!k) return KOX_ERR_OUT_OF_MEMORY;
    // The receive does not use the level (it is not part of the answer).
    return secured_recv(p, {0, flags, k.get(), chain_value}, cmd_code, answer, timeout);
}
