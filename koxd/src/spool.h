// The on-disk spool: every event (card, autoread) is written here before it
// is published, and leaves it when the broker has acknowledged it. So a
// broker that is away, and a gateway that is killed and started again, lose
// nothing that was spooled; events are published in the order they were
// spooled. At most `limit` events are kept: when it is full the oldest is
// dropped, and drops are counted (the count is kept across restarts).
//
// The spool also numbers the events: each stream (one reader's card events,
// its autoread messages) has a sequence number that goes up by one from
// event to event and carries on after a restart.
//
// On disk it is one journal file of text lines, written with write(2) as
// they happen (a killed process loses none) and synced to the disk once a
// second by sync(); it is rewritten without the delivered events when it
// has grown. A lock on the directory keeps a second gateway out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace koxd {

class Spool {
  public:
    struct Entry {
        uint64_t id = 0;
        std::string topic;
        std::string payload;
        bool in_flight = false; // handed to the broker, not acknowledged yet
    };

    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Creates the directory if needed, takes its lock and reads what an
    // earlier run left.
    bool open(const std::string &dir, uint32_t limit, std::string &error);
    void close();

    // Numbers the next event of `stream`, spools build(seq) for `topic` and
    // answers the sequence number.
    uint64_t append(const std::string &stream, const std::string &topic,
                    const std::function<std::string(uint64_t seq)> &build,
                    uint64_t *id = nullptr);

    // Copies of the oldest events not in flight yet, as many as keep at most
    // `window` in flight; they count as in flight from now on. (Copies, so
    // that publishing them holds no lock of the spool.)
    std::vector<Entry> take_pending(size_t window);
    // An event taken that could not be published after all.
    void put_back(uint64_t id);
    // The broker acknowledged the event.
    void acknowledge(uint64_t id);
    // The connection went away: events in flight are published again.
    void connection_lost();

    size_t depth() const;
    uint64_t dropped() const;
    // Syncs what was written and rewrites a grown journal.
    void sync();

  private:
    bool replay(std::string &error);
    void write_line(const std::string &line);
    void rewrite();
    void drop_oldest();

    mutable std::mutex mutex_;
    std::string dir_;
    int fd_ = -1;
    int lock_fd_ = -1;
    uint32_t limit_ = 0;
    std::deque<Entry> entries_; // ids increasing
    size_t in_flight_ = 0;
    std::map<std::string, uint64_t> last_seq_;
    uint64_t next_id_ = 1;
    uint64_t dropped_ = 0;
    uint64_t journal_bytes_ = 0;
    uint64_t live_bytes_ = 0;
    bool dirty_ = false;
};

} // namespace koxd
