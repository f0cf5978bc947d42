// Virtual readers answered by the simulator's reader model.
#include "reports.h"

#include "model/reader.h"

namespace hidsim {

namespace {
class ModelEndpoint : public ReaderEndpoint {
  public:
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
    kox::sim::Reader reader_;
};
} // namespace

std::unique_ptr<ReaderEndpoint> model_endpoint() {
    return std::make_unique<ModelEndpoint>();
}

} // namespace hidsim
