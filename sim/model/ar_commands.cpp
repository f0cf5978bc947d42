// Autoread: every presentation of a card leaves one message, which
// AR.GetMessage hands out oldest first.
#include "model/codes.h"
#include "model/handlers.h"
#include "model/reader.h"

namespace kox::sim {
namespace {

Response get_message(Reader &r, const Command &) {
    auto &messages = r.state().messages;
    if (messages.empty()) return Response::error(st::ArErrNoMessage);
    ArMessage m = std::move(messages.front());
    messages.pop_front();
    std::vector<uint8_t> out{m.type, uint8_t(m.data.size())};
    out.insert(out.end(), m.data.begin(), m.data.end());
    return Response::ok(std::move(out));
}

} // namespace

void install_ar_commands(HandlerTable &table) {
    table.add(row_named("AR.GetMessage"), get_message);
}

} // namespace kox::sim
