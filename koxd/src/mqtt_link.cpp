#include "mqtt_link.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "log.h"

namespace koxd {
namespace {

// How long the broker keeps the gateway's session (its subscription and the
// commands queued for it) while the gateway is away.
constexpr uint32_t kSessionExpiryS = 7 * 24 * 3600;
constexpr auto kLongestPause = std::chrono::milliseconds(30000);

// Refuses a passphrase: a daemon must never wait at a terminal for one.
int no_passphrase(char *, int, int, void *) { return 0; }

std::string connack_problem(int rc, bool v5) {
    switch (rc) {
    case 4:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        return "the broker refused the user name or password (check [broker] username and "
               "password_file)";
    case 5:
    case MQTT_RC_NOT_AUTHORIZED:
        return "the broker refused the connection: not authorized (a wrong user name or password, "
               "or a user who may not connect: check [broker] username and password_file)";
    default:
        return std::string("the broker refused the connection: ") +
               (v5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
    }
}

std::string tls_hint(const std::string &problem) {
    if (problem.find("certificate verify failed") != std::string::npos)
        return " (TLS: the broker's certificate is not signed by the CA of ca_file, or its name "
               "does not match host)";
    return "";
}

} // namespace

// The library's callbacks, back into the link.
struct MqttCallbacks {
    static void connect(mosquitto *, void *self, int rc, int, const mosquitto_property *) {
        static_cast<MqttLink *>(self)->on_connect(nullptr, self, rc, 0, nullptr);
    }
    static void disconnect(mosquitto *, void *self, int rc, const mosquitto_property *) {
        auto *link = static_cast<MqttLink *>(self);
        link->lost(rc == 0 ? "disconnected" : mosquitto_strerror(rc));
    }
    static void publish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *) {
        auto *link = static_cast<MqttLink *>(self);
        if (link->events_.published) link->events_.published(mid, reason < 0x80);
    }
    static void message(mosquitto *, void *self, const mosquitto_message *m,
                        const mosquitto_property *props) {
        auto *link = static_cast<MqttLink *>(self);
        MqttMessage msg;
        msg.topic = m->topic;
        msg.payload.assign(static_cast<const char *>(m->payload), size_t(m->payloadlen));
        char *response = nullptr;
        if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &response, false)) {
            msg.response_topic = response;
            free(response);
        }
        void *data = nullptr;
        uint16_t len = 0;
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &len, false)) {
            msg.correlation.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + len);
            free(data);
        }
        if (link->events_.message) link->events_.message(std::move(msg));
    }
    static void log(mosquitto *, void *self, int level, const char *text) {
        auto *link = static_cast<MqttLink *>(self);
        if (level == MOSQ_LOG_ERR) {
            if (!link->last_problem_.empty()) link->last_problem_ += "; ";
            link->last_problem_ += text;
        }
        log_debug("mqtt: %s", text);
    }
};

MqttLink::MqttLink() {
    static const int kInit = mosquitto_lib_init();
    (void)kInit;
}

MqttLink::~MqttLink() {
    if (probe_fd_ >= 0) ::close(probe_fd_);
    if (mosq_) mosquitto_destroy(mosq_);
}

bool MqttLink::configure(const BrokerConfig &broker, const std::string &client_id,
                         const std::string &password, const std::string &will_topic,
                         const std::string &will_payload, Events events, std::string &error) {
    broker_ = broker;
    events_ = std::move(events);
    v5_ = broker.protocol != MqttProtocol::V311;
    mosq_ = mosquitto_new(client_id.c_str(), false, this);
    if (!mosq_) {
        error = "cannot create the MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, v5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (!broker.ca_file.empty()) {
        int rc = mosquitto_tls_set(mosq_, broker.ca_file.c_str(), nullptr,
                                   broker.cert_file.empty() ? nullptr : broker.cert_file.c_str(),
                                   broker.key_file.empty() ? nullptr : broker.key_file.c_str(),
                                   no_passphrase);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the TLS files (ca_file " + broker.ca_file +
                    (broker.cert_file.empty() ? "" : ", cert_file " + broker.cert_file) +
                    "): " + mosquitto_strerror(rc);
            return false;
        }
    }
    if (!broker.username.empty() &&
        mosquitto_username_pw_set(mosq_, broker.username.c_str(),
                                  broker.password_file.empty() ? nullptr : password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        error = "cannot set the user name";
        return false;
    }
    if (mosquitto_will_set_v5(mosq_, will_topic.c_str(), int(will_payload.size()),
                              will_payload.data(), 1, true, nullptr) != MOSQ_ERR_SUCCESS) {
        error = "cannot set the will message";
        return false;
    }
    mosquitto_connect_v5_callback_set(mosq_, MqttCallbacks::connect);
    mosquitto_disconnect_v5_callback_set(mosq_, MqttCallbacks::disconnect);
    mosquitto_publish_v5_callback_set(mosq_, MqttCallbacks::publish);
    mosquitto_message_v5_callback_set(mosq_, MqttCallbacks::message);
    mosquitto_log_callback_set(mosq_, MqttCallbacks::log);
    next_attempt_ = Clock::now();
    return true;
}

void MqttLink::try_connect() {
    last_problem_.clear();
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, v5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_property *props = nullptr;
    if (v5_) mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiryS);
    int rc = mosquitto_connect_bind_v5(mosq_, broker_.host.c_str(), broker_.effective_port(),
                                       int(broker_.keepalive_s), nullptr, props);
    int saved_errno = errno;
    mosquitto_property_free_all(&props);
    if (rc == MOSQ_ERR_SUCCESS) {
        connecting_ = true;
        next_attempt_ = Clock::now() + std::chrono::seconds(broker_.keepalive_s);
        return;
    }
    report_unreachable(rc == MOSQ_ERR_ERRNO ? std::strerror(saved_errno) : mosquitto_strerror(rc));
    next_attempt_ = Clock::now() + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
}

// Told once, until the problem changes or a connection succeeds.
void MqttLink::report_unreachable(std::string problem) {
    if (!last_problem_.empty()) problem += ": " + last_problem_;
    problem += tls_hint(problem);
    if (problem != last_reported_) {
        log_error("cannot reach the broker at %s:%u: %s; trying again", broker_.host.c_str(),
                  unsigned(broker_.effective_port()), problem.c_str());
        last_reported_ = problem;
    }
}

void MqttLink::on_connect(mosquitto *, void *, int rc, int, const void *) {
    connecting_ = false;
    if (rc == 0) {
        connected_ = true;
        if (ever_connected_) ++reconnections_;
        ever_connected_ = true;
        pause_ = std::chrono::milliseconds(1000);
        last_reported_.clear();
        log_info("connected to the broker at %s:%u (MQTT %s)", broker_.host.c_str(),
                 unsigned(broker_.effective_port()), v5_ ? "5" : "3.1.1");
        if (events_.connected) events_.connected();
        return;
    }
    if (v5_ && broker_.protocol == MqttProtocol::Auto &&
        (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == 1)) {
        log_info("the broker does not speak MQTT 5: using MQTT 3.1.1");
        v5_ = false;
        next_attempt_ = Clock::now();
        return;
    }
    std::string problem = connack_problem(rc, v5_);
    if (problem != last_reported_) {
        log_error("%s; trying again", problem.c_str());
        last_reported_ = problem;
    }
    next_attempt_ = Clock::now() + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
}

void MqttLink::lost(const std::string &why) {
    bool was_connected = connected_;
    if (!connected_ && !connecting_) return;
    connected_ = connecting_ = false;
    if (was_connected) log_warning("lost the connection to the broker: %s", why.c_str());
    next_attempt_ = Clock::now() + pause_;
    pause_ = std::max(std::chrono::milliseconds(1000), std::min(pause_ * 2, kLongestPause));
    if (was_connected && events_.disconnected) events_.disconnected();
}

int MqttLink::socket() const {
    if (probe_fd_ >= 0) return probe_fd_;
    return mosq_ ? mosquitto_socket(mosq_) : -1;
}

bool MqttLink::want_write() const {
    return probe_fd_ >= 0 || (mosq_ && mosquitto_want_write(mosq_));
}

// libmosquitto's connect waits for the TCP connection: a broker address that
// drops packets would hold the loop (and SIGTERM) for the system's connect
// timeout. So the broker is first reached with a connection of our own,
// made without waiting and watched by the loop; libmosquitto connects once
// that one succeeded.
void MqttLink::start_probe() {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    std::string port = std::to_string(broker_.effective_port());
    int rc = getaddrinfo(broker_.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        report_unreachable(gai_strerror(rc));
        next_attempt_ = Clock::now() + pause_;
        pause_ = std::min(pause_ * 2, kLongestPause);
        return;
    }
    probe_fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int error = probe_fd_ < 0 ? errno : 0;
    if (probe_fd_ >= 0 && ::connect(probe_fd_, found->ai_addr, found->ai_addrlen) != 0 &&
        errno != EINPROGRESS)
        error = errno;
    freeaddrinfo(found);
    if (error) {
        end_probe(error);
        return;
    }
    probe_deadline_ = Clock::now() + std::chrono::seconds(10);
}

// The probe's outcome: 0 connected, else the errno that ended it.
void MqttLink::end_probe(int error) {
    if (probe_fd_ >= 0) ::close(probe_fd_);
    probe_fd_ = -1;
    if (error == 0) {
        try_connect();
        return;
    }
    report_unreachable(std::strerror(error));
    next_attempt_ = Clock::now() + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
}

void MqttLink::service_probe(bool writable) {
    if (writable) {
        int error = 0;
        socklen_t len = sizeof error;
        getsockopt(probe_fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        end_probe(error);
    } else if (Clock::now() >= probe_deadline_) {
        end_probe(ETIMEDOUT);
    }
}

void MqttLink::service(bool readable, bool writable) {
    if (!mosq_) return;
    if (connected_ || connecting_) {
        int rc = MOSQ_ERR_SUCCESS;
        if (readable) rc = mosquitto_loop_read(mosq_, 100);
        if (rc == MOSQ_ERR_SUCCESS && (writable || mosquitto_want_write(mosq_)))
            rc = mosquitto_loop_write(mosq_, 100);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            // A broker of MQTT 3.1.1 answers an MQTT 5 request with a
            // CONNACK of its own version, or closes the connection.
            bool maybe_old_broker = rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET ||
                                    rc == MOSQ_ERR_CONN_LOST;
            if (connecting_ && v5_ && !ever_connected_ && broker_.protocol == MqttProtocol::Auto &&
                maybe_old_broker) {
                log_info("the broker did not take an MQTT 5 connection (%s): trying MQTT 3.1.1",
                         why.c_str());
                v5_ = false;
                pause_ = std::chrono::milliseconds(0);
            } else if (connecting_) {
                report_unreachable(why); // a TLS handshake that failed, say
            } else if (!last_problem_.empty()) {
                why += ": " + last_problem_;
            }
            mosquitto_disconnect(mosq_);
            lost(why);
        }
        if (connecting_ && Clock::now() >= next_attempt_) {
            mosquitto_disconnect(mosq_);
            lost("no answer to the connection request");
        }
        return;
    }
    if (probe_fd_ >= 0) service_probe(writable);
    else if (Clock::now() >= next_attempt_) start_probe();
}

std::chrono::milliseconds MqttLink::next_timeout() const {
    if (connected_ || connecting_ || probe_fd_ >= 0) return std::chrono::milliseconds(500);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - Clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(left, std::chrono::milliseconds(500)));
}

int MqttLink::publish(const std::string &topic, const std::string &payload, int qos, bool retain,
                      const std::vector<uint8_t> *correlation) {
    if (!connected_) return -1;
    mosquitto_property *props = nullptr;
    if (v5_ && correlation && !correlation->empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation->data(),
                                      uint16_t(correlation->size()));
    int mid = 0;
    int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), int(payload.size()), payload.data(),
                                  qos, retain, props);
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) {
        log_debug("publish on %s: %s", topic.c_str(), mosquitto_strerror(rc));
        return -1;
    }
    return mid;
}

bool MqttLink::subscribe(const std::string &pattern, int qos) {
    return connected_ &&
           mosquitto_subscribe_v5(mosq_, nullptr, pattern.c_str(), qos, 0, nullptr) == MOSQ_ERR_SUCCESS;
}

void MqttLink::disconnect() {
    if (!mosq_ || (!connected_ && !connecting_)) return;
    connected_ = connecting_ = false; // a clean end: no "lost" message
    mosquitto_disconnect(mosq_);
    for (int i = 0; i < 10 && mosquitto_want_write(mosq_); ++i) mosquitto_loop_write(mosq_, 10);
}

} // namespace koxd
