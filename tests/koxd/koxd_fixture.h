// What the gateway's tests run against: a real mosquitto with TLS and
// password authentication on a loopback port of its own (stopped by its
// process id), kox-sim readers, a subscriber over libmosquitto, and koxd
// itself run as a program with its output in a file.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

struct mosquitto;

namespace koxd_test {

using Env = std::vector<std::string>; // "NAME=value" entries added to the environment

// A program whose standard output and error go to `log`.
class Daemon {
  public:
    Daemon() = default;
    ~Daemon() { stop(SIGTERM); }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    void start(const std::vector<std::string> &argv, const std::string &log, const Env &env = {});
    // Sends `sig`, waits; the wait status, or -1 when it was not running.
    int stop(int sig);
    // Waits for the program to end by itself; its wait status, or -1 after `limit`.
    int wait_exit(std::chrono::milliseconds limit);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string log_text() const;

  private:
    pid_t pid_ = -1;
    std::string log_;
};

// A CA, a broker certificate for 127.0.0.1 that it signed, and a second CA
// that signed nothing of the broker; made once per test program.
struct Pki {
    std::string ca, server_cert, server_key, other_ca;
};
const Pki &pki();

class Broker {
  public:
    static constexpr const char *kGatewayUser = "koxd";
    static constexpr const char *kGatewayPassword = "gateway-secret-42";
    static constexpr const char *kClientUser = "tester";
    static constexpr const char *kClientPassword = "tester-secret-17";

    explicit Broker(const std::string &dir);
    ~Broker() { stop(); }
    void start();
    void stop();
    uint16_t port() const { return port_; }
    std::string log_text() const;

  private:
    std::string dir_;
    uint16_t port_ = 0;
    Daemon process_;
};

struct Message {
    std::string topic;
    std::string payload;
    std::vector<uint8_t> correlation;
    bool retained = false;
};

// A persistent MQTT 5 session of the test user, subscribed to `topics`.
class Subscriber {
  public:
    Subscriber(const Broker &broker, const std::string &client_id,
               const std::vector<std::string> &topics);
    ~Subscriber();
    std::vector<Message> messages();
    // Waits until the subscriptions are in place (a message to itself came back).
    bool wait_ready();
    // Waits until `done` holds for the messages received so far.
    bool wait_for(const std::function<bool(const std::vector<Message> &)> &done,
                  std::chrono::milliseconds limit);
    void publish(const std::string &topic, const std::string &payload,
                 const std::string &response_topic = "", const std::string &correlation = "");

  private:
    static void on_connect(mosquitto *, void *, int, int, const void *);
    mosquitto *mosq_ = nullptr;
    std::vector<std::string> topics_;
    std::string ping_topic_;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// A simulated reader on a pseudo-terminal reached through `link`.
class SimReader {
  public:
    SimReader(const std::string &link, const std::vector<std::string> &options,
              const kox_test::ChildProcess::Env &env = {});
    void stop() { process_.reset(); }

  private:
    std::unique_ptr<kox_test::ChildProcess> process_;
};

// --card/--present options: `count` presentations of three cards, one every
// `every_ms` from `first_ms`, each staying `stay_ms`.
std::vector<std::string> presentations(int count, int first_ms, int every_ms, int stay_ms,
                                       const std::string &uid_prefix);

// A member of a flat JSON object as text ("entered", "17"); empty when absent.
std::string json_member(const std::string &json, const std::string &key);

// The card events of `reader` among `messages`, each seq taken once, in the
// order they arrived.
std::vector<Message> card_events(const std::vector<Message> &messages, const std::string &reader,
                                 size_t *duplicates = nullptr);

std::string write_file(const std::string &path, const std::string &text, unsigned mode = 0600);

} // namespace koxd_test
