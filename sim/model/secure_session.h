// The reader's side of the secure channel: keys per security level, the
// mutual authentication (Sec.AuthPhase1, Sec.AuthPhase2), the session key and
// Sec.Tunnel with its four protection forms and the chained initialisation
// vector. Independent of how commands reach the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct kox_aes_key;

namespace kox_sim {

// Reader status bytes of the Sec command group.
inline constexpr uint8_t sec_err_crypto = 0x01; // bad proof, MAC, padding; no session
inline constexpr uint8_t sec_err_tunnel = 0x02; // the command cannot be tunnelled

inline constexpr uint16_t sec_auth_phase1 = 0x0704;
inline constexpr uint16_t sec_auth_phase2 = 0x0705;
inline constexpr uint16_t sec_tunnel = 0x0706;

// A reader answer: status byte (0 = success) and payload.
struct SecAnswer {
    uint8_t status = 0;
    std::vector<uint8_t> payload;
};

class SecureSession {
  public:
    // Runs a tunnelled command and answers it.
    using Runner = std::function<SecAnswer(uint16_t code, const std::vector<uint8_t> &params)>;

    SecureSession() = default;
    ~SecureSession();
    SecureSession(const SecureSession &) = delete;
    SecureSession &operator=(const SecureSession &) = delete;

    // Installs the 16-byte key of security level 1..3; false for another level.
    bool set_key(int level, const uint8_t *key);
    // Forgets the session (as a reader does at power-up).
    void reset();
    bool authenticated() const { return session_ != nullptr; }
    int session_level() const { return session_level_; }

    // The Sec commands; `params` are the command's parameters.
    SecAnswer auth_phase1(const uint8_t *params, size_t length);
    SecAnswer auth_phase2(const uint8_t *params, size_t length);
    SecAnswer tunnel(const uint8_t *params, size_t length, const Runner &run);
    // Dispatches one of the three Sec codes; other codes are not handled.
    SecAnswer handle(uint16_t code, const uint8_t *params, size_t length, const Runner &run);

  private:
    struct Protection;
    bool protection_for(uint8_t security_byte, Protection &out);

    kox_aes_key *level_keys_[4] = {};
    kox_aes_key *session_ = nullptr;
    int session_level_ = 0;
    uint8_t chain_[16] = {};
    // Between the two authentication phases.
    int pending_level_ = 0;
    uint8_t pending_e1_[16] = {};
    uint8_t pending_rb_[16] = {};
};

} // namespace kox_sim
