// One reader, served by a thread of its own with a stack of its own: it opens
// the reader (again and again, with a growing pause, while it fails), watches
// the field for cards entering and leaving (VHL.Select, VHL.GetSnr), fetches
// autoread messages and runs the commands handed to it, one at a time,
// between two polls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "command_request.h"
#include "config.h"

struct kox_protocol;

namespace koxd {

// A command request on its way to a reader and back.
struct CommandJob {
    std::string reader;
    uint16_t code = 0;
    CommandRequest request;
    std::string response_topic;
    std::vector<uint8_t> correlation; // MQTT 5 correlation data, echoed
    // Filled by the reader:
    bool ran = false;           // false: the reader was not open
    uint32_t status = 0;        // kox_errcode
    std::vector<uint8_t> response;
};

// What a reader tells the gateway; called on the reader's thread.
class ReaderSink {
  public:
    virtual ~ReaderSink() = default;
    virtual void reader_online(const std::string &name, const std::string &info_json) = 0;
    virtual void reader_offline(const std::string &name, const std::string &why) = 0;
    virtual void card_event(const std::string &name, bool entered, std::span<const uint8_t> uid,
                            int card_type) = 0;
    virtual void autoread_message(const std::string &name, uint8_t type,
                                  std::span<const uint8_t> message) = 0;
    virtual void command_done(CommandJob job) = 0;
};

class ReaderWorker {
  public:
    ReaderWorker(ReaderConfig config, uint32_t poll_interval_ms, ReaderSink &sink);
    ~ReaderWorker(); // stops and joins
    ReaderWorker(const ReaderWorker &) = delete;
    ReaderWorker &operator=(const ReaderWorker &) = delete;

    const ReaderConfig &config() const { return config_; }
    void start();
    // Asks the thread to end; join() waits for it.
    void request_stop();
    void join();
    void submit(CommandJob job);
    // Try to open now rather than after the pause (the reader was seen).
    void poke();
    uint64_t reconnections() const { return reconnections_; }
    uint64_t errors() const { return errors_; }

  private:
    void run();
    bool connect();
    void disconnect(const std::string &why);
    void poll_card();
    void poll_autoread();
    void run_commands();
    bool wait(std::chrono::milliseconds pause); // false: stop requested
    std::string info_json();

    ReaderConfig config_;
    uint32_t poll_interval_ms_;
    ReaderSink &sink_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool poked_ = false;
    std::deque<CommandJob> jobs_;

    // The reader thread's own state.
    kox_protocol *stack_ = nullptr;
    bool card_present_ = false;
    std::vector<uint8_t> uid_;
    int card_type_ = -1;
    bool autoread_ = true;
    uint32_t last_open_error_ = 0;
    bool was_online_ = false;
    std::atomic<uint64_t> reconnections_{0};
    std::atomic<uint64_t> errors_{0};
};

} // namespace koxd
