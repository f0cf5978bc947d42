// Sec.AuthPhase1, Sec.AuthPhase2 and Sec.Tunnel on the reader model.
#include "model/secure_commands.h"

#include <cstdlib>

namespace kox::sim {

// The three handlers share one session through their captured pointers, which is what keeps it
// alive inside the reader. `keys` is indexed by level, so entry 0 is not read.
std::shared_ptr<SecureSession> install_secure_commands(Reader &reader, const SecureKeys &keys) {
    auto session = std::make_shared<SecureSession>();
    for (int level = 1; level <= 3; ++level)
        if (keys[level]) session->set_key(level, keys[level]->data());

    reader.handlers().add(row_named("Sec.AuthPhase1"), [session](Reader &, const Command &c) {
        return session->auth_phase1(c.params);
    });
    reader.handlers().add(row_named("Sec.AuthPhase2"), [session](Reader &, const Command &c) {
        return session->auth_phase2(c.params);
    });
    reader.handlers().add(row_named("Sec.Tunnel"), [session](Reader &r, const Command &c) {
        // The tunnelled command runs as a normal command of its own.
        auto run = [&r, &c](uint16_t code, std::span<const uint8_t> params) {
            // Handing on c.now gives the inner command the same time as the tunnel command that
            // carries it.
            return r.execute(Command{code, Mode::Normal, params, c.now});
        };
        return session->tunnel(c.params, run);
    });
    // The hook holds only a weak pointer, so it does not extend the session's life and does
    // nothing once the session is gone.
    std::weak_ptr<SecureSession> weak = session;
    reader.on_reset([weak] {
        if (auto s = weak.lock()) s->reset();
    });
    return session;
}

std::string secure_key_variable(int level) {
    return "KOX_SIM_SEC_KEY" + std::to_string(level);
}

bool secure_keys_from_environment(SecureKeys &keys, std::string &error) {
    for (int level = 1; level <= 3; ++level) {
        std::string name = secure_key_variable(level);
        const char *text = std::getenv(name.c_str());
        // Cleared before the lookup, so an unset variable also removes a key the caller had there.
        // When a later level fails, the earlier levels have already been replaced.
        keys[level].reset();
        if (!text) continue;
        std::array<uint8_t, 16> key{};
        size_t digits = 0;
        for (const char *c = text; *c; ++c) {
            int v = (*c >= '0' && *c <= '9')   ? *c - '0'
                    : (*c >= 'a' && *c <= 'f') ? *c - 'a' + 10
                    : (*c >= 'A' && *c <= 'F') ? *c - 'A' + 10
                                               : -1;
            if (v < 0 || digits >= 32) {
                // 33 can't be a valid count, so a bad character and a digit too many both end in
                // the error below. Stopping at 32 digits also keeps the write inside the 16 bytes.
                digits = 33;
                break;
            }
            // The first digit of a pair is shifted up by the second: "a5" gives 0x0A, then 0xA5.
            key[digits / 2] = uint8_t((key[digits / 2] << 4) | v);
            ++digits;
        }
        if (digits != 32) {
            error = name + " must hold 32 hex digits";
            return false;
        }
        keys[level] = key;
    }
    return true;
}

} // namespace kox::sim
