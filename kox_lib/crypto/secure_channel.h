// Secure channel layer and the protocol steps it shares with the exported
// functions of kox_secure.h.
#pragma once

#include "crypto/aes.h"
#include "kox_secure.h"

#include <cstdint>

namespace kox {

// Command timeout of both authentication commands.
inline constexpr uint32_t sec_auth_timeout = 100;

inline constexpr uint32_t sec_key_size = 16;

struct secure_channel {
    kox_protocol proto;
    int32_t security_level;
    uint8_t channel_key[sec_key_size]; // authentication key, or with NO_AUTH the message key
    uint32_t flags;
    uint8_t chain_value[KOX_AES_BLOCK]; // IV of the next message; zero at every opening
    kox_aes_key *cipher;                // session key (or channel_key with NO_AUTH)
    uint32_t tunnelled_code;            // code of the last command sent
};

// First parameter byte of Sec.Tunnel: kind of protection and level.
uint8_t security_byte(uint32_t flags, int security_level);

// The protocol steps on a prepared key object; arguments are checked by the
// callers except where a step itself says otherwise. `chain_value` may be
// null only with KOX_SECURE_NO_AUTH.
kox_errcode mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                int *answer_byte, uint8_t *session_key);
kox_errcode secured_send(kox_protocol *p, int security_level, uint32_t flags, kox_aes_key *cipher,
                         uint8_t *chain_value, uint16_t cmd_code, const uint8_t *params,
                         uint32_t params_len, uint32_t timeout, uint32_t mode);
kox_errcode secured_recv(kox_protocol *p, uint32_t flags, kox_aes_key *cipher, uint8_t *chain_value,
                         uint16_t cmd_code, kox_frame *answer, uint32_t timeout);

} // namespace kox
