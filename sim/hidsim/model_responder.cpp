// Virtual readers answered by the simulator's reader model.
#include "reports.h"

#include "model/reader.h"

namespace hidsim {

namespace {
class ModelEndpoint : public ReaderEndpoint {
  public:
    explicit ModelEndpoint(kox::sim::Reader &reader) : reader_(reader) {}
    void receive(const std::vector<uint8_t> &frame, Clock::time_point now) override {
        reader_.feed(frame, now);
    }
    std::vector<std::vector<uint8_t>> take(Clock::time_point now) override {
        std::vector<std::vector<uint8_t>> frames;
        for (auto &chunk : reader_.take_output(now)) frames.push_back(std::move(chunk.bytes));
        return frames;
    }
    std::optional<Clock::time_point> next_wakeup() const override { return reader_.next_wakeup(); }
    kox::sim::Reader *model() override { return &reader_; }

  private:
    kox::sim::Reader &reader_;
};

// An endpoint that owns its reader.
class OwnModelEndpoint : public ModelEndpoint {
  public:
    OwnModelEndpoint() : ModelEndpoint(own_) {}

  private:
    kox::sim::Reader own_; // constructed before use: only its address is taken above
};
} // namespace

std::unique_ptr<ReaderEndpoint> model_endpoint() {
    return std::make_unique<OwnModelEndpoint>();
}

std::unique_ptr<ReaderEndpoint> model_endpoint(kox::sim::Reader &reader) {
    return std::make_unique<ModelEndpoint>(reader);
}

} // namespace hidsim
