// kox-sim --secure: the reader answers the Sec commands of the secure
// channel. Keys never travel on the command line (where the process list
// shows them): they come from KOX_SIM_SEC_KEY1..3.
#include "model/secure_commands.h"
#include "model/options/options.h"

namespace kox::sim {
namespace {

bool secure_option(const std::string &, SimSetup &setup, std::string &error) {
    SecureKeys keys;
    if (!secure_keys_from_environment(keys, error)) return false;
    setup.reader_steps.push_back([keys](Reader &reader) { install_secure_commands(reader, keys); });
    return true;
}

} // namespace

void add_secure_options(OptionTable &options) {
    options.add("--secure", "",
                "answer Sec.AuthPhase1/2 and Sec.Tunnel; the key of level N (1..3) is read from "
                "KOX_SIM_SEC_KEYN as 32 hex digits, a level without one refuses authentication",
                secure_option);
}

} // namespace kox::sim
