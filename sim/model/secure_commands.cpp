// Sec.AuthPhase1, Sec.AuthPhase2 and Sec.Tunnel on the reader model.
#include "model/secure_commands.h"

namespace kox::sim {

std::shared_ptr<SecureSession> install_secure_commands(Reader &reader, const SecureKeys &keys) {
    auto session = std::make_shared<SecureSession>();
    for (int level = 1; level <= 3; ++level)
        if (keys[level]) session->set_key(level, keys[level]->data());

    reader.handlers().add(
        cmd::SecAuthPhase1, "Sec.AuthPhase1",
        [session](Reader &, const Command &c) { return session->auth_phase1(c.params); });
    reader.handlers().add(
        cmd::SecAuthPhase2, "Sec.AuthPhase2",
        [session](Reader &, const Command &c) { return session->auth_phase2(c.params); });
    reader.handlers().add(cmd::SecTunnel, "Sec.Tunnel", [session](Reader &r, const Command &c) {
        // The tunnelled command runs as a normal command of its own.
        auto run = [&r, &c](uint16_t code, std::span<const uint8_t> params) {
            return r.execute(Command{code, Mode::Normal, params, c.now});
        };
        return session->tunnel(c.params, run);
    });
    std::weak_ptr<SecureSession> weak = session;
    reader.on_reset([weak] {
        if (auto s = weak.lock()) s->reset();
    });
    return session;
}

} // namespace kox::sim
