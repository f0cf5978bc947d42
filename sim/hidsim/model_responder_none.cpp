// Built when the reader model is not part of the tree: virtual readers do
// not answer until a test gives them a responder.
#include "hidsim.h"

namespace hidsim {
Responder model_responder(int64_t) {
    return {};
}
} // namespace hidsim
