/*
 * Connects card readers with an MQTT broker: one main loop drives the broker link, while a worker
 * per reader reports through callbacks. These store their result in the spool or under mutex_ and
 * call wake(), upon which run() leaves poll() and publishes. Events stay spooled until the broker
 * has answered for them, reader states are retained and published again at each connection, and
 * answers to commands are dropped when there is no broker. Commands travel the other way, from
 * incoming_ through on_message() to a worker's submit(). start() must succeed before run() is
 * called.
 */
#include "gateway.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "json.h"
#include "log.h"
#include "secret_file.h"

#include "kox_catalog.h"
#include "kox_ioiter.h"
#include "kox_protocol.h"
#include "kox_usb_hid.h"

#ifndef KOXD_VERSION
// Used when the build defines no version; it appears in the gateway's online message.
#define KOXD_VERSION "unknown"
#endif

namespace koxd {
namespace {

// Events handed to the broker and not yet acknowledged, at most.
constexpr size_t kPublishWindow = 64;
// Pace at which run() calls spool_.sync().
constexpr auto kSpoolSyncEvery = std::chrono::seconds(1);
// Pace of scan_usb() when no change is reported; a change seen by usb_watch_ brings the scan
// forward.
constexpr auto kUsbScanEvery = std::chrono::seconds(2);
// SIGTERM: everything is over within this time.
constexpr auto kShutdownBudget = std::chrono::milliseconds(800);

std::string now_text() { return rfc3339_utc(std::chrono::system_clock::now()); }

// An empty `why` leaves the member out. The time is that of the change: publish_retained() sends
// the stored text, so a state repeated after a reconnection keeps its first time.
std::string state_json(const std::string &reader, bool online, const std::string &why) {
    JsonObject o;
    o.number("v", int64_t(1)).text("reader", reader).text("state", online ? "online" : "offline");
    if (!why.empty()) o.text("why", why);
    return o.text("time", now_text()).str();
}

// Picks the nearest rank without interpolation. With ten values p 0.99 gives 8.91, rounded to
// index 9, the largest; p 0.5 gives 4.5, rounded up to index 5. The vector is a copy because it is
// sorted here. The empty case must leave first, since size() - 1 would wrap.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = size_t(std::lround(p * double(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

} // namespace

Gateway::Gateway(Config config) : config_(std::move(config)) {
    allowed_.insert(config_.allowed_commands.begin(), config_.allowed_commands.end());
}

// All workers are asked to stop before any is destroyed, so they wind down side by side. The
// descriptors are closed last because the workers' callbacks write to wake_fd_.
Gateway::~Gateway() {
    for (auto &[name, worker] : readers_) worker->request_stop();
    readers_.clear();
    if (wake_fd_ >= 0) close(wake_fd_);
    if (signal_fd_ >= 0) close(signal_fd_);
}

std::string Gateway::base() const {
    return config_.gateway.prefix + "/" + config_.gateway.site + "/" + config_.gateway.id;
}

std::string Gateway::reader_topic(const std::string &reader, const char *leaf) const {
    return base() + "/" + reader + "/" + leaf;
}

// Makes poll() in run() return. The write to a non-blocking eventfd fails when its counter is
// full, and then the descriptor is readable already, so nothing is lost.
void Gateway::wake() {
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) { /* already signalled */ }
}

// The order matters: signals are blocked before any thread exists, and whatever can fail comes
// before the first reader is started, so a failed start leaves no worker running. Descriptors
// opened by then are closed in the destructor.
bool Gateway::start(std::string &error) {
    // The signals are taken from the loop (signalfd); the readers' threads,
    // started below, inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Otherwise a write to a socket that the broker has closed could end the process; with the
    // signal ignored the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signal_fd_ < 0 || wake_fd_ < 0) {
        error = std::string("cannot set up the main loop: ") + std::strerror(errno);
        return false;
    }
    if (!spool_.open(config_.gateway.spool, config_.gateway.spool_limit, error)) return false;

    const BrokerConfig &b = config_.broker;
    Secret password;
    if (!b.password_file.empty()) {
        auto secret = read_secret_file(b.password_file, "the broker password file", error);
        if (!secret) return false;
        password = std::move(*secret);
    }
    // Read only to find a problem at the start; the content is dropped and the link gets the path
    // within its configuration.
    if (!b.key_file.empty() && !read_secret_file(b.key_file, "the client key file", error))
        return false;
    std::string client_id =
        b.client_id.empty() ? "koxd-" + config_.gateway.site + "-" + config_.gateway.id : b.client_id;
    // The will is the text that the broker publishes by itself when the connection breaks. It is
    // fixed now and sent later, so it carries no time. Its topic is the one on which
    // on_connected() says "online".
    JsonObject will;
    will.number("v", int64_t(1)).text("gateway", config_.gateway.id).text("state", "offline");
    will.text("why", "the connection to the gateway was lost");
    MqttLink::Events events;
    // Taken up by the loop, outside the library's callback (whose locks are
    // held there).
    events.connected = [this] { just_connected_ = true; };
    // Message ids belong to the lost connection, so the map is emptied and the spool is told that
    // their events are open again. Clearing the flags makes publish_retained() send each state and
    // info afresh.
    events.disconnected = [this] {
        spool_.connection_lost();
        in_flight_.clear();
        std::lock_guard lock(mutex_);
        for (auto &[name, t] : topics_) t.state_sent = t.info_sent = false;
    };
    // Called with the message id that publish() gave. Ids not in in_flight_ belong to answers,
    // states and the like, for which there is nothing to settle in the spool.
    events.published = [this](int mid, bool accepted) {
        final_acks_.erase(mid);
        auto it = in_flight_.find(mid);
        if (it == in_flight_.end()) return;
        // A refused event is acknowledged in the spool all the same; left there it would be
        // offered again and again.
        if (!accepted) {
            ++command_errors_;
            log_error("the broker did not accept event %llu; it is not sent again",
                      static_cast<unsigned long long>(it->second));
        }
        spool_.acknowledge(it->second);
        ++delivered_;
        std::lock_guard lock(mutex_);
        // An event without a start time, such as one spooled before this start of the program, is
        // delivered without counting in the latencies.
        auto at = spooled_at_.find(it->second);
        if (at != spooled_at_.end()) {
            latencies_ms_.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - at->second).count());
            spooled_at_.erase(at);
        }
        in_flight_.erase(it);
    };
    // Only queued here; run() handles it after service() has returned, so that answers are not
    // published from inside the callback.
    events.message = [this](MqttMessage m) { incoming_.push_back(std::move(m)); };
    if (!mqtt_.configure(b, client_id, password.text(), base() + "/state", will.str(),
                         std::move(events), error))
        return false;
    for (const auto &rc : config_.readers) start_reader(rc);
    log_info("gateway %s of site %s started: %zu readers, topics under %s/", config_.gateway.id.c_str(),
             config_.gateway.site.c_str(), config_.readers.size(), base().c_str());
    return true;
}

void Gateway::start_reader(const ReaderConfig &rc) {
    {
        // The entry is made before the worker starts. The other way round, a reader that came
        // online quickly would have its state overwritten by "not opened yet".
        std::lock_guard lock(mutex_);
        topics_[rc.name] = ReaderTopics{state_json(rc.name, false, "not opened yet"), "", false, true};
    }
    auto worker = std::make_unique<ReaderWorker>(rc, config_.gateway.poll_interval_ms, *this);
    worker->start();
    readers_[rc.name] = std::move(worker);
}

// Stops the readers named (all at once, then waits for each) and takes their
// retained topics off the broker.
void Gateway::stop_readers(const std::vector<std::string> &names) {
    // Callers pass their own copies of the names: erasing from readers_ destroys the map's key,
    // and `n` is still needed after that.
    for (const auto &n : names) readers_.at(n)->request_stop();
    for (const auto &n : names) {
        auto &w = readers_.at(n);
        w->join();
        // The worker's counters would vanish with it; adding them here keeps the totals in the
        // statistics from falling. They are read after join(), when they no longer change.
        retired_errors_ += w->errors();
        retired_reconnections_ += w->reconnections();
        readers_.erase(n);
        std::lock_guard lock(mutex_);
        topics_.erase(n);
        // An empty retained message removes the retained one.
        outgoing_.push_back({reader_topic(n, "state"), "", true, {}});
        outgoing_.push_back({reader_topic(n, "info"), "", true, {}});
    }
}

// Stores the new texts and marks them unsent; the main loop publishes them. Several changes before
// its next turn leave only the last one, which is enough for a retained topic.
void Gateway::reader_online(const std::string &name, const std::string &info_json) {
    {
        std::lock_guard lock(mutex_);
        auto &t = topics_[name];
        t.state = state_json(name, true, "");
        t.info = info_json;
        t.state_sent = t.info_sent = false;
    }
    wake();
}

// The info text is kept, so the topic goes on describing the reader as it was last seen online.
void Gateway::reader_offline(const std::string &name, const std::string &why) {
    {
        std::lock_guard lock(mutex_);
        auto &t = topics_[name];
        t.state = state_json(name, false, why);
        t.state_sent = false;
    }
    wake();
}

void Gateway::card_event(const std::string &name, bool entered, std::span<const uint8_t> uid,
                         int card_type) {
    std::string when = now_text();
    uint64_t id = 0;
    char kind[16] = "";
    // A negative type means unknown: "kind" is then an empty text and "type" is left out. Type 16
    // gives kind "0x10" and type 16.
    if (card_type >= 0) snprintf(kind, sizeof kind, "0x%02X", unsigned(card_type));
    spool_.append(
        name + "/card", reader_topic(name, "card"),
        [&](uint64_t seq) {
            // The payload is built inside the spool's call because it contains the sequence
            // number, which exists only then. The time was taken before, so it is the time of the
            // event.
            JsonObject o;
            o.number("v", int64_t(1)).text("event", entered ? "entered" : "left");
            o.text("uid", hex_upper(uid)).text("kind", kind);
            if (card_type >= 0) o.number("type", int64_t(card_type));
            o.text("reader", name).text("gateway", config_.gateway.id).text("site", config_.gateway.site);
            return o.text("time", when).number("seq", int64_t(seq)).str();
        },
        &id);
    note_spooled(id);
}

// Counts the event and keeps when it was spooled, for its latency; the
// times of events the spool dropped are let go with the oldest.
void Gateway::note_spooled(uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        ++events_;
        spooled_at_[id] = Clock::now();
        while (spooled_at_.size() > config_.gateway.spool_limit) spooled_at_.erase(spooled_at_.begin());
    }
    wake();
}

void Gateway::autoread_message(const std::string &name, uint8_t type,
                               std::span<const uint8_t> message) {
    std::string when = now_text();
    uint64_t id = 0;
    // Only bytes 0x20 to 0x7E count. The bytes 41 42 give message "4142" and text "AB"; a single
    // other byte leaves out "text", while the hex form is always there. An empty message passes
    // and gives an empty text.
    bool printable = std::all_of(message.begin(), message.end(),
                                 [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    spool_.append(
        name + "/autoread", reader_topic(name, "autoread"),
        [&](uint64_t seq) {
            JsonObject o;
            o.number("v", int64_t(1)).text("reader", name).number("type", int64_t(type));
            o.text("message", hex_upper(message));
            if (printable) o.text("text", std::string(message.begin(), message.end()));
            o.text("gateway", config_.gateway.id).text("site", config_.gateway.site);
            return o.text("time", when).number("seq", int64_t(seq)).str();
        },
        &id);
    note_spooled(id);
}

// Ends a job that on_message() submitted. The answer is queued and not published here, since the
// broker link is driven by the main loop.
void Gateway::command_done(CommandJob job) {
    JsonObject o;
    o.number("v", int64_t(1)).text("reader", job.reader).text("command", job.request.command);
    char code[16];
    snprintf(code, sizeof code, "0x%04X", unsigned(job.code));
    o.text("code", code);
    // Inserted as it is because it is JSON text already: a number comes back as a number and a
    // text with its quotes.
    if (!job.request.id_json.empty()) o.raw("id", job.request.id_json);
    // A job that did not run has no status or response, so the answer carries "error" in place of
    // them.
    if (!job.ran) {
        o.text("error", "the reader is offline");
    } else {
        char status[16];
        snprintf(status, sizeof status, "0x%08X", unsigned(job.status));
        const char *name = kox_map_errcode(job.status);
        o.text("status", status).text("status_name", name ? name : "");
        o.text("response", hex_upper(job.response));
    }
    {
        std::lock_guard lock(mutex_);
        // Only commands that ran and gave a status other than 0 count as errors; an offline reader
        // does not.
        if (job.ran && job.status != 0) ++command_errors_;
        outgoing_.push_back({job.response_topic, o.text("time", now_text()).str(), false,
                             std::move(job.correlation)});
    }
    wake();
}

std::string Gateway::response_topic(const std::string &reader, const MqttMessage &message) const {
    std::string fallback = reader_topic(reader, "cmd") + "/response";
    const std::string &asked = message.response_topic;
    if (asked.empty()) return fallback;
    // A requester may name where the answer goes, but not into the event
    // topics of a gateway, where an answer could pass for an event.
    bool in_tree = asked.rfind(config_.gateway.prefix + "/", 0) == 0;
    // The text "/response" has 9 characters. With prefix "kox", an answer to kox/a/b/r1/card is
    // turned away, kox/a/b/r1/cmd/response is taken, and a topic outside kox/ may have any ending.
    bool is_response = asked.size() >= 9 && asked.compare(asked.size() - 9, 9, "/response") == 0;
    // '+' and '#' are wildcards for subscriptions; MQTT does not allow them in a topic that is
    // published to.
    if ((in_tree && !is_response) || asked.find_first_of("+#") != std::string::npos) {
        log_warning("reader %s: a command asked for its answer on %s; answered on %s instead",
                    reader.c_str(), asked.c_str(), fallback.c_str());
        return fallback;
    }
    return asked;
}

// For requests that never reach a worker. It runs in the main loop and so publishes directly.
// `req` is null when the payload could not be parsed; the correlation data of the message still
// lets the requester match the answer.
void Gateway::answer_error(const std::string &reader, const CommandRequest *req,
                           const MqttMessage &message, const std::string &text) {
    JsonObject o;
    o.number("v", int64_t(1)).text("reader", reader);
    if (req) {
        o.text("command", req->command);
        if (!req->id_json.empty()) o.raw("id", req->id_json);
    }
    o.text("error", text).text("time", now_text());
    mqtt_.publish(response_topic(reader, message), o.str(), 1, false, &message.correlation);
}

// Decides in a fixed order: topic, reader, payload, command name, allow-list. The first one that
// fails is answered and ends the request, except that a foreign topic is passed over in silence.
void Gateway::on_message(MqttMessage message) {
    std::string head = base() + "/";
    if (message.topic.rfind(head, 0) != 0) return;
    std::string rest = message.topic.substr(head.size());
    auto slash = rest.find('/');
    // Compares all that follows the reader's name, so "r1/cmd" is taken and "r1/cmd/response" is
    // not.
    if (slash == std::string::npos || rest.substr(slash) != "/cmd") return;
    std::string reader = rest.substr(0, slash);
    std::string error;
    // Parsed before the reader is looked up, so that the answer about an unknown reader can still
    // carry the command and id.
    auto req = parse_command_request(message.payload, error);
    auto it = readers_.find(reader);
    if (it == readers_.end()) {
        answer_error(reader, req ? &*req : nullptr, message, "no reader " + reader + " on this gateway");
        return;
    }
    if (!req) {
        log_warning("reader %s: a command request was refused: %s", reader.c_str(), error.c_str());
        answer_error(reader, nullptr, message, error);
        return;
    }
    auto code = command_code_of(req->command);
    if (!code) {
        answer_error(reader, &*req, message, "unknown command " + req->command);
        return;
    }
    // The check is made on the number, so a command written as a 0x code meets the same rule as
    // its name.
    if (!allowed_.count(*code)) {
        ++refused_;
        const char *name = kox_map_cmdcode(*code);
        log_warning("reader %s: command %s refused: it is not on the allow-list ([commands] allow)",
                    reader.c_str(), name ? name : req->command.c_str());
        answer_error(reader, &*req, message,
                     "command " + req->command + " is not allowed on this gateway ([commands] allow)");
        return;
    }
    ++commands_;
    CommandJob job;
    job.reader = reader;
    job.code = *code;
    // req is empty from here on; whatever needs it has to come before.
    job.request = std::move(*req);
    job.response_topic = response_topic(reader, message);
    job.correlation = std::move(message.correlation);
    // The answer comes later through command_done(), which finds topic and correlation in the job.
    it->second->submit(std::move(job));
}

// Runs once for each new connection, so the subscription is there even if the broker has kept
// nothing of the last one.
void Gateway::on_connected() {
    mqtt_.subscribe(base() + "/+/cmd", 1);
    JsonObject o;
    o.number("v", int64_t(1)).text("gateway", config_.gateway.id).text("state", "online");
    o.text("version", KOXD_VERSION).text("time", now_text());
    // Retained, so it replaces the "offline" that the will may have left on the same topic.
    mqtt_.publish(base() + "/state", o.str(), 1, true);
    {
        std::lock_guard lock(mutex_);
        for (auto &[name, t] : topics_) t.state_sent = t.info_sent = false;
    }
    stats_due_ = true; // drops while the broker was away are told at once
}

// Published with no lock held (the readers take the lock to change them);
// a state that changed meanwhile goes out at the next turn.
void Gateway::publish_retained() {
    struct Due {
        std::string reader, leaf, payload;
    };
    std::vector<Due> due;
    {
        std::lock_guard lock(mutex_);
        for (auto &[name, t] : topics_) {
            // Copies are taken under the lock, so the texts can change while they are being
            // published.
            if (!t.state_sent) due.push_back({name, "state", t.state});
            if (!t.info_sent && !t.info.empty()) due.push_back({name, "info", t.info});
        }
    }
    for (const Due &d : due) {
        // Without a broker the rest stays marked unsent and is tried again at a later turn.
        if (mqtt_.publish(reader_topic(d.reader, d.leaf.c_str()), d.payload, 1, true) < 0) return;
        std::lock_guard lock(mutex_);
        auto it = topics_.find(d.reader);
        if (it == topics_.end()) continue;
        bool is_state = d.leaf == "state";
        // Marked as sent only if the text is still the one published. If the reader has gone
        // offline in between, the flag stays false and the newer state follows.
        if ((is_state ? it->second.state : it->second.info) == d.payload)
            (is_state ? it->second.state_sent : it->second.info_sent) = true;
    }
}

// Answers and removals; what cannot go now (no broker) is dropped, since the
// retained topics are published afresh at the next connection anyway.
void Gateway::flush_outgoing() {
    std::deque<Outgoing> out;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the queue in one step and keeps the lock short; answers that arrive
        // during the publishing wait for the next turn.
        out.swap(outgoing_);
    }
    for (auto &m : out)
        if (mqtt_.publish(m.topic, m.payload, 1, m.retain, &m.correlation) < 0 && !m.retain)
            log_warning("the answer on %s could not be sent: no broker", m.topic.c_str());
}

// Spooled events, oldest first, while the window has room.
void Gateway::publish_spooled() {
    auto pending = spool_.take_pending(kPublishWindow);
    for (size_t i = 0; i < pending.size(); ++i) {
        int mid = mqtt_.publish(pending[i].topic, pending[i].payload, 1, false);
        if (mid < 0) {
            // The failed event and those after it go back to the spool; the ones before it are
            // already in in_flight_ and stay taken.
            for (size_t k = i; k < pending.size(); ++k) spool_.put_back(pending[k].id);
            return;
        }
        // The link between the broker's acknowledgement and the spooled event: the published
        // callback in start() looks it up by this id.
        in_flight_[mid] = pending[i].id;
    }
}

std::string Gateway::stats_json() {
    size_t online = 0;
    std::vector<double> latencies;
    uint64_t events;
    {
        std::lock_guard lock(mutex_);
        for (auto &[name, t] : topics_) online += t.state.find("\"online\"") != std::string::npos;
        // Takes the latencies away, so each message covers the time since the last one. The other
        // numbers are totals since the start.
        latencies.swap(latencies_ms_);
        events = events_;
    }
    // Sums the readers that are gone and, below, those still running.
    uint64_t errors = retired_errors_ + command_errors_, reconnections = retired_reconnections_;
    for (auto &[name, w] : readers_) {
        errors += w->errors();
        reconnections += w->reconnections();
    }
    JsonObject spool, latency;
    spool.number("depth", int64_t(spool_.depth())).number("limit", int64_t(config_.gateway.spool_limit));
    spool.number("dropped", int64_t(spool_.dropped()));
    latency.number("count", int64_t(latencies.size()));
    latency.number("p50", percentile(latencies, 0.5)).number("p99", percentile(latencies, 0.99));
    latency.number("max", latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    JsonObject o;
    o.number("v", int64_t(1)).text("gateway", config_.gateway.id);
    o.number("uptime_s", int64_t(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count()));
    o.number("readers", int64_t(readers_.size())).number("readers_online", int64_t(online));
    o.number("events", int64_t(events)).number("delivered", int64_t(delivered_));
    o.number("commands", int64_t(commands_)).number("commands_refused", int64_t(refused_));
    o.number("errors", int64_t(errors)).number("reader_reconnections", int64_t(reconnections));
    o.number("broker_reconnections", int64_t(mqtt_.reconnections()));
    o.raw("spool", spool.str()).raw("latency_ms", latency.str());
    return o.text("time", now_text()).str();
}

void Gateway::publish_stats() {
    // stats_json() is not called without a broker, so the latencies gathered so far wait for the
    // next message. The due mark can be cleared regardless, as on_connected() sets it again.
    if (mqtt_.connected()) mqtt_.publish(base() + "/stats", stats_json(), 1, false);
    stats_due_ = false;
}

// Brings the running readers in line with the file. An invalid file changes nothing, because it is
// loaded completely before anything is touched.
void Gateway::reload() {
    std::string error;
    auto fresh = load_config(config_.path, error);
    if (!fresh) {
        log_error("reload refused, the running configuration stays: %s", error.c_str());
        return;
    }
    const GatewayConfig &g = fresh->gateway, &o = config_.gateway;
    if (g.prefix != o.prefix || g.site != o.site || g.id != o.id || g.spool != o.spool ||
        fresh->broker.host != config_.broker.host || fresh->broker.port != config_.broker.port)
        log_warning("reload: changes to [gateway] topics, spool and [broker] take effect at the next start");
    std::vector<std::string> gone;
    for (auto &entry : readers_) {
        const ReaderConfig &running = entry.second->config();
        auto same = std::find_if(fresh->readers.begin(), fresh->readers.end(), [&](const ReaderConfig &r) {
            return r.name == running.name && r.same_connection(running);
        });
        // A reader whose settings changed is stopped here and, its name being free again, started
        // below with the new ones. Discovered readers are not in the file, so their absence there
        // does not stop them.
        if (same == fresh->readers.end() && !running.discovered) gone.push_back(entry.first);
    }
    stop_readers(gone);
    size_t added = 0;
    for (const auto &r : fresh->readers)
        if (!readers_.count(r.name)) {
            start_reader(r);
            ++added;
        }
    allowed_.clear();
    allowed_.insert(fresh->allowed_commands.begin(), fresh->allowed_commands.end());
    config_.readers = fresh->readers;
    config_.allowed_commands = fresh->allowed_commands;
    // Of [gateway] only these two values are taken over. The others keep running as they were, so
    // a reader started by a reload still gets the old poll_interval.
    config_.gateway.discover_usb = g.discover_usb;
    config_.gateway.stats_interval_s = g.stats_interval_s;
    log_info("configuration reloaded: %zu readers stopped, %zu started, %zu kept", gone.size(), added,
             readers_.size() - added);
}

// USB readers that are there now: configured ones are opened at once,
// unknown ones are served when discover_usb is on, and discovered ones that
// went away are stopped.
void Gateway::scan_usb() {
    bool any_usb = config_.gateway.discover_usb;
    // Listing the USB devices is skipped when no reader could profit from it.
    for (auto &[name, w] : readers_) any_usb |= w->config().usb.has_value();
    if (!any_usb) return;
    std::set<int64_t> present;
    kox_ioiter *it = kox_ioiter_create_usb_hid();
    for (kox_protocol *io = nullptr;;) {
        kox_errcode rc = kox_ioiter_next(it, &io);
        if (rc == KOX_ERR_OUT_OF_MEMORY) continue;
        if (rc != KOX_OK || !io) break;
        kox_usb_hid_info info;
        if (kox_get_usb_hid_info(io, &info) == KOX_OK) present.insert(info.serial_number);
        // Each device the iterator hands out is destroyed here; only its serial number is kept.
        // The workers open the readers themselves.
        kox_destroy(io);
    }
    kox_ioiter_destroy(&it);
    std::vector<std::string> gone;
    std::set<int64_t> served;
    for (auto &[name, w] : readers_) {
        const auto &usb = w->config().usb;
        if (!usb) continue;
        // Recorded for configured and discovered readers alike, so that discovery below does not
        // start a second worker for the same serial number.
        served.insert(*usb);
        if (present.count(*usb)) w->poke();
        else if (w->config().discovered) gone.push_back(name);
    }
    // Waits until the loop above has ended, since stopping erases from readers_.
    if (!gone.empty()) stop_readers(gone);
    if (!config_.gateway.discover_usb) return;
    for (int64_t serial : present) {
        if (served.count(serial)) continue;
        ReaderConfig rc;
        rc.name = "usb-" + std::to_string(serial);
        rc.usb = serial;
        rc.discovered = true;
        // The name may already belong to a reader of the configuration, which is then left as it
        // is.
        if (readers_.count(rc.name)) continue;
        log_info("found USB reader %lld: serving it as %s", static_cast<long long>(serial), rc.name.c_str());
        start_reader(rc);
    }
}

// Each turn waits, takes signals and messages, publishes what is due and then does the timed work.
// Broker, spool acknowledgements and the reader map are handled on this one thread. The result is
// the exit status: 0 after a stopping signal, 1 when poll() fails.
int Gateway::run() {
    auto next_stats = Clock::now() + std::chrono::seconds(config_.gateway.stats_interval_s);
    // The scan is due at once, so USB readers are found in the first turn.
    auto next_sync = Clock::now() + kSpoolSyncEvery, next_scan = Clock::now();
    for (;;) {
        int sock = mqtt_.socket();
        // The broker's socket last: while disconnected it is -1, which poll() passes over.
        pollfd fds[4] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {usb_watch_.fd(), POLLIN, 0},
                         {sock, POLLIN, 0}};
        if (sock >= 0 && mqtt_.want_write()) fds[3].events |= POLLOUT;
        // At most 250 ms, so the timed work below is looked at even when nothing happens on the
        // descriptors.
        auto timeout = std::min<std::chrono::milliseconds>(mqtt_.next_timeout(), std::chrono::milliseconds(250));
        int n = poll(fds, 4, int(timeout.count()));
        // After an interruption the turn goes on; revents was set to 0 above, so nothing counts as
        // ready.
        if (n < 0 && errno != EINTR) {
            log_error("poll: %s", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo si;
            // Several signals may be waiting; the descriptor is non-blocking, so the read fails
            // and ends the loop when none is left.
            while (read(signal_fd_, &si, sizeof si) == sizeof si) {
                if (si.ssi_signo == SIGHUP) {
                    log_info("SIGHUP: reloading %s", config_.path.c_str());
                    reload();
                } else {
                    log_info("%s: stopping", strsignal(int(si.ssi_signo)));
                    shut_down();
                    return 0;
                }
            }
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // One read sets the counter to 0 however often wake() was called. It comes before the
            // queues are looked at: a wake() after it makes the next poll() return at once, so no
            // entry is overlooked.
            if (read(wake_fd_, &count, sizeof count) < 0) { /* nothing to take */ }
        }
        if ((fds[2].revents & POLLIN) && usb_watch_.changed()) next_scan = Clock::now();
        bool readable = sock >= 0 && (fds[3].revents & (POLLIN | POLLERR | POLLHUP));
        bool writable = sock >= 0 && (fds[3].revents & POLLOUT);
        // Called at each turn, even with nothing readable or writable. The callbacks set in
        // start() fill just_connected_ and incoming_ for the lines below.
        mqtt_.service(readable, writable);
        // The connection may have come and gone within one service() call, hence the second test.
        // The mark is cleared either way; a later connection sets it anew.
        if (just_connected_ && mqtt_.connected()) on_connected();
        just_connected_ = false;
        while (!incoming_.empty()) {
            on_message(std::move(incoming_.front()));
            incoming_.pop_front();
        }
        if (mqtt_.connected()) {
            // Removals first: a reader stopped and started again by a reload
            // must end with its new state, not with the removal.
            flush_outgoing();
            publish_retained();
            publish_spooled();
            // Sends what was just queued instead of leaving it until the next poll().
            if (mqtt_.want_write()) mqtt_.service(false, true);
        } else {
            // Empties the queue while there is no broker, so that answers do not pile up and
            // arrive long after their requests.
            flush_outgoing();
        }
        auto now = Clock::now();
        if (stats_due_ || now >= next_stats) {
            publish_stats();
            // Counted from now and not from the last due time, so a late turn is not followed by a
            // burst of messages.
            next_stats = now + std::chrono::seconds(config_.gateway.stats_interval_s);
        }
        if (now >= next_sync) {
            spool_.sync();
            next_sync = now + kSpoolSyncEvery;
        }
        if (now >= next_scan) {
            scan_usb();
            next_scan = now + kUsbScanEvery;
        }
    }
}

// Stops the readers, tells the broker that they and the gateway are offline,
// delivers what it can of the spool in the time left, and disconnects.
void Gateway::shut_down() {
    // The time starts before the readers are joined, so slow readers shorten what is left for the
    // delivery.
    auto deadline = Clock::now() + kShutdownBudget;
    for (auto &[name, w] : readers_) w->request_stop();
    // Once the threads have ended, no callback can add an event or set a state after the "offline"
    // messages.
    for (auto &[name, w] : readers_) w->join();
    if (mqtt_.connected()) {
        std::vector<std::string> names;
        {
            std::lock_guard lock(mutex_);
            for (auto &[name, t] : topics_) names.push_back(name);
        }
        for (const auto &name : names)
            final_acks_.insert(mqtt_.publish(reader_topic(name, "state"),
                                             state_json(name, false, "the gateway stopped"), 1, true));
        JsonObject o;
        o.number("v", int64_t(1)).text("gateway", config_.gateway.id).text("state", "offline");
        o.text("why", "the gateway stopped").text("time", now_text());
        final_acks_.insert(mqtt_.publish(base() + "/state", o.str(), 1, true));
        // Sends the answers of commands that ended while the readers were stopping.
        flush_outgoing();
        // Ends when everything is acknowledged, when the time is up or when the connection is
        // lost. Events still unsent remain in the spool.
        while (Clock::now() < deadline && mqtt_.connected()) {
            publish_spooled();
            // Everything acknowledged, so that no answer of the broker is
            // left unread when the socket closes (which would reset the
            // connection and make the broker publish the will).
            if (in_flight_.empty() && final_acks_.empty() && spool_.depth() == 0 &&
                !mqtt_.want_write())
                break;
            int sock = mqtt_.socket();
            pollfd fd{sock, short(POLLIN | (mqtt_.want_write() ? POLLOUT : 0)), 0};
            // Without a socket no descriptor is passed and this is a plain wait. The 20 ms keep
            // the deadline in view: 800 ms allow about 40 quiet rounds.
            poll(&fd, sock >= 0 ? 1 : 0, 20);
            mqtt_.service(fd.revents & (POLLIN | POLLERR | POLLHUP), fd.revents & POLLOUT);
        }
        mqtt_.disconnect();
    }
    readers_.clear();
    spool_.close();
    log_info("stopped; %zu events stay in the spool", spool_.depth());
}

} // namespace koxd
