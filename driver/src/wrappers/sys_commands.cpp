// System command wrappers: buffer sizes, resets, power, information, port.
#include "kox_driver_sys.h"
#include "wrappers/sys_table.h"

using namespace kox_drv;

namespace {

// Commands with a fixed request and no answer.
kox_drv_status run_plain(int handle, const CommandRow &row, uint32_t timeout,
                         std::span<const uint8_t> request, uint32_t *dev_status) {
    // The empty answer span gives the reader call a null buffer of size 0. Only the status is
    // kept, so a payload that came anyway goes unreported.
    return exchange(handle, row, timeout, request, {}, dev_status).status;
}

// Commands answered with a fixed number of bytes.
template <size_t N>
kox_drv_status run_fixed(int handle, const CommandRow &row, std::array<uint8_t, N> &out,
                         uint32_t *dev_status) {
    Reply r = exchange(handle, row, row.timeout(), {}, out, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    // Only a short answer fails. An overflowing one is seen as exactly N bytes and passes.
    return r.bytes.size() < N ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK;
}

// Fetches the three sizes in the order the reader sends them; both callers below rely on that
// order.
kox_drv_status read_buffer_sizes(int handle, uint16_t sizes[3], uint32_t *dev_status) {
    std::array<uint8_t, 6> out{};
    kox_drv_status s = run_fixed(handle, sys::row(sys::GetBufferSize), out, dev_status);
    if (s != KOX_DRV_OK) return s;
    // No failed() check is needed, because run_fixed has already made sure that all 6 bytes
    // arrived.
    Answer a(out);
    for (int i = 0; i < 3; ++i) sizes[i] = a.u16();
    return KOX_DRV_OK;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status syscmd_get_buffer_size(int handle, uint16_t *size1, uint16_t *size2,
                                                  uint16_t *size3, uint32_t *dev_status) {
    // Checked before sending, so a refused call leaves the reader alone and sets the device status
    // to 0.
    if (!size1 || !size2 || !size3) return refuse(dev_status);
    // Reading into a local array keeps the caller's three outputs unchanged when the command
    // fails.
    uint16_t sizes[3];
    kox_drv_status s = read_buffer_sizes(handle, sizes, dev_status);
    if (s != KOX_DRV_OK) return s;
    *size1 = sizes[0];
    *size2 = sizes[1];
    *size3 = sizes[2];
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status syscmd_auto_setup(int handle, uint32_t *dev_status) {
    uint16_t sizes[3];
    kox_drv_status s = read_buffer_sizes(handle, sizes, dev_status);
    if (s != KOX_DRV_OK) return s;
    // The order changes here: the third reported size goes first, then the first and the second.
    // Reported sizes of 128, 256 and 1024 become the arguments 1024, 128, 256.
    return kox_set_bufsize(handle, uint32_t(sizes[2]), uint32_t(sizes[0]), uint32_t(sizes[1]));
}

KOX_DRV_API kox_drv_status syscmd_hf_reset(int handle, uint8_t off_time, uint32_t *dev_status) {
    const auto &row = sys::row(sys::HFReset);
    // off_time is both the byte sent and the extra wait: 200 gives a timeout of 50 + 200 = 250 ms.
    return run_plain(handle, row, row.timeout(off_time), {&off_time, 1}, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_reset(int handle, uint32_t *dev_status) {
    const auto &row = sys::row(sys::Reset);
    return run_plain(handle, row, row.timeout(), {}, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_get_info(int handle, char *text, uint32_t *dev_status) {
    if (!text) return refuse(dev_status);
    const auto &row = sys::row(sys::GetInfo);
    // The answer lands directly in the caller's memory, so text must have room for
    // KOX_DRV_SYS_INFO_SIZE bytes. The call does not tell how many of them arrived.
    std::span<uint8_t> out(reinterpret_cast<uint8_t *>(text), KOX_DRV_SYS_INFO_SIZE);
    return exchange(handle, row, row.timeout(), {}, out, dev_status).status;
}

KOX_DRV_API kox_drv_status syscmd_get_boot_status(int handle, uint32_t *boot_status,
                                                  uint32_t *dev_status) {
    if (!boot_status) return refuse(dev_status);
    std::array<uint8_t, 4> out{};
    kox_drv_status s = run_fixed(handle, sys::row(sys::GetBootStatus), out, dev_status);
    // Decoded only on success; after a failure the caller's value is unchanged.
    if (s == KOX_DRV_OK) *boot_status = Answer(out).u32();
    return s;
}

KOX_DRV_API kox_drv_status syscmd_get_port(int handle, uint16_t *port, uint32_t *dev_status) {
    if (!port) return refuse(dev_status);
    std::array<uint8_t, 2> out{};
    kox_drv_status s = run_fixed(handle, sys::row(sys::GetPort), out, dev_status);
    if (s == KOX_DRV_OK) *port = Answer(out).u16();
    return s;
}

KOX_DRV_API kox_drv_status syscmd_set_port(int handle, uint32_t port, uint32_t *dev_status) {
    std::array<uint8_t, 2> req{};
    // The temporary writer fills req in place. The whole array is then sent, so its size must
    // equal the bytes written.
    Request(req).u16(port);
    const auto &row = sys::row(sys::SetPort);
    return run_plain(handle, row, row.timeout(), req, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_config_port(int handle, uint32_t mask, uint32_t config,
                                              uint32_t *dev_status) {
    std::array<uint8_t, 4> req{};
    // The mask goes before the configuration, two bytes each, which fills the array exactly.
    Request(req).u16(mask).u16(config);
    const auto &row = sys::row(sys::ConfigPort);
    return run_plain(handle, row, row.timeout(), req, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_power_down(int handle, uint32_t *dev_status) {
    const auto &row = sys::row(sys::PowerDown);
    return run_plain(handle, row, row.timeout(), {}, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_set_protocol(int handle, uint8_t protocol, uint32_t *dev_status) {
    const auto &row = sys::row(sys::SelectProtocol);
    // The request is the parameter itself, which lives until the exchange has returned.
    return run_plain(handle, row, row.timeout(), {&protocol, 1}, dev_status);
}

} // extern "C"
