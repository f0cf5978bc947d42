// koxd: the reader gateway. Serves the readers of its configuration file,
// publishes their card events on an MQTT broker and runs the commands that
// come back. See koxd(8) and /etc/kox/koxd.toml.
#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "gateway.h"
#include "log.h"
#include "secret_file.h"

#ifndef KOXD_VERSION
#define KOXD_VERSION "unknown"
#endif
#ifndef KOXD_DEFAULT_CONFIG
#define KOXD_DEFAULT_CONFIG "/etc/kox/koxd.toml"
#endif

namespace {

const char kUsage[] =
    "usage: koxd [--config PATH] [--check] [--verbose]\n"
    "Publishes the card events of the readers named in the configuration file on an\n"
    "MQTT broker and runs the commands sent back to them.\n"
    "\n"
    "  --config PATH   the configuration file (" KOXD_DEFAULT_CONFIG ")\n"
    "  --check         check the configuration and the files it names, then exit\n"
    "  --verbose       also log the MQTT library's messages and reader details\n"
    "  --version       print the version and exit\n"
    "  --help          print this help and exit\n"
    "\n"
    "Signals: SIGHUP reloads the configuration (readers added and removed without\n"
    "touching the others); SIGTERM or SIGINT end it cleanly.\n";

// --check: the file, then each secret file it names.
int check(const koxd::Config &config) {
    std::string error;
    bool ok = true;
    auto secret = [&](const std::string &path, const char *what) {
        if (path.empty()) return;
        if (!koxd::read_secret_file(path, what, error)) {
            std::fprintf(stderr, "koxd: %s\n", error.c_str());
            ok = false;
        }
    };
    secret(config.broker.password_file, "the broker password file");
    secret(config.broker.key_file, "the client key file");
    for (const auto &r : config.readers) {
        uint8_t key[16];
        if (!r.key_file.empty() && !koxd::read_key_file(r.key_file, key, error)) {
            std::fprintf(stderr, "koxd: reader %s: %s\n", r.name.c_str(), error.c_str());
            ok = false;
        }
        std::memset(key, 0, sizeof key);
    }
    if (!ok) return 1;
    std::printf("%s: the configuration is valid: gateway %s of site %s, %zu readers, broker %s:%u%s\n",
                config.path.c_str(), config.gateway.id.c_str(), config.gateway.site.c_str(),
                config.readers.size(), config.broker.host.c_str(),
                unsigned(config.broker.effective_port()),
                config.broker.ca_file.empty() ? "" : " (TLS)");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string path = KOXD_DEFAULT_CONFIG;
    bool check_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("koxd %s\n", KOXD_VERSION);
            return 0;
        } else if (arg == "--check") {
            check_only = true;
        } else if (arg == "--verbose") {
            koxd::set_verbose(true);
        } else if (arg == "--config" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg.rfind("--config=", 0) == 0) {
            path = arg.substr(9);
        } else {
            std::fprintf(stderr, "koxd: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    std::string error;
    auto config = koxd::load_config(path, error);
    if (!config) {
        std::fprintf(stderr, "koxd: %s\n", error.c_str());
        return 1;
    }
    if (check_only) return check(*config);
    koxd::Gateway gateway(std::move(*config));
    if (!gateway.start(error)) {
        koxd::log_error("%s", error.c_str());
        return 1;
    }
    return gateway.run();
}
