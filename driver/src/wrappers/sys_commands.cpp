// System command wrappers: buffer sizes, resets, power, information, port.
// The regular ones are rows (wrappers/wrapper.h); Sys.GetInfo copies what
// the reader sent, however short.
#include "kox_driver_sys.h"
#include "wrappers/wrapper.h"

using namespace kox::drv;

namespace {

constexpr Row kRows[] = {
    // code  request fields  answer fields
    {0x0000, {}, {u16(), u16(), u16()}},                     // Sys.GetBufferSize
    {0x0001, {u8()}, {}},                                    // Sys.HFReset (timeout: + off time)
    {0x0003, {}, {}},                                        // Sys.Reset
    {0x0004, {}, {bytes(KOX_DRV_SYS_INFO_SIZE).or_fewer()}}, // Sys.GetInfo
    {0x0005, {}, {u32()}},                                   // Sys.GetBootStatus
    {0x0006, {}, {u16()}},                                   // Sys.GetPort
    {0x0007, {u16()}, {}},                                   // Sys.SetPort
    {0x000E, {u16(), u16()}, {}},                            // Sys.ConfigPort
    {0x0011, {}, {}},                                        // Sys.PowerDown
    {0x0012, {u8()}, {}},                                    // Sys.SelectProtocol
};
static_assert(rows_valid(kRows));

kox_drv_status read_buffer_sizes(int handle, uint16_t sizes[3], uint32_t *dev_status) {
    return run(find_row(kRows, 0x0000), handle, dev_status, {}, {&sizes[0], &sizes[1], &sizes[2]});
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
    return run(find_row(kRows, 0x0001), handle, dev_status, {off_time});
}

KOX_DRV_API kox_drv_status syscmd_reset(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0003), handle, dev_status, {});
}

KOX_DRV_API kox_drv_status syscmd_get_info(int handle, char *text, uint32_t *dev_status) {
    if (!text) return refuse(dev_status);
    return run(find_row(kRows, 0x0004), handle, dev_status, {}, {text});
}

KOX_DRV_API kox_drv_status syscmd_get_boot_status(int handle, uint32_t *boot_status,
                                                  uint32_t *dev_status) {
    if (!boot_status) return refuse(dev_status);
    return run(find_row(kRows, 0x0005), handle, dev_status, {}, {boot_status});
}

KOX_DRV_API kox_drv_status syscmd_get_port(int handle, uint16_t *port, uint32_t *dev_status) {
    if (!port) return refuse(dev_status);
    return run(find_row(kRows, 0x0006), handle, dev_status, {}, {port});
}

KOX_DRV_API kox_drv_status syscmd_set_port(int handle, uint32_t port, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0007), handle, dev_status, {port});
}

KOX_DRV_API kox_drv_status syscmd_config_port(int handle, uint32_t mask, uint32_t config,
                                              uint32_t *dev_status) {
    return run(find_row(kRows, 0x000E), handle, dev_status, {mask, config});
}

KOX_DRV_API kox_drv_status syscmd_power_down(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0011), handle, dev_status, {});
}

KOX_DRV_API kox_drv_status syscmd_set_protocol(int handle, uint8_t protocol, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0012), handle, dev_status, {protocol});
}

} // extern "C"
