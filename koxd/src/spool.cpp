/*
 * Keeps the undelivered events in a deque and mirrors its changes to a text journal from which the
 * next run rebuilds it. open() locks the directory, replays the journal and rewrites it compactly,
 * which also opens fd_ for the lines that follow. Then append() adds events, take_pending() hands
 * out copies, and acknowledge(), put_back() or connection_lost() settles them. Public methods take
 * mutex_ and private ones expect it held, so a private method must not call a public one.
 */
#include "spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

namespace koxd {
namespace {

constexpr const char *kJournal = "journal";
constexpr const char *kJournalNew = "journal.new";
// A journal is rewritten once it is this much larger than what it still holds.
constexpr uint64_t kRewriteSlack = 1 << 20;

// write() may take only part of the text, so the loop goes on from done. False can leave a part
// written.
bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Makes /var/lib/koxd as /var, /var/lib, /var/lib/koxd. A level already there counts as success
// and keeps its mode.
bool make_directory(const std::string &dir, std::string &error) {
    std::string path;
    std::istringstream parts(dir);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        path += "/" + part;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the spool directory " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// replay() splits at white space, so stream and topic must hold none. The payload comes last and
// runs to the line end: spaces are fine, a newline is not.
std::string entry_line(const std::string &stream, uint64_t seq, const Spool::Entry &e) {
    return "E " + std::to_string(e.id) + " " + stream + " " + std::to_string(seq) + " " + e.topic +
           " " + e.payload + "\n";
}

} // namespace

Spool::~Spool() { close(); }

// Closing lock_fd_ gives up the directory lock; with both at -1 a second close() does nothing.
void Spool::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        fdatasync(fd_);
        ::close(fd_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    fd_ = lock_fd_ = -1;
}

bool Spool::open(const std::string &dir, uint32_t limit, std::string &error) {
    std::lock_guard lock(mutex_);
    dir_ = dir;
    limit_ = limit;
    if (!make_directory(dir, error)) return false;
    lock_fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
        error = "cannot open " + dir + "/lock: " + std::strerror(errno);
        return false;
    }
    // Held before the journal is read or replaced, so that two processes cannot overwrite each
    // other's events. The kernel releases it when the process dies, so a leftover lock file blocks
    // nobody.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        error = "another koxd uses the spool " + dir;
        return false;
    }
    if (!replay(error)) return false;
    while (entries_.size() > limit_) drop_oldest();
    // Leaves out what was delivered and sets fd_; if that is still -1 afterwards, there is no
    // journal to write to.
    rewrite();
    if (fd_ < 0) {
        error = "cannot write the spool journal in " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads the journal; a line cut short by a crash (no line end) is left out.
bool Spool::replay(std::string &error) {
    std::string path = dir_ + "/" + kJournal;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    // Keyed by id, so that entries_ is filled with ids increasing, which the binary searches in
    // put_back() and acknowledge() need.
    std::map<uint64_t, Entry> live;
    size_t bad = 0, start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        char kind = 0;
        line >> kind;
        if (kind == 'E') {
            Entry e;
            std::string stream;
            uint64_t seq = 0;
            // get() takes the one space after the topic, so spaces at the start of the payload
            // survive.
            if (!(line >> e.id >> stream >> seq >> e.topic) || line.get() != ' ') {
                ++bad;
                continue;
            }
            std::getline(line, e.payload);
            last_seq_[stream] = std::max(last_seq_[stream], seq);
            next_id_ = std::max(next_id_, e.id + 1);
            live[e.id] = std::move(e);
        } else if (kind == 'A' || kind == 'X') {
            // An X counts as a drop only if its event was still live; drops from before the last
            // rewrite come from the D line. D 3 and one such X give 4.
            uint64_t id = 0;
            if (!(line >> id)) ++bad;
            else if (live.erase(id) && kind == 'X') ++dropped_;
        } else if (kind == 'S') {
            std::string stream;
            uint64_t seq = 0;
            if (line >> stream >> seq) last_seq_[stream] = std::max(last_seq_[stream], seq);
            else ++bad;
        } else if (kind == 'D') {
            uint64_t n = 0;
            if (line >> n) dropped_ += n;
            else ++bad;
        } else {
            ++bad;
        }
    }
    if (bad) log_warning("spool %s: %zu unreadable journal lines left out", dir_.c_str(), bad);
    for (auto &[id, e] : live) {
        // append(), drop_oldest() and acknowledge() use the same sum, flat 32 bytes included;
        // change it in all of them together.
        live_bytes_ += e.topic.size() + e.payload.size() + 32;
        entries_.push_back(std::move(e));
    }
    if (!entries_.empty())
        log_info("spool %s: %zu events from an earlier run to deliver", dir_.c_str(),
                 entries_.size());
    return true;
}

// Writes a journal holding only what is still needed, then puts it in place.
void Spool::rewrite() {
    std::string path = dir_ + "/" + kJournal, fresh = dir_ + "/" + kJournalNew;
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_error("spool: cannot write %s: %s", fresh.c_str(), std::strerror(errno));
        return;
    }
    std::string text;
    for (const auto &[stream, seq] : last_seq_) text += "S " + stream + " " + std::to_string(seq) + "\n";
    if (dropped_) text += "D " + std::to_string(dropped_) + "\n";
    // The stream of an entry only matters for its sequence number, which the
    // S lines above already keep.
    for (const auto &e : entries_) text += entry_line("-", 0, e);
    // The new file must be on the disk before it takes the journal's name, so a crash leaves
    // either the old journal or the whole new one. On failure fd_ still writes to the old one.
    if (!write_all(fd, text) || fdatasync(fd) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
        log_error("spool: cannot rewrite %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    if (lseek(fd_, 0, SEEK_END) < 0) log_error("spool: %s", std::strerror(errno));
    // Syncing the directory makes the rename itself last through a power cut.
    int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        ::close(dir_fd);
    }
    journal_bytes_ = text.size();
    dirty_ = false;
}

void Spool::write_line(const std::string &line) {
    if (fd_ < 0 || !write_all(fd_, line)) {
        log_error("spool: cannot write the journal: %s", std::strerror(errno));
        return;
    }
    journal_bytes_ += line.size();
    dirty_ = true;
}

// The oldest entry may be in flight: its place in the window is freed, and a late acknowledgement
// finds no such id.
void Spool::drop_oldest() {
    Entry &e = entries_.front();
    write_line("X " + std::to_string(e.id) + "\n");
    if (e.in_flight) --in_flight_;
    live_bytes_ -= std::min<uint64_t>(live_bytes_, e.topic.size() + e.payload.size() + 32);
    entries_.pop_front();
    ++dropped_;
}

// build runs with mutex_ held, so it must not call the spool. A stream's first number is 1; a
// dropped event keeps its number and leaves a gap.
uint64_t Spool::append(const std::string &stream, const std::string &topic,
                       const std::function<std::string(uint64_t seq)> &build, uint64_t *id) {
    std::lock_guard lock(mutex_);
    uint64_t seq = ++last_seq_[stream];
    if (entries_.size() >= limit_) {
        if (dropped_ == 0 || dropped_ % 1000 == 0)
            log_warning("spool full (%u events): the oldest events are dropped", limit_);
        drop_oldest();
    }
    Entry e;
    e.id = next_id_++;
    if (id) *id = e.id;
    e.topic = topic;
    e.payload = build(seq);
    write_line(entry_line(stream, seq, e));
    live_bytes_ += e.topic.size() + e.payload.size() + 32;
    entries_.push_back(std::move(e));
    return seq;
}

std::vector<Spool::Entry> Spool::take_pending(size_t window) {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (auto &e : entries_) {
        // With a window of 10 and 7 in flight, at most 3 more go out, oldest first.
        if (in_flight_ >= window) break;
        if (e.in_flight) continue;
        e.in_flight = true;
        ++in_flight_;
        out.push_back(e);
    }
    return out;
}

void Spool::put_back(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry &e, uint64_t v) { return e.id < v; });
    // Events dropped, acknowledged or already reset are left alone, so in_flight_ is not counted
    // down twice.
    if (it == entries_.end() || it->id != id || !it->in_flight) return;
    it->in_flight = false;
    --in_flight_;
}

void Spool::acknowledge(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry &e, uint64_t v) { return e.id < v; });
    if (it == entries_.end() || it->id != id) return; // dropped, or acknowledged twice
    write_line("A " + std::to_string(id) + "\n");
    if (it->in_flight) --in_flight_;
    live_bytes_ -= std::min<uint64_t>(live_bytes_, it->topic.size() + it->payload.size() + 32);
    entries_.erase(it);
}

// Nothing goes to the journal: being in flight is not kept there, so after a restart replayed
// events are pending anyway.
void Spool::connection_lost() {
    std::lock_guard lock(mutex_);
    for (auto &e : entries_) e.in_flight = false;
    in_flight_ = 0;
}

size_t Spool::depth() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t Spool::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void Spool::sync() {
    std::lock_guard lock(mutex_);
    // With 100000 live bytes the rewrite comes above 1048576 + 200000 = 1248576 bytes, so a full
    // spool is not rewritten over and over.
    if (journal_bytes_ > kRewriteSlack + 2 * live_bytes_) {
        rewrite();
        return;
    }
    if (dirty_ && fd_ >= 0) fdatasync(fd_);
    dirty_ = false;
}

} // namespace koxd
