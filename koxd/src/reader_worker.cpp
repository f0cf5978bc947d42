/*
 * Runs one reader on its own thread: each pass of the loop in run() opens the reader if it is
 * closed, polls for a card, fetches autoread messages, runs queued commands and sleeps until the
 * interval ends or something wakes it. The queue and the stop and poke flags are shared with other
 * threads under mutex_; the stack and the card state belong to the worker thread and take no lock.
 * Results leave through the sink, called with mutex_ released. Polls and commands can close the
 * reader, so stack_ is tested again before later steps.
 */
#include "reader_worker.h"

#include <algorithm>
#include <chrono>

#include "json.h"
#include "log.h"
#include "secret_file.h"

#include "command_table.h"
#include "kox_catalog.h"
#include "kox_cmd.h"
#include "kox_device_status.h"
#include "kox_errcode.h"
#include "kox_protocol.h"
#include "kox_rs232.h"
#include "kox_secure.h"
#include "kox_usb_hid.h"

namespace koxd {
namespace {

using kox::commands::code_named;

// Short enough that a stop is seen within a second, long enough for a reader.
constexpr uint32_t kPollTimeoutMs = 300;
constexpr auto kFirstPause = std::chrono::milliseconds(500);
constexpr auto kLongestPause = std::chrono::seconds(30);
// Caps one pass, so that a reader with many waiting messages cannot hold up card polls and
// commands; the rest follow in the next pass.
constexpr int kAutoreadPerPoll = 8;

// Tells a status answered by the reader itself from a failure on the way to it. Callers rule out
// KOX_OK first.
bool is_reader_status(uint32_t rc) { return (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE; }

std::string status_text(uint32_t rc) {
    const char *name = kox_map_errcode(rc);
    char code[16];
    snprintf(code, sizeof code, "0x%08X", unsigned(rc));
    return name ? std::string(name) + " (" + code + ")" : std::string(code);
}

void wipe(uint8_t *p, size_t n) {
    volatile uint8_t *b = p;
    while (n--) *b++ = 0;
}

} // namespace

ReaderWorker::ReaderWorker(ReaderConfig config, uint32_t poll_interval_ms, ReaderSink &sink)
    : config_(std::move(config)), poll_interval_ms_(poll_interval_ms), sink_(sink) {}

// The thread uses the members, and destroying a std::thread that is still joinable ends the
// process, so it has to be over by now.
ReaderWorker::~ReaderWorker() {
    request_stop();
    join();
}

void ReaderWorker::start() { thread_ = std::thread([this] { run(); }); }

void ReaderWorker::request_stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

void ReaderWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void ReaderWorker::submit(CommandJob job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void ReaderWorker::poke() {
    std::lock_guard lock(mutex_);
    poked_ = true;
    wake_.notify_all();
}

// Queued jobs end the wait only while the reader is open; while it is closed they stay until the
// pause is over, so they cannot cut the retry pause short. A poke ends either wait, once.
bool ReaderWorker::wait(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, pause, [&] { return stop_ || poked_ || (!jobs_.empty() && stack_); });
    poked_ = false;
    return !stop_;
}

void ReaderWorker::run() {
    auto pause = std::chrono::milliseconds(kFirstPause);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        if (!stack_ && !connect()) {
            run_commands(); // answered as "offline"
            if (!wait(pause)) break;
            // The pauses run 500 ms, 1 s, 2 s, 4 s, 8 s, 16 s and then 30 s, since 32 s is cut to
            // the limit. A poke shortens one wait but does not reset the series.
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
            continue;
        }
        pause = kFirstPause;
        poll_card();
        if (stack_ && autoread_) poll_autoread();
        run_commands();
        if (!wait(std::chrono::milliseconds(poll_interval_ms_))) break;
    }
    if (stack_) disconnect("the gateway stops");
    // With the stack gone, jobs still queued are handed back with `ran` false instead of being run
    // or dropped.
    run_commands();
}

// One status is carried through all steps, so the first failure skips the rest and ends in the
// common cleanup below.
bool ReaderWorker::connect() {
    kox_protocol *stack = kox_create();
    kox_protocol *io = config_.usb ? kox_create_usb_hid(*config_.usb)
                                   : kox_create_rs232(config_.port.c_str(), config_.baud, config_.parity);
    uint32_t rc = stack ? kox_set_io(stack, io) : KOX_ERR_OUT_OF_MEMORY;
    // Without a stack nothing has taken the I/O object over; on the other paths only the stack is
    // destroyed.
    if (!stack) kox_destroy(io);
    std::string why;
    if (rc == KOX_OK && config_.level) {
        uint8_t key[16];
        if (!read_key_file(config_.key_file, key, why)) {
            rc = KOX_ERR_INVALID_KEY;
        } else {
            rc = kox_set_crypto(stack, kox_create_secure_channel(config_.level, key, 0));
            wipe(key, sizeof key);
        }
    }
    if (rc == KOX_OK) rc = kox_open(stack);
    if (rc != KOX_OK) {
        kox_destroy(stack);
        if (why.empty()) why = "cannot open it: " + status_text(rc);
        // Retries that fail with the same code are reported once. A successful open clears the
        // code, so the next failure is reported again.
        if (rc != last_open_error_) {
            log_warning("reader %s (%s): %s; trying again", config_.name.c_str(),
                        config_.connection().c_str(), why.c_str());
            sink_.reader_offline(config_.name, why);
        }
        last_open_error_ = rc;
        return false;
    }
    // Set only after a successful open: a non-null stack_ means an open reader everywhere else.
    stack_ = stack;
    last_open_error_ = 0;
    // poll_autoread() may have cleared this on the last connection, so each new one starts from
    // the configuration.
    autoread_ = config_.autoread;
    if (was_online_) ++reconnections_;
    was_online_ = true;
    log_info("reader %s (%s) is online", config_.name.c_str(), config_.connection().c_str());
    sink_.reader_online(config_.name, info_json());
    return true;
}

// The reader's information record for the info topic.
std::string ReaderWorker::info_json() {
    JsonObject o;
    o.number("v", int64_t(1)).text("reader", config_.name).text("connection", config_.connection());
    uint8_t info[KOX_SYS_INFO_LEN];
    if (kox_exec_Sys_GetInfo(stack_, info) == KOX_OK) {
        // The field has a fixed length and may lack a terminator: it is cut at the first NUL, then
        // trailing blanks go and bytes outside printable ASCII become '?'.
        std::string text(reinterpret_cast<char *>(info), sizeof info);
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        for (char &c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        o.text("firmware", text);
    }
    kox_usb_hid_info usb;
    if (config_.usb && kox_get_usb_hid_info(stack_, &usb) == KOX_OK) {
        o.number("serial_number", int64_t(usb.serial_number)).number("product_id", int64_t(usb.product_id));
        o.text("path", usb.path);
    }
    if (config_.level) o.number("secure_level", int64_t(config_.level));
    o.text("time", rfc3339_utc(std::chrono::system_clock::now()));
    return o.str();
}

// Reports a present card as gone before the reader goes offline, so every entry is matched by a
// leaving event. Callers must not use the stack afterwards.
void ReaderWorker::disconnect(const std::string &why) {
    if (card_present_) sink_.card_event(config_.name, false, uid_, card_type_);
    card_present_ = false;
    kox_destroy(stack_);
    stack_ = nullptr;
    log_info("reader %s (%s) is offline: %s", config_.name.c_str(), config_.connection().c_str(),
             why.c_str());
    sink_.reader_offline(config_.name, why);
}

// Any status from the reader, in either call, counts as no card; other failures close the reader.
// A card swapped between two polls yields a leaving event, then an entering one.
void ReaderWorker::poll_card() {
    static const uint8_t kAnyCard[4] = {0, 0, 0, 0};
    uint8_t answer[32];
    uint32_t len = 0;
    uint32_t rc = kox_exec_cmd(stack_, code_named("VHL.Select"), kAnyCard, sizeof kAnyCard, answer,
                               sizeof answer, &len, kPollTimeoutMs);
    int card_type = rc == KOX_OK && len > 0 ? answer[0] : -1;
    uint8_t snr[32];
    uint32_t snr_len = 0;
    if (rc == KOX_OK)
        rc = kox_exec_cmd(stack_, code_named("VHL.GetSnr"), nullptr, 0, snr, sizeof snr, &snr_len,
                          kPollTimeoutMs);
    if (rc != KOX_OK && !is_reader_status(rc)) {
        ++errors_;
        disconnect("the reader stopped answering: " + status_text(rc));
        return;
    }
    // The four-iterator form compares lengths too, so a 4-byte number does not match a 7-byte one
    // that starts with the same bytes.
    bool same = card_present_ && rc == KOX_OK &&
                std::equal(uid_.begin(), uid_.end(), snr, snr + snr_len);
    if (same) return;
    if (card_present_) sink_.card_event(config_.name, false, uid_, card_type_);
    card_present_ = rc == KOX_OK;
    if (!card_present_) return;
    uid_.assign(snr, snr + snr_len);
    card_type_ = card_type;
    sink_.card_event(config_.name, true, uid_, card_type_);
}

void ReaderWorker::poll_autoread() {
    for (int i = 0; i < kAutoreadPerPoll; ++i) {
        uint8_t type = 0, message[256];
        uint32_t len = 0;
        uint32_t rc = kox_exec_AR_GetMessage(stack_, &type, message, sizeof message, &len);
        if (rc == KOX_OK) {
            // The span points into a buffer on this stack frame, so the sink must copy what it
            // keeps.
            sink_.autoread_message(config_.name, type, std::span<const uint8_t>(message, len));
            continue;
        }
        if (rc == KOX_AR_ErrArDisabled || rc == KOX_ERR_STATUS(0x0501, 0x41)) {
            autoread_ = false; // autoread is off on this reader, or it has none
            // A buffer overflow or a malformed payload ends this pass but leaves the reader open.
            log_debug("reader %s: no autoread messages (%s)", config_.name.c_str(),
                      status_text(rc).c_str());
        } else if (!is_reader_status(rc) && rc != KOX_ERR_BUFFER_OVERFLOW &&
                   rc != KOX_ERR_PAYLOAD_FORMAT) {
            ++errors_;
            disconnect("the reader stopped answering: " + status_text(rc));
        }
        return;
    }
}

void ReaderWorker::run_commands() {
    for (;;) {
        CommandJob job;
        {
            // Held only while a job is taken, so submit() need not wait for a running command.
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (stack_) {
            // Offers the longest response room, then cuts it to the length received, or to nothing
            // on failure.
            job.response.resize(KOX_CMD_PARAMS_MAX_LEN);
            uint32_t len = 0;
            uint32_t rc = kox_exec_cmd(stack_, job.code, job.request.params.data(),
                                       uint32_t(job.request.params.size()), job.response.data(),
                                       uint32_t(job.response.size()), &len, job.request.timeout_ms);
            job.ran = true;
            job.status = rc;
            job.response.resize(rc == KOX_OK ? len : 0);
            job.response.shrink_to_fit();
            if (rc != KOX_OK && !is_reader_status(rc)) ++errors_;
            // Only these I/O errors close the reader; other failures outside the reader's statuses
            // are just counted. The answer goes out first, and jobs behind it are then answered as
            // not run.
            bool lost = rc == KOX_ERR_OPEN_IO || rc == KOX_ERR_WRITE_IO || rc == KOX_ERR_READ_IO;
            sink_.command_done(std::move(job));
            if (lost) disconnect("the reader went away: " + status_text(rc));
        } else {
            sink_.command_done(std::move(job));
        }
    }
}

} // namespace koxd
