/*
 * Converts between wire frames and HID reports, seen from the reader. Both directions choose a
 * capacity table by product id and share one layout: a two-byte little-endian length, the frame,
 * then padding up to the capacity. Unpacking expects an id byte in front from either kind of
 * reader, while packing writes one only for numbered reports. The endpoint at the end wraps a
 * plain callback and queues its answers until they are taken.
 */
#include "reports.h"

#include <array>
#include <utility>

namespace hidsim {

namespace {
constexpr std::array<uint32_t, 4> kNumbered{12, 60, 252, 1020};
constexpr std::array<uint32_t, 1> kSingle{230};
} // namespace

bool is_single_report(unsigned short product_id) {
    return product_id >= 40000 && product_id <= 40999;
}

std::span<const uint32_t> capacities(unsigned short product_id) {
    if (is_single_report(product_id)) return kSingle;
    return kNumbered;
}

std::optional<std::vector<uint8_t>> unpack_output_report(unsigned short product_id,
                                                         std::span<const uint8_t> report) {
    auto caps = capacities(product_id);
    if (report.size() < 3) return std::nullopt;
    size_t id = report[0];
    if (is_single_report(product_id)) {
        if (id != 0) return std::nullopt;
        id = 1;
    } else if (id < 1 || id > caps.size()) {
        return std::nullopt;
    }
    uint32_t cap = caps[id - 1];
    size_t n = report[1] | size_t(report[2]) << 8;
    // The padding counts towards the size: id 2 holds 60 bytes, so its report must be exactly 63
    // long. The length is checked separately, as it may not reach past the payload.
    if (report.size() != cap + 3 || n > cap) return std::nullopt;
    return std::vector<uint8_t>(report.begin() + 3, report.begin() + 3 + long(n));
}

std::optional<std::vector<uint8_t>> pack_input_report(unsigned short product_id,
                                                      std::span<const uint8_t> frame) {
    auto caps = capacities(product_id);
    for (size_t i = 0; i < caps.size(); ++i) {
        // The table ascends, so the first fit is the smallest: a 13-byte frame skips 12 and
        // becomes report 2.
        if (caps[i] < frame.size()) continue;
        std::vector<uint8_t> report;
        if (!is_single_report(product_id)) report.push_back(uint8_t(i + 1));
        report.push_back(uint8_t(frame.size()));
        report.push_back(uint8_t(frame.size() >> 8));
        report.insert(report.end(), frame.begin(), frame.end());
        report.resize(report.size() + caps[i] - frame.size(), 0);
        return report;
    }
    return std::nullopt;
}

namespace {
class ResponderEndpoint : public ReaderEndpoint {
  public:
    explicit ResponderEndpoint(Responder r) : responder_(std::move(r)) {}
    void receive(const std::vector<uint8_t> &frame, Clock::time_point) override {
        for (auto &answer : responder_(frame)) pending_.push_back(std::move(answer));
    }
    std::vector<std::vector<uint8_t>> take(Clock::time_point) override {
        return std::exchange(pending_, {});
    }

  private:
    Responder responder_;
    std::vector<std::vector<uint8_t>> pending_;
};
} // namespace

std::unique_ptr<ReaderEndpoint> responder_endpoint(Responder responder) {
    return std::make_unique<ResponderEndpoint>(std::move(responder));
}

} // namespace hidsim
