/**
 * @file
 * ISO/IEC 15693 label commands of the legacy driver (command group 0x20),
 * with three commands for my-d labels.
 *
 * Every function takes the session handle first and the device status
 * pointer last (may be NULL; see kox_exec_command), runs one reader command
 * and answers a kox_drv_status: the exchange's own status unchanged, or
 * KOX_DRV_INVALID_HANDLE, KOX_DRV_OUT_OF_MEMORY (host memory) and:
 *  - KOX_DRV_INVALID_PARAMETER: a required input record or data pointer is
 *    NULL or a length negative (nothing sent), or a required output pointer
 *    is NULL (checked after the command; a failed command keeps its status);
 *  - KOX_DRV_FRAME_FORMAT: the reader's answer is shorter than its own
 *    counts and lengths say;
 *  - KOX_DRV_BUFFER_TOO_SMALL: the answer holds more than the caller's
 *    capacity (nothing written).
 * Outputs are written only on KOX_DRV_OK. A flag in a record counts as set
 * when it is 1. "flags" outputs receive the label's response flags byte.
 * UIDs are 8 bytes in the order the reader sends them.
 *
 * @code
 *   iso15693_GetUIDList_request req;
 *   iso15693_UID_entry labels[8];
 *   uint32_t n = 0;
 *   iso15693_init_GetUIDList_request(&req);
 *   if (iso15693_get_uid_list(h, &req, NULL, &n, labels, 8, NULL) == KOX_DRV_OK)
 *       iso15693_set_mode(h, 1, labels[0].uid, NULL);   // address the first one
 * @endcode
 */
#ifndef KOX_DRIVER_ISO15693_H
#define KOX_DRIVER_ISO15693_H

#include <stdint.h>

#include "kox_driver.h"

KOX_BEGIN_DECLS

/** Bytes of data iso15693_myd_read can return. */
#define KOX_DRV_MYD_READ_MAX 11

/** The reader's ISO 15693 parameter byte: bits 3..0. */
typedef struct iso15693_SetParam_request {
    uint8_t param_bit3; /**< flag: bit 3 (0x08) of the parameter byte */
    uint8_t param_bit2; /**< flag: bit 2 (0x04) */
    uint8_t param_bit1; /**< flag: bit 1 (0x02) */
    uint8_t param_bit0; /**< flag: bit 0 (0x01) */
} iso15693_SetParam_request;

/** Which labels iso15693_get_uid_list asks for: flags of its request byte. */
typedef struct iso15693_GetUIDList_request {
    uint8_t use_afi;    /**< 0x10: only labels of `afi` answer */
    uint8_t req_bit3;   /**< 0x08 */
    uint8_t req_bit2;   /**< 0x04 */
    uint8_t with_dsfid; /**< 0x02: each entry carries its DSFID */
    uint8_t req_bit0;   /**< 0x01 */
    uint8_t afi;        /**< application family sent when use_afi is set */
} iso15693_GetUIDList_request;

/** One label in the field, as iso15693_get_uid_list lists it. */
typedef struct iso15693_UID_entry {
    uint8_t uid[8]; /**< the label's UID */
    uint8_t dsfid;  /**< written only when with_dsfid was set */
} iso15693_UID_entry;

/** Fields of items the label does not report are left untouched. */
typedef struct iso15693_SystemInformation {
    uint8_t has_ic_ref;   /**< info flags bit 3: ic_ref was reported */
    uint8_t has_mem_size; /**< info flags bit 2: block_size and block_count were reported */
    uint8_t has_afi;      /**< info flags bit 1: afi was reported */
    uint8_t has_dsfid;    /**< info flags bit 0: dsfid was reported */
    uint8_t uid[8];       /**< the label's UID */
    uint8_t dsfid;        /**< data storage format identifier */
    uint8_t afi;          /**< application family identifier */
    uint8_t block_size;   /**< bytes per block */
    uint8_t block_count;  /**< as sent + 1, in 8 bits: 256 blocks read as 0 */
    uint8_t ic_ref;       /**< IC reference */
} iso15693_SystemInformation;

/** Header of iso15693_custom_command: four bytes sent before the data length. */
typedef struct iso15693_CustomCmd_settings {
    uint8_t param0; /**< request byte 0, sent as given */
    uint8_t option; /**< flag: request byte 1 is 1 when set */
    uint8_t param2; /**< request byte 2, sent as given */
    uint8_t param3; /**< request byte 3, sent as given */
} iso15693_CustomCmd_settings;

/** Header of iso15693_transparent_cmd. */
typedef struct iso15693_TransparentCmd_settings {
    uint8_t flag_10; /**< flag: 0x10 of the control byte */
    uint8_t flag_08; /**< flag: 0x08 */
    uint8_t flag_04; /**< flag: 0x04 */
    int32_t timeout; /**< sent as 16 bits */
} iso15693_TransparentCmd_settings;

/** What iso15693_myd_authenticate sends. */
typedef struct iso15693_MydAuthenticate_settings {
    uint8_t param;      /**< first request byte, sent as given */
    uint8_t with_uid;   /**< send `uid` */
    uint8_t uid[8];     /**< label UID, sent when with_uid is set */
    uint8_t with_key;   /**< send `key`; otherwise the reader's key `key_number` */
    uint8_t key_number; /**< number of a key stored in the reader */
    uint8_t key[16];    /**< the key, sent when with_key is set */
    uint8_t with_extra; /**< send `extra` */
    uint8_t extra[8];   /**< sent when with_extra is set */
} iso15693_MydAuthenticate_settings;

/** What iso15693_myd_read sends. */
typedef struct iso15693_MydRead_settings {
    uint8_t opt_1;   /**< flag: 0x01 of the option byte */
    uint8_t opt_2;   /**< flag: 0x02 of the option byte */
    int32_t address; /**< sent as 16 bits */
} iso15693_MydRead_settings;

/** What iso15693_myd_write sends. */
typedef struct iso15693_MydWrite_request {
    uint8_t opt_01;   /**< flag: 0x01 of the option byte */
    uint8_t opt_02;   /**< flag: 0x02 */
    uint8_t opt_04;   /**< flag: 0x04 */
    uint8_t opt_08;   /**< send the low byte of `value` and data[0] only */
    uint8_t opt_20;   /**< flag: 0x20 */
    int32_t address;  /**< sent as 16 bits */
    int32_t value;    /**< its low byte is sent when opt_08 is set */
    int32_t length;   /**< data bytes, 0..16 */
    uint8_t data[16]; /**< the bytes written (data[0] only with opt_08) */
} iso15693_MydWrite_request;

/** Defaults: bits 3..0 = 0, 1, 1, 0. Each init returns its argument. */
KOX_DRV_API iso15693_SetParam_request *iso15693_init_SetParam_request(iso15693_SetParam_request *r);
/** Defaults: every flag 0; afi not touched. */
KOX_DRV_API iso15693_GetUIDList_request *
iso15693_init_GetUIDList_request(iso15693_GetUIDList_request *r);
/** Defaults: option 0, param3 200; param0 and param2 not touched. */
KOX_DRV_API iso15693_CustomCmd_settings *
iso15693_init_CustomCmd_settings(iso15693_CustomCmd_settings *s);
/** Defaults: flag_10 0, flag_08 1, flag_04 1, timeout 200. */
KOX_DRV_API iso15693_TransparentCmd_settings *
iso15693_init_TransparentCmd_settings(iso15693_TransparentCmd_settings *s);
/** Defaults: param 0, with_uid 0, with_key 0, with_extra 0. */
KOX_DRV_API iso15693_MydAuthenticate_settings *
iso15693_init_MydAuthenticate_settings(iso15693_MydAuthenticate_settings *s);
/** Defaults: opt_1 0, opt_2 0, address 0. */
KOX_DRV_API iso15693_MydRead_settings *iso15693_init_MydRead_settings(iso15693_MydRead_settings *s);
/** Defaults: every flag 0, address 0, value 0, length 2; data not touched. */
KOX_DRV_API iso15693_MydWrite_request *iso15693_init_MydWrite_request(iso15693_MydWrite_request *r);

/** @{ */
/** 0x2000 / 0x2001 (50 ms): set or read the reader's parameter byte. */
KOX_DRV_API kox_drv_status iso15693_set_param(int handle, const iso15693_SetParam_request *req,
                                              uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_get_param(int handle, iso15693_SetParam_request *out,
                                              uint32_t *dev_status);
/** @} */

/** 0x2002 (capacity * 160 + 500 ms): the labels in the field. *more (may be
 * NULL) is 1 when the reader has more labels than it listed; *count and
 * list[0 .. count-1] receive the labels (room for `capacity`).
 * @retval KOX_DRV_BUFFER_TOO_SMALL the reader listed more than `capacity` */
KOX_DRV_API kox_drv_status iso15693_get_uid_list(int handle, const iso15693_GetUIDList_request *req,
                                                 uint8_t *more, uint32_t *count,
                                                 iso15693_UID_entry *list, int capacity,
                                                 uint32_t *dev_status);

/** 0x2003 (50 ms): how later commands address labels; `uid` (may be NULL)
 * names the label. The simulated reader: 0 unaddressed, 1 addressed, 2
 * selected. */
KOX_DRV_API kox_drv_status iso15693_set_mode(int handle, uint8_t mode, const uint8_t *uid,
                                             uint32_t *dev_status);

/** 0x2004 (50 ms): the label stays quiet. */
KOX_DRV_API kox_drv_status iso15693_stay_quiet(int handle, uint32_t *dev_status);

/** 0x2005 (n * 8 + 568 ms): reads blocks first .. first + n of `block_size`
 * bytes each, with their security status when with_security is 1. The data
 * go back to back into `data` ((n + 1) * block_size bytes), the security
 * bytes into `security` (n + 1 bytes, may be NULL); *block_size_out gets the
 * label's block size.
 * @retval KOX_DRV_BUFFER_TOO_SMALL the label's blocks are larger than
 *         block_size */
KOX_DRV_API kox_drv_status iso15693_read_block(int handle, uint8_t first, uint8_t n,
                                               uint8_t with_security, uint8_t *flags,
                                               uint8_t *block_size_out, uint8_t *data,
                                               uint8_t *security, uint8_t block_size,
                                               uint32_t *dev_status);

/** 0x2006 ((n + 1) * block_size + 560 ms): writes blocks first .. first + n
 * from `data` ((n + 1) * block_size bytes). */
KOX_DRV_API kox_drv_status iso15693_write_block(int handle, uint8_t first, uint8_t n,
                                                uint8_t block_size, const uint8_t *data,
                                                uint8_t *flags, uint32_t *dev_status);

/** @{ */
/** 0x2007 .. 0x200C (50 ms): lock a block, reset to ready, write and lock
 * the AFI and the DSFID. */
KOX_DRV_API kox_drv_status iso15693_lock_block(int handle, uint8_t block, uint8_t *flags,
                                               uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_reset_to_ready(int handle, uint8_t *flags,
                                                   uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_write_afi(int handle, uint8_t afi, uint8_t *flags,
                                              uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_lock_afi(int handle, uint8_t *flags, uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_write_dsfid(int handle, uint8_t dsfid, uint8_t *flags,
                                                uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso15693_lock_dsfid(int handle, uint8_t *flags, uint32_t *dev_status);
/** @} */

/** 0x200D (50 ms): the label's system information. */
KOX_DRV_API kox_drv_status iso15693_get_system_information(int handle,
                                                           iso15693_SystemInformation *info,
                                                           uint8_t *flags, uint32_t *dev_status);

/** 0x200E (n * 20 + 501 ms): the security status of blocks first .. first
 * + n into `status` (n + 1 bytes). */
KOX_DRV_API kox_drv_status iso15693_get_security_status(int handle, uint8_t first, uint8_t n,
                                                        uint8_t *status, uint8_t *flags,
                                                        uint32_t *dev_status);

/** 0x200F (length * 20 + 506 ms): a custom label command with `length`
 * bytes of `data`; the answer's length into *resp_len, its data into `resp`
 * (room for `capacity`), its flags into *resp_flags.
 * @retval KOX_DRV_FRAME_FORMAT the answer's size does not match its length
 *         field (*resp_len already stored, nothing copied) */
KOX_DRV_API kox_drv_status iso15693_custom_command(int handle, const iso15693_CustomCmd_settings *s,
                                                   int length, const uint8_t *data,
                                                   uint32_t *resp_len, uint8_t *resp, int capacity,
                                                   uint8_t *resp_flags, uint32_t *dev_status);

/** 0x2020 (length * 20 + 505 ms): a raw label frame of `length` bytes and the
 * label's raw answer, as iso15693_custom_command; *resp_flags is set to 0. */
KOX_DRV_API kox_drv_status iso15693_transparent_cmd(int handle,
                                                    const iso15693_TransparentCmd_settings *s,
                                                    int length, const uint8_t *data,
                                                    uint32_t *resp_len, uint8_t *resp, int capacity,
                                                    uint8_t *resp_flags, uint32_t *dev_status);

/** 0x2028 (100 ms): my-d authentication. */
KOX_DRV_API kox_drv_status iso15693_myd_authenticate(int handle,
                                                     const iso15693_MydAuthenticate_settings *s,
                                                     uint8_t *flags, uint32_t *dev_status);

/** 0x2029 (50 ms): my-d read; up to KOX_DRV_MYD_READ_MAX bytes into `data`,
 * their number into *length. */
KOX_DRV_API kox_drv_status iso15693_myd_read(int handle, const iso15693_MydRead_settings *s,
                                             uint32_t *length, uint8_t *data, uint8_t *flags,
                                             uint32_t *dev_status);

/** 0x202A (50 ms): my-d write from the record's own data.
 * @retval KOX_DRV_INVALID_PARAMETER length outside 0..16 (nothing sent) */
KOX_DRV_API kox_drv_status iso15693_myd_write(int handle, const iso15693_MydWrite_request *r,
                                              uint8_t *flags, uint32_t *dev_status);

KOX_END_DECLS

#endif
