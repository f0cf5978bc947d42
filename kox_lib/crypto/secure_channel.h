// Secure channel layer and the protocol steps it shares with the exported
// functions of kox_secure.h.
#pragma once

#include "crypto/aes.h"
#include "kox_secure.h"
#include "protocol/command_frame.h"

#include <cstdint>
#include <span>

namespace kox::crypto {

// Command timeout of both authentication commands.
inline constexpr uint32_t kAuthTimeout = 100;

inline constexpr uint32_t kKeySize = 16;

// The layer record (layer_new<SecureChannel>); it holds secrets, so its
// destroy slot is destroy_wiped_layer<SecureChannel>.
struct SecureChannel {
    kox_protocol proto;
    int32_t security_level;
    uint8_t channel_key[kKeySize]; // authentication key, or with NO_AUTH the message key
    uint32_t flags;
    uint8_t chain_value[kAesBlock]; // IV of the next message; zero at every opening
    OwnedKey cipher;                // session key (or channel_key with NO_AUTH)
    uint32_t tunnelled_code;        // code of the last command sent
};

// How the messages of an exchange are protected, and the chain they
// continue: what secured_send and secured_recv share. Nothing is owned.
struct Tunnel {
    int security_level;
    uint32_t flags; // KOX_SECURE_MAC_ONLY, KOX_SECURE_NO_AUTH
    AesKey *cipher;
    uint8_t *chain_value; // IV of the next message, advanced; null only with KOX_SECURE_NO_AUTH
};

// First parameter byte of Sec.Tunnel: kind of protection and level.
uint8_t security_byte(uint32_t flags, int security_level);

// The protocol steps on a prepared key object; arguments are checked by the
// callers except where a step itself says otherwise.
kox_errcode mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                int *answer_byte, uint8_t *session_key);
// Sends `command` (its mode, code and timeout) with `params` inside Sec.Tunnel.
kox_errcode secured_send(kox_protocol *p, const Tunnel &tunnel, const CommandHeader &command,
                         std::span<const uint8_t> params);
// Receives the answer to the tunnelled command `cmd_code` into `answer`.
kox_errcode secured_recv(kox_protocol *p, const Tunnel &tunnel, uint16_t cmd_code,
                         kox_frame *answer, uint32_t timeout);

} // namespace kox::crypto
