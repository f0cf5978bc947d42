// The reader's side of the USB HID reports: which reports a reader has, how
// it unpacks an output report and packs its answer into an input report.
// Written independently of the library's transport so that tests compare two
// implementations.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {
class Reader;
}

namespace hidsim {

constexpr unsigned short kVendorId = 0x7A3C;
constexpr unsigned short kReaderUsagePage = 0xFF00;
constexpr unsigned short kReaderUsage = 1;

// Answers one wire frame written to a reader with the wire frames it sends back.
using Responder = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &)>;

using Clock = std::chrono::steady_clock;

// The reader behind the reports: takes the frames the host wrote and, over
// time, produces the frames it sends back.
class ReaderEndpoint {
  public:
    virtual ~ReaderEndpoint() = default;
    virtual void receive(const std::vector<uint8_t> &frame, Clock::time_point now) = 0;
    // Frames due by `now`, in order.
    virtual std::vector<std::vector<uint8_t>> take(Clock::time_point now) = 0;
    // When take() will next have something without new input, if ever.
    virtual std::optional<Clock::time_point> next_wakeup() const { return std::nullopt; }
    // The reader model behind the endpoint, if it is one.
    virtual kox::sim::Reader *model() { return nullptr; }
};

// An endpoint that answers each frame at once with what `responder` returns.
std::unique_ptr<ReaderEndpoint> responder_endpoint(Responder responder);
// A fresh instance of the simulator's reader model; null when the model is
// not built in.
std::unique_ptr<ReaderEndpoint> model_endpoint();
// An endpoint over an existing reader model, which must outlive it.
std::unique_ptr<ReaderEndpoint> model_endpoint(kox::sim::Reader &reader);

// Single-report readers have no report ids and one report of 230 bytes.
bool is_single_report(unsigned short product_id);
// Payload capacities of the reader's reports, by report id - 1.
std::span<const uint32_t> capacities(unsigned short product_id);

// The wire frame inside an output report as hid_write() hands it over
// (report id byte first, 0 for a single-report reader), or nullopt when the
// report is not one the reader accepts: wrong id, wrong size, bad length.
std::optional<std::vector<uint8_t>> unpack_output_report(unsigned short product_id,
                                                         std::span<const uint8_t> report);

// The input report carrying `frame` as hid_read() delivers it: the smallest
// report that holds the frame, with its id byte for numbered reports, none for
// a single-report reader; nullopt when the frame fits no report.
std::optional<std::vector<uint8_t>> pack_input_report(unsigned short product_id,
                                                      std::span<const uint8_t> frame);

} // namespace hidsim
