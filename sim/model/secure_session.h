// The reader's side of the secure channel: a key per security level, the
// mutual authentication (Sec.AuthPhase1, Sec.AuthPhase2), the session key,
// and Sec.Tunnel in its four protection forms with the initialisation
// vector chained through every request and answer. Independent of how the
// commands reach the reader; secure_commands.h puts it into a Reader.
#pragma once

#include "model/handlers.h"
#include "model/secure_cipher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kox::sim {

namespace st {
// Wrong host proof, bad MAC or padding, no session for a chained tunnel,
// no key for the level.
inline constexpr uint8_t SecErrCrypto = 0x01;
// A Sec command inside the tunnel.
inline constexpr uint8_t SecErrTunnel = 0x02;
} // namespace st

class SecureSession {
  public:
    // Runs a tunnelled command and answers it.
    using Runner = std::function<Response(uint16_t code, std::span<const uint8_t> params)>;

    // Installs the 16-byte key of security level 1..3; false for another level.
    bool set_key(int level, const uint8_t *key);
    // Forgets the session (power-up, Sys.Reset).
    void reset();
    bool authenticated() const { return session_ != nullptr; }
    int session_level() const { return session_level_; }

    Response auth_phase1(std::span<const uint8_t> params);
    Response auth_phase2(std::span<const uint8_t> params);
    Response tunnel(std::span<const uint8_t> params, const Runner &run);
    // One of the three Sec commands by code; any other code is Sec.ErrTunnel.
    Response handle(uint16_t code, std::span<const uint8_t> params, const Runner &run);

  private:
    struct Protection {
        std::shared_ptr<AesKey> key;
        bool mac_only = false;
        bool chained = false;
    };
    bool protection_for(uint8_t security_byte, Protection &out);

    std::shared_ptr<AesKey> level_keys_[4];
    std::shared_ptr<AesKey> session_;
    int session_level_ = 0;
    uint8_t chain_[AesBlock] = {};
    // Between the two authentication phases.
    int pending_level_ = 0;
    uint8_t pending_e1_[AesBlock] = {};
    uint8_t pending_rb_[AesBlock] = {};
};

} // namespace kox::sim
