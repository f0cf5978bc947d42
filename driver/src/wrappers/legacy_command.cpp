#include "wrappers/legacy_command.h"

namespace kox::drv {

Reply exchange(int handle, const CommandRow &row, uint32_t timeout,
               std::span<const uint8_t> request, std::span<uint8_t> answer, uint32_t *dev_status) {
    Reply reply;
    uint32_t received = 0;
    reply.status = exchange(handle, row.code(), request.empty() ? nullptr : request.data(),
                            uint32_t(request.size()), timeout, dev_status,
                            answer.empty() ? nullptr : answer.data(), uint32_t(answer.size()),
                            received, &reply.overflow);
    reply.bytes = answer.first(received);
    return reply;
}

kox_drv_status exchange_for_flags(int handle, const CommandRow &row, uint32_t timeout,
                                  std::span<const uint8_t> request, uint8_t *flags,
                                  uint32_t *dev_status) {
    uint8_t byte = 0;
    Reply r = exchange(handle, row, timeout, request, {&byte, 1}, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!flags) return KOX_DRV_INVALID_PARAMETER;
    Answer a(r.bytes);
    uint8_t value = a.u8();
    if (a.failed()) return a.status();
    *flags = value;
    return KOX_DRV_OK;
}

} // namespace kox::drv
