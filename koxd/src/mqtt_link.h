// The gateway's connection to the broker over libmosquitto, driven by the
// gateway's own loop (poll on socket()), so that every callback runs on the
// gateway's thread. MQTT 5 is asked for first; a broker that answers only
// 3.1.1 is spoken to in 3.1.1 from then on (protocol "auto"). A lost
// connection is tried again with a pause that doubles up to 30 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config.h"

struct mosquitto;

namespace koxd {

struct MqttMessage {
    std::string topic;
    std::string payload;
    std::string response_topic;       // MQTT 5 only
    std::vector<uint8_t> correlation; // MQTT 5 only
};

class MqttLink {
  public:
    struct Events {
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void(int mid, bool accepted)> published;
        std::function<void(MqttMessage)> message;
    };
    using Clock = std::chrono::steady_clock;

    MqttLink();
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Sets the client up (TLS, user name and password, will); connects later,
    // from poll_once(). `password` is copied into the library.
    bool configure(const BrokerConfig &broker, const std::string &client_id,
                   const std::string &password, const std::string &will_topic,
                   const std::string &will_payload, Events events, std::string &error);

    // The socket to wait on (-1 while disconnected), and whether to wait for
    // it to take more bytes.
    int socket() const;
    bool want_write() const;
    // After poll: reads, writes, keeps the connection alive, connects again
    // when its time has come.
    void service(bool readable, bool writable);
    // How long the loop may sleep before service() has something to do.
    std::chrono::milliseconds next_timeout() const;

    bool connected() const { return connected_; }
    bool v5() const { return v5_; }
    uint64_t reconnections() const { return reconnections_; }
    // A message id, or -1 when not connected or the library refused it.
    int publish(const std::string &topic, const std::string &payload, int qos, bool retain,
                const std::vector<uint8_t> *correlation = nullptr);
    bool subscribe(const std::string &pattern, int qos);
    void disconnect();

  private:
    void start_probe();
    void service_probe(bool writable);
    void end_probe(int error);
    void try_connect();
    void lost(const std::string &why);
    void report_unreachable(std::string problem);
    void on_connect(mosquitto *, void *self, int rc, int flags, const void *props);
    friend struct MqttCallbacks;

    mosquitto *mosq_ = nullptr;
    BrokerConfig broker_;
    Events events_;
    bool connected_ = false;
    bool connecting_ = false;
    bool v5_ = true;
    bool ever_connected_ = false;
    uint64_t reconnections_ = 0;
    std::chrono::milliseconds pause_{1000};
    Clock::time_point next_attempt_{};
    int probe_fd_ = -1; // our own connection attempt before libmosquitto's
    Clock::time_point probe_deadline_{};
    std::string last_problem_;  // the library's error lines since the last attempt
    std::string last_reported_; // reported once until it changes
};

} // namespace koxd
