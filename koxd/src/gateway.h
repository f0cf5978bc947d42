// The gateway: its readers, the spool and the broker connection, driven by
// one loop on the main thread (signals, the broker's socket, the readers'
// wake-ups, timers). Readers report through ReaderSink from their threads;
// everything that goes to the broker leaves from the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "mqtt_link.h"
#include "reader_worker.h"
#include "spool.h"
#include "usb_watch.h"

namespace koxd {

class Gateway : public ReaderSink {
  public:
    explicit Gateway(Config config);
    ~Gateway() override;

    // Opens the spool, sets the broker connection up, starts the readers.
    bool start(std::string &error);
    // Runs until SIGTERM or SIGINT; SIGHUP reloads the configuration.
    int run();

    // ReaderSink, on the readers' threads.
    void reader_online(const std::string &name, const std::string &info_json) override;
    void reader_offline(const std::string &name, const std::string &why) override;
    void card_event(const std::string &name, bool entered, std::span<const uint8_t> uid,
                    int card_type) override;
    void autoread_message(const std::string &name, uint8_t type,
                          std::span<const uint8_t> message) override;
    void command_done(CommandJob job) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct ReaderTopics { // retained state of one reader, published again at every connection
        std::string state;
        std::string info;
        bool state_sent = false;
        bool info_sent = false;
    };
    struct Outgoing {
        std::string topic;
        std::string payload;
        bool retain = false;
        std::vector<uint8_t> correlation;
    };

    std::string base() const; // prefix/site/id
    std::string reader_topic(const std::string &reader, const char *leaf) const;
    void wake();
    void note_spooled(uint64_t spool_id);
    void start_reader(const ReaderConfig &rc);
    void stop_readers(const std::vector<std::string> &names);
    void reload();
    void scan_usb();
    void on_connected();
    void on_message(MqttMessage message);
    void answer_error(const std::string &reader, const CommandRequest *req,
                      const MqttMessage &message, const std::string &text);
    void flush_outgoing();
    void publish_spooled();
    void publish_retained();
    void publish_stats();
    std::string stats_json();
    void shut_down();
    std::string response_topic(const std::string &reader, const MqttMessage &message) const;

    Config config_;
    Spool spool_;
    MqttLink mqtt_;
    UsbWatch usb_watch_;
    std::map<std::string, std::unique_ptr<ReaderWorker>> readers_;
    std::set<uint16_t> allowed_;
    int wake_fd_ = -1;
    int signal_fd_ = -1;
    Clock::time_point started_ = Clock::now();

    // Shared with the readers' threads.
    std::mutex mutex_;
    std::map<std::string, ReaderTopics> topics_;
    std::deque<Outgoing> outgoing_;
    std::map<uint64_t, Clock::time_point> spooled_at_; // spool id -> when, for the latency

    // The loop's own.
    std::map<int, uint64_t> in_flight_; // message id -> spool id
    std::set<int> final_acks_;          // the last messages before a clean end
    std::vector<double> latencies_ms_;
    uint64_t events_ = 0, delivered_ = 0, commands_ = 0, refused_ = 0;
    std::atomic<uint64_t> command_errors_{0}; // also counted on the readers' threads
    uint64_t retired_errors_ = 0, retired_reconnections_ = 0;
    bool stats_due_ = false;
    bool just_connected_ = false;
    std::deque<MqttMessage> incoming_; // command requests, taken up by the loop
};

} // namespace koxd
