/**
 * @file
 * System commands of the legacy driver (command group 0x00): buffer sizes,
 * resets and power, reader information, the I/O port and the reader's
 * configuration store (values addressed by a 16-bit key and an 8-bit value
 * id).
 *
 * Every function takes the session handle first and the device status
 * pointer last (may be NULL; see kox_exec_command), runs one reader command
 * and answers a kox_drv_status: the exchange's own status unchanged, or
 * KOX_DRV_INVALID_HANDLE, KOX_DRV_OUT_OF_MEMORY (host memory) and the
 * statuses each function names. Outputs are written only on KOX_DRV_OK.
 * Output pointers not marked "may be NULL" are required; a NULL one gives
 * KOX_DRV_INVALID_PARAMETER before anything is sent. 16-bit values (keys,
 * port values, masks) are passed as 32-bit integers of which the low 16 bits
 * are used; they go to the reader high byte first.
 */
#ifndef KOX_DRIVER_SYS_H
#define KOX_DRIVER_SYS_H

#include <stdint.h>

#include "kox_driver.h"

KOX_BEGIN_DECLS

/** Bytes of the Sys.GetInfo text; no terminating NUL is added. */
#define KOX_DRV_SYS_INFO_SIZE 41
/** Longest value of syscmd_cfg_set_value. */
#define KOX_DRV_CFG_VALUE_MAX 127
/** Largest block of syscmd_cfg_load_block (its length travels in one byte). */
#define KOX_DRV_CFG_BLOCK_MAX 255

/** Sys.GetBufferSize (50 ms): the reader's three buffer sizes. */
KOX_DRV_API kox_drv_status syscmd_get_buffer_size(int handle, uint16_t *size1, uint16_t *size2,
                                                  uint16_t *size3, uint32_t *dev_status);

/** Sys.GetBufferSize, then kox_set_bufsize with the sizes in the order
 * third, first, second. kox_set_bufsize keeps nothing, so this is
 * KOX_DRV_OK whenever the command succeeded and changes nothing. */
KOX_DRV_API kox_drv_status syscmd_auto_setup(int handle, uint32_t *dev_status);

/** Sys.HFReset: switches the field off for `off_time` ms (timeout off_time
 * + 50 ms). */
KOX_DRV_API kox_drv_status syscmd_hf_reset(int handle, uint8_t off_time, uint32_t *dev_status);

/** Sys.Reset (50 ms): restarts the reader. */
KOX_DRV_API kox_drv_status syscmd_reset(int handle, uint32_t *dev_status);

/** Sys.GetInfo (100 ms): copies up to KOX_DRV_SYS_INFO_SIZE bytes of the
 * firmware text into `text` (41 bytes); no NUL is added. */
KOX_DRV_API kox_drv_status syscmd_get_info(int handle, char *text, uint32_t *dev_status);

/** Sys.GetBootStatus (50 ms): the 32-bit boot status. */
KOX_DRV_API kox_drv_status syscmd_get_boot_status(int handle, uint32_t *boot_status,
                                                  uint32_t *dev_status);

/** @{ */
/** Sys.GetPort / Sys.SetPort (50 ms): the levels of the reader's port
 * lines. */
KOX_DRV_API kox_drv_status syscmd_get_port(int handle, uint16_t *port, uint32_t *dev_status);
KOX_DRV_API kox_drv_status syscmd_set_port(int handle, uint32_t port, uint32_t *dev_status);
/** @} */

/** Sys.ConfigPort (50 ms): configures the lines under `mask` as `config`
 * says (2 bytes each). */
KOX_DRV_API kox_drv_status syscmd_config_port(int handle, uint32_t mask, uint32_t config,
                                              uint32_t *dev_status);

/** Sys.PowerDown (50 ms). */
KOX_DRV_API kox_drv_status syscmd_power_down(int handle, uint32_t *dev_status);

/** Sys.SelectProtocol (50 ms): the host protocol byte. */
KOX_DRV_API kox_drv_status syscmd_set_protocol(int handle, uint8_t protocol, uint32_t *dev_status);

/** Sys.CfgGetValue: copies value `id` of `key` into `value` (room for
 * `capacity` bytes) and its length into *length; timeout (capacity + 25) *
 * 20 ms.
 * @retval KOX_DRV_BUFFER_TOO_SMALL the value is longer than `capacity`;
 *         nothing copied
 * @retval KOX_DRV_FRAME_FORMAT the answer holds fewer bytes than its length
 *         byte says
 * @retval KOX_DRV_INVALID_PARAMETER capacity negative */
KOX_DRV_API kox_drv_status syscmd_cfg_get_value(int handle, uint32_t key, uint8_t id,
                                                uint8_t *value, uint32_t *length, int capacity,
                                                uint32_t *dev_status);

/** Sys.CfgSetValue: stores `length` bytes of `value` (timeout (length + 25)
 * * 20 ms).
 * @retval KOX_DRV_INVALID_PARAMETER length above KOX_DRV_CFG_VALUE_MAX
 *         (nothing sent), or value NULL with a length */
KOX_DRV_API kox_drv_status syscmd_cfg_set_value(int handle, uint32_t key, uint8_t id,
                                                const uint8_t *value, uint32_t length,
                                                uint32_t *dev_status);

/** Sys.CfgDelValues (500 ms): deletes value `id` of `key` (the reader's
 * rules: id 0xFF every value of the key, key 0xFFFF with id 0xFF all). */
KOX_DRV_API kox_drv_status syscmd_cfg_del_values(int handle, uint32_t key, uint8_t id,
                                                 uint32_t *dev_status);

/** Sys.CfgGetKeyList (capacity * 40 + 500 ms): copies the keys (2 bytes
 * each, high byte first, as received) into `keys` (room for `capacity`
 * keys) and their number into *count.
 * @retval KOX_DRV_BUFFER_TOO_SMALL more keys than `capacity`
 * @retval KOX_DRV_FRAME_FORMAT the answer holds fewer keys than it counts
 * @retval KOX_DRV_INVALID_PARAMETER capacity negative */
KOX_DRV_API kox_drv_status syscmd_cfg_get_key_list(int handle, uint8_t *keys, uint32_t *count,
                                                   int capacity, uint32_t *dev_status);

/** Sys.CfgGetValueList ((capacity + 25) * 20 ms): the value ids of `key`,
 * one byte each, into `ids` (room for `capacity`), their number into
 * *count. Statuses as syscmd_cfg_get_key_list. */
KOX_DRV_API kox_drv_status syscmd_cfg_get_value_list(int handle, uint32_t key, uint8_t *ids,
                                                     uint32_t *count, int capacity,
                                                     uint32_t *dev_status);

/** Sys.CfgWriteTlvSector ((length + 25) * 20 ms): sends the sector data as
 * given.
 * @retval KOX_DRV_INVALID_PARAMETER data NULL with a length */
KOX_DRV_API kox_drv_status syscmd_cfg_write_tlv_sector(int handle, const uint8_t *data,
                                                       uint32_t length, uint32_t *dev_status);

/** Sys.CfgLoadBlock (4000 ms): block byte, length byte, `length` bytes of
 * `data`.
 * @retval KOX_DRV_INVALID_PARAMETER length above KOX_DRV_CFG_BLOCK_MAX (the
 *         length byte could not say it; nothing sent), or data NULL with a
 *         length */
KOX_DRV_API kox_drv_status syscmd_cfg_load_block(int handle, uint8_t block, const uint8_t *data,
                                                 uint32_t length, uint32_t *dev_status);

KOX_END_DECLS

#endif
