/*
 * Starts and watches the programs the gateway is tested with: it makes certificates, configures
 * and runs a mosquitto broker, spawns daemons with their output in a log file, and records what a
 * subscriber receives. Broker runs on top of Daemon and takes its certificates from pki(), which
 * Subscriber also uses to check the broker. A Broker has its port and files once constructed, but
 * start() must run before a client can reach it. Subscriber's messages arrive on libmosquitto's
 * own thread and are shared with the test under a mutex. The free functions at the end build
 * simulator options and read the JSON payloads that come back.
 */
#include "koxd_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace koxd_test {
namespace {

// The port stays zero in the address, which makes the kernel pick an unused one at bind.
// getsockname then tells which, in network byte order, hence the ntohs.
uint16_t free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return 0; // the port an unbound socket names
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// A successful connect is the whole test: the connection is closed without a byte being sent.
bool port_open(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The command goes through the shell with its output discarded, so the exception names the command
// and not the reason it failed. Arguments are not quoted here, so paths must be plain shell words.
void run(const std::string &command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

} // namespace

// Tracks one process at a time in pid_, so an earlier one has to be stopped or waited for first. A
// failed spawn is not thrown: pid_ becomes -1, running() is false, and stop() and wait_exit()
// return -1.
void Daemon::start(const std::vector<std::string> &argv, const std::string &log, const Env &env) {
    log_ = log;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Append mode keeps the output of earlier runs when a test starts a program again with the
    // same log, so log_text() then covers all those runs.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the opening of descriptor 1, because the actions run in order and this copies
    // whatever 1 refers to at that moment.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **e = environ; *e; ++e) {
        // An inherited entry is left out when the caller gives one of the same name, so a name is
        // not passed twice. With KOX_LOGS=disabled in env, an inherited KOX_LOGS entry is dropped
        // whatever its value.
        bool replaced = std::any_of(env.begin(), env.end(),
                                    [&](const std::string &c) { return name_of(c) == name_of(*e); });
        if (!replaced) env_text.push_back(*e);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char *> envp;
    envp.reserve(env_text.size() + 1);
    // The pointers are taken only once env_text is complete, since a growing vector would move its
    // strings and leave them dangling.
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv[0] has to be a path, as posix_spawn does not search PATH. It returns an error number
    // rather than setting errno.
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// The guard matters because kill() with 0 or -1 would signal a whole group of processes. The wait
// has no time limit. Clearing pid_ afterwards makes a second stop(), or the destructor, do
// nothing.
int Daemon::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

// Polls every 10 ms without blocking. When the limit passes, pid_ is kept, so the caller can still
// stop the process.
int Daemon::wait_exit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string Daemon::log_text() const { return kox_test::read_file(log_); }

// dir is declared before made because the initializer writes into it. As a static it lasts until
// the program ends, so the paths stay usable for every test.
const Pki &pki() {
    static kox_test::TempDir dir;
    static Pki made = [] {
        Pki p;
        const std::string &d = dir.path();
        // With -nodes the private keys are stored without a passphrase, so the broker can start
        // unattended.
        std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509 " + key + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=koxd-test-ca");
        run("openssl req -x509 " + key + " -keyout " + d + "/other.key -out " + d +
            "/other.pem -days 2 -subj /CN=koxd-other-ca");
        run("openssl req " + key + " -keyout " + d + "/server.key -out " + d +
            "/server.csr -subj /CN=127.0.0.1");
        write_file(d + "/ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/ext");
        p.ca = d + "/ca.pem";
        p.other_ca = d + "/other.pem";
        p.server_cert = d + "/server.pem";
        p.server_key = d + "/server.key";
        return p;
    }();
    return made;
}

// Only prepares the files. The port is chosen once and kept, so a broker that is stopped and
// started again is found at the same address.
Broker::Broker(const std::string &dir) : dir_(dir), port_(free_port()) {
    std::filesystem::create_directories(dir);
    std::string passwords = dir + "/passwd";
    write_file(passwords, std::string(kGatewayUser) + ":" + kGatewayPassword + "\n" + kClientUser +
                              ":" + kClientPassword + "\n");
    run("mosquitto_passwd -U " + passwords); // hashes the file in place
    const Pki &p = pki();
    // Persistence lets sessions and queued messages outlive a stop and start, which the outage
    // tests depend on. Without the user line, a mosquitto started as root would switch to another
    // account, which could not read these files of mode 0600.
    write_file(dir + "/mosquitto.conf",
               "user root\n"
               "listener " + std::to_string(port_) + " 127.0.0.1\n"
               "cafile " + p.ca + "\ncertfile " + p.server_cert + "\nkeyfile " + p.server_key + "\n"
               "allow_anonymous false\npassword_file " + passwords + "\n"
               "persistence true\npersistence_location " + dir + "/\n"
               "log_dest stdout\nlog_type error\nlog_type warning\nlog_type notice\n");
}

// Returns once the port accepts connections, after at most 1000 tries 10 ms apart, about 10
// seconds. After that it throws with the broker's log.
void Broker::start() {
    process_.start({"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"}, dir_ + "/mosquitto.log");
    for (int i = 0; i < 1000 && !port_open(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!port_open(port_)) throw std::runtime_error("mosquitto did not start: " + log_text());
}

// SIGTERM lets mosquitto save its persistent state, and the call returns only after the process
// has ended.
void Broker::stop() { process_.stop(SIGTERM); }

std::string Broker::log_text() const { return kox_test::read_file(dir_ + "/mosquitto.log"); }

// The callbacks are set before connecting, and the network thread starts last, so no event can
// come before its handler exists. The false given to mosquitto_new asks the broker to keep the
// session.
Subscriber::Subscriber(const Broker &broker, const std::string &client_id,
                       const std::vector<std::string> &topics)
    : topics_(topics), ping_topic_("koxd-test/ping/" + client_id) {
    topics_.push_back(ping_topic_);
    mosquitto_lib_init();
    mosq_ = mosquitto_new(client_id.c_str(), false, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_tls_set(mosq_, pki().ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_username_pw_set(mosq_, Broker::kClientUser, Broker::kClientPassword);
    mosquitto_connect_v5_callback_set(mosq_, [](mosquitto *m, void *self, int rc, int,
                                                const mosquitto_property *) {
        // Subscribing on each successful connection, rather than once, also covers reconnecting
        // after a broker restart.
        if (rc != 0) return;
        for (const auto &t : static_cast<Subscriber *>(self)->topics_)
            mosquitto_subscribe_v5(m, nullptr, t.c_str(), 1, 0, nullptr);
    });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m,
                                                const mosquitto_property *props) {
        auto *s = static_cast<Subscriber *>(self);
        Message msg;
        msg.topic = m->topic;
        msg.payload.assign(static_cast<const char *>(m->payload), size_t(m->payloadlen));
        msg.retained = m->retain;
        void *data = nullptr;
        uint16_t len = 0;
        // The library hands out an allocated copy of the correlation data, which must be freed
        // here after it is copied into the message.
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &len, false)) {
            msg.correlation.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + len);
            free(data);
        }
        std::lock_guard lock(s->mutex_);
        s->messages_.push_back(std::move(msg));
    });
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_property *props = nullptr;
    // In MQTT 5 a session ends with its connection unless an expiry is given. An hour keeps it,
    // with the messages queued for it, through a broker outage.
    mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 3600);
    mosquitto_connect_bind_v5(mosq_, "127.0.0.1", broker.port(), 30, nullptr, props);
    mosquitto_property_free_all(&props);
    mosquitto_loop_start(mosq_);
}

// The network thread has to end before the client is destroyed, as its callbacks use this object.
Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

// Returns a copy, so callers can look at it without the lock. Pings are left out, so sizes and
// indices count only the messages a test asked for.
std::vector<Message> Subscriber::messages() {
    std::lock_guard lock(mutex_);
    std::vector<Message> out;
    for (const auto &m : messages_)
        if (m.topic != ping_topic_) out.push_back(m);
    return out;
}

// Tries for about 10 seconds. The ping topic is last in topics_, so by the time a ping comes back
// the other subscriptions were requested before it.
bool Subscriber::wait_ready() {
    for (int i = 0; i < 100; ++i) {
        mosquitto_publish_v5(mosq_, nullptr, ping_topic_.c_str(), 1, "p", 1, false, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(mutex_);
        for (const auto &m : messages_)
            if (m.topic == ping_topic_) return true;
    }
    return false;
}

// The condition runs on a copy with no lock held, so it may call messages() itself. It is checked
// at least once, and once more after the limit.
bool Subscriber::wait_for(const std::function<bool(const std::vector<Message> &)> &done,
                          std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (done(messages())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return done(messages());
}

// Sends with QoS 1 and not retained. An empty response topic or correlation means that the
// property is left out.
void Subscriber::publish(const std::string &topic, const std::string &payload,
                         const std::string &response_topic, const std::string &correlation) {
    mosquitto_property *props = nullptr;
    if (!response_topic.empty())
        mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, response_topic.c_str());
    if (!correlation.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      uint16_t(correlation.size()));
    mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                         false, props);
    mosquitto_property_free_all(&props);
}

// The simulator's first output line is the sign that it is up; an empty one counts as a failed
// start.
SimReader::SimReader(const std::string &link, const std::vector<std::string> &options,
                     const kox_test::ChildProcess::Env &env) {
    std::vector<std::string> args = {"--link", link};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<kox_test::ChildProcess>(KOX_SIM_PATH, args, env);
    if (process_->read_line().empty()) throw std::runtime_error("kox-sim did not start");
}

// The cards take turns. A count of 2, first 900, every 500, stay 250 and prefix 11 gives cards
// c0=11A0, c1=11A1 and c2=11A2, then c0@900+250 and c1@1400+250. A fourth presentation would use
// c0 again.
std::vector<std::string> presentations(int count, int first_ms, int every_ms, int stay_ms,
                                       const std::string &uid_prefix) {
    std::vector<std::string> out;
    for (int c = 0; c < 3; ++c) {
        char uid[32];
        snprintf(uid, sizeof uid, "%s%02X", uid_prefix.c_str(), 0xA0 + c);
        out.push_back("--card");
        out.push_back("c" + std::to_string(c) + "=" + uid);
    }
    for (int i = 0; i < count; ++i) {
        out.push_back("--present");
        out.push_back("c" + std::to_string(i % 3) + "@" + std::to_string(first_ms + i * every_ms) +
                      "+" + std::to_string(stay_ms));
    }
    return out;
}

// A plain text search, not a parser: it expects no space after the colon and no escaped quote in
// the value, and takes the first match. From {"seq":17,"uid":"0A"}, seq gives 17 and uid gives 0A
// without its quotes.
std::string json_member(const std::string &json, const std::string &key) {
    std::string head = "\"" + key + "\":";
    auto at = json.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    if (json[at] == '"') {
        auto end = json.find('"', at + 1);
        return json.substr(at + 1, end - at - 1);
    }
    auto end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

// Sequence numbers have to rise from at least 1. Arrivals numbered 1, 2, 2, 3 give three events
// and one duplicate; a number below the last one taken counts as a duplicate too.
std::vector<Message> card_events(const std::vector<Message> &messages, const std::string &reader,
                                 size_t *duplicates) {
    std::vector<Message> out;
    long last = 0;
    size_t dups = 0;
    for (const auto &m : messages) {
        if (m.topic.size() < 5 || m.topic.compare(m.topic.size() - 5, 5, "/card") != 0) continue;
        if (json_member(m.payload, "reader") != reader) continue;
        long seq = std::stol(json_member(m.payload, "seq"));
        if (seq <= last) {
            ++dups;
            continue;
        }
        last = seq;
        out.push_back(m);
    }
    if (duplicates) *duplicates = dups;
    return out;
}

// The inner block closes the stream first, so the text is fully written before another program
// reads the file. chmod then sets the exact mode, whatever the umask or an existing file's mode
// was.
std::string write_file(const std::string &path, const std::string &text, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    chmod(path.c_str(), mode);
    return path;
}

} // namespace koxd_test
