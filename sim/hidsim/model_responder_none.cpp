// Built when the reader model is not part of the tree: virtual readers do
// not answer until a test gives them a responder.
#include "reports.h"

namespace hidsim {
std::unique_ptr<ReaderEndpoint> model_endpoint() {
    return nullptr;
}
std::unique_ptr<ReaderEndpoint> model_endpoint(kox::sim::Reader &) {
    return nullptr;
}
} // namespace hidsim
