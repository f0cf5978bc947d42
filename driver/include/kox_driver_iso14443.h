/**
 * @file
 * Legacy command wrappers for ISO/IEC 14443 cards (type A and B layer 3,
 * layer 4) and MIFARE cards: one function per reader command.
 *
 * Every wrapper takes the session handle first and a device status pointer
 * last (may be NULL; set as by kox_exec_command), runs exactly one reader
 * command and returns a kox_drv_status. Outputs are written only when the
 * command succeeded and the reader's answer was complete; a required record
 * or pointer that is NULL gives KOX_DRV_INVALID_PARAMETER: an input before
 * anything is sent, an output after the command (a failed command then
 * returns its own status, except where noted). Flags in records count as
 * set when they equal 1. Each init function fills the defaults named in
 * its record's comment, leaves the other fields alone and returns its
 * argument (NULL, touching nothing, for a NULL record).
 *
 * Bounds: an answer shorter than its layout, or with a count or length
 * that points beyond the bytes the reader sent, gives KOX_DRV_FRAME_FORMAT
 * and writes no output. Counts and lengths from the caller that do not
 * fit the request or the caller's buffers give KOX_DRV_INVALID_PARAMETER
 * (or KOX_DRV_OUT_OF_MEMORY where noted), nothing sent. */
#ifndef KOX_DRIVER_ISO14443_H
#define KOX_DRIVER_ISO14443_H

#include "kox_driver.h"

#include <stdint.h>

KOX_BEGIN_DECLS

#define ISO14443_3A_MAX_UID 10        /**< bytes of a triple-size UID */
#define ISO14443_3A_MAX_HISTORICAL 30 /**< historical bytes of an ATS of 32 bytes */
#define ISO14443_3B_MAX_HLR 255       /**< bytes iso14443_3b_attrib may copy to hlr */

/* ---- records ---------------------------------------------------------- */

/** PPS parameters. Defaults: all 0. */
typedef struct iso14443_3a_PPS_request {
    uint8_t cid; /**< request byte 0 */
    uint8_t dsi; /**< bits 3..2 of request byte 1 */
    uint8_t dri; /**< bits 1..0 of request byte 1 */
} iso14443_3a_PPS_request;

/** RATS parameter byte (fsdi << 4) + cid. Defaults: fsdi 5, cid 0. */
typedef struct iso14443_3a_RATSParam {
    uint8_t fsdi; /**< frame size for the reader (high nibble) */
    uint8_t cid;  /**< card identifier (low nibble) */
} iso14443_3a_RATSParam;

/** Cascade select. Defaults: level 0, bit_count 0. (bit_count + 7) / 8 bytes
 * of uid are sent; bit_count may be at most 8 * ISO14443_3A_MAX_UID. */
typedef struct iso14443_3a_Select_request {
    uint8_t level;                    /**< cascade level */
    uint8_t bit_count;                /**< UID bits already known */
    uint8_t uid[ISO14443_3A_MAX_UID]; /**< the known UID bytes */
} iso14443_3a_Select_request;

/** Answer of iso14443_3a_select: the SAK flags and the UID. */
typedef struct iso14443_3a_Select_response {
    uint8_t iso14443_4;               /**< SAK bit 5 */
    uint8_t uid_incomplete;           /**< SAK bit 2 */
    uint8_t uid_len;                  /**< bytes of uid received, 0..ISO14443_3A_MAX_UID */
    uint8_t uid[ISO14443_3A_MAX_UID]; /**< the UID bytes as received */
} iso14443_3a_Select_response;

/** From the first ATQA byte; the second is not used. */
typedef struct iso14443_3a_Request_response {
    uint8_t uid_size;      /**< bits 7..6 */
    uint8_t anticoll_bits; /**< bits 4..0 */
} iso14443_3a_Request_response;

/** An ATS taken apart. Fields of absent parts are not written. */
typedef struct iso14443_3a_ATS {
    uint8_t tl;                                     /**< length byte TL */
    uint8_t t0_present;                             /**< TL > 1 */
    uint8_t tc1_present;                            /**< bit 6 of T0 */
    uint8_t tb1_present;                            /**< bit 5 of T0 */
    uint8_t ta1_present;                            /**< bit 4 of T0 */
    uint8_t fsci;                                   /**< bits 3..0 of T0 */
    uint8_t ta1_same_d;                             /**< TA(1) bit 7 */
    uint8_t ds8;                                    /**< TA(1) bit 6 */
    uint8_t ds4;                                    /**< TA(1) bit 5 */
    uint8_t ds2;                                    /**< TA(1) bit 4 */
    uint8_t dr8;                                    /**< TA(1) bit 2 */
    uint8_t dr4;                                    /**< TA(1) bit 1 */
    uint8_t dr2;                                    /**< TA(1) bit 0 */
    uint8_t fwi;                                    /**< TB(1) bits 7..4 */
    uint8_t sfgi;                                   /**< TB(1) bits 3..0 */
    uint8_t cid_supported;                          /**< TC(1) bit 1 */
    uint8_t nad_supported;                          /**< TC(1) bit 0 */
    uint8_t historical[ISO14443_3A_MAX_HISTORICAL]; /**< the historical bytes after the interface
                                                       bytes */
} iso14443_3a_ATS;

/** Type A transparent frame. Defaults: ctrl_bit1 and ctrl_bit0 1, the other
 * control flags 0, length 0, timeout 200, speed_change 1, speed_dsi and
 * speed_dri 0; data is not set. */
typedef struct iso14443_3a_Transparent_request {
    uint8_t ctrl_bit5;    /**< control byte 0x20 */
    uint8_t bit_mode;     /**< control byte 0x10; length counts bits */
    uint8_t ctrl_bit3;    /**< 0x08 */
    uint8_t ctrl_bit2;    /**< 0x04 */
    uint8_t ctrl_bit1;    /**< 0x02 */
    uint8_t ctrl_bit0;    /**< 0x01 */
    int16_t length;       /**< bits in bit mode, else bytes: 0..128 bytes */
    int16_t timeout;      /**< ms, sent to the reader and added to the command timeout */
    uint8_t speed_change; /**< a speed byte (speed_dsi << 2) + speed_dri follows the header */
    uint8_t speed_dsi;    /**< bits 3..2 of the speed byte */
    uint8_t speed_dri;    /**< bits 1..0 of the speed byte */
    const uint8_t *data;  /**< the frame (caller's memory, not kept) */
} iso14443_3a_Transparent_request;

/** Type B transparent frame: as type A with two control flags (0x02, 0x01,
 * default 0) and a length in bytes. */
typedef struct iso14443_3b_Transparent_request {
    uint8_t ctrl_bit1;    /**< control byte 0x02 */
    uint8_t ctrl_bit0;    /**< control byte 0x01 */
    int16_t length;       /**< bytes of data: 0..128 */
    int16_t timeout;      /**< ms, sent to the reader and added to the command timeout */
    uint8_t speed_change; /**< a speed byte (speed_dsi << 2) + speed_dri follows the header */
    uint8_t speed_dsi;    /**< bits 3..2 of the speed byte */
    uint8_t speed_dri;    /**< bits 1..0 of the speed byte */
    const uint8_t *data;  /**< the frame (caller's memory, not kept) */
} iso14443_3b_Transparent_request;

/** Answer of both transparent commands. The caller sets max_length (0..32767)
 * and data (max_length bytes). */
typedef struct iso14443_Transparent_response {
    uint16_t length;    /**< data bytes received */
    uint16_t bit_count; /**< type A in bit mode, else 0; type B leaves it alone */
    int16_t max_length; /**< room in data, set by the caller */
    uint8_t *data;      /**< receives the answer (caller's memory) */
} iso14443_Transparent_response;

/** REQB/WUPB. Defaults: all 0. */
typedef struct iso14443_3b_Request_request {
    uint8_t wakeup; /**< flag: 8 in the parameter byte */
    uint8_t slots;  /**< number-of-slots code, added to the parameter byte */
    uint8_t afi;    /**< application family identifier */
} iso14443_3b_Request_request;

/** One answering type B card (20 bytes). */
typedef struct iso14443_3b_ATQB {
    uint8_t pupi[4];        /**< pseudo-unique PICC identifier */
    uint8_t app_data[4];    /**< application data */
    uint8_t same_rate;      /**< protocol info byte 1 bit 7 */
    uint8_t picc_pcd_847;   /**< byte 1 bit 6 */
    uint8_t picc_pcd_424;   /**< byte 1 bit 5 */
    uint8_t picc_pcd_212;   /**< byte 1 bit 4 */
    uint8_t pcd_picc_847;   /**< byte 1 bit 2 */
    uint8_t pcd_picc_424;   /**< byte 1 bit 1 */
    uint8_t pcd_picc_212;   /**< byte 1 bit 0 */
    uint8_t max_frame_size; /**< byte 2 bits 7..4 */
    uint8_t protocol_type;  /**< byte 2 bits 3..0 */
    uint8_t fwi;            /**< byte 3 bits 7..4 */
    uint8_t cid_supported;  /**< byte 3 bit 0 */
    uint8_t nad_supported;  /**< byte 3 bit 1 */
} iso14443_3b_ATQB;

/** ATTRIB. Defaults: fsdi 5, the others 0; pupi is not set. */
typedef struct iso14443_3b_Attrib_request {
    uint8_t pupi[4];      /**< the card's PUPI, bytes 0..3 */
    uint8_t tr0;          /**< byte 4 = ((tr0 << 2) + tr1) << 4 */
    uint8_t tr1;          /**< see tr0 */
    uint8_t suppress_eof; /**< + 0x08 in byte 4 */
    uint8_t suppress_sof; /**< + 0x04 in byte 4 */
    uint8_t dsi;          /**< byte 5 = (((dsi << 2) + dri) << 4) + fsdi */
    uint8_t dri;          /**< see dsi */
    uint8_t fsdi;         /**< see dsi */
    uint8_t cid;          /**< byte 7; byte 6 is 1 */
    uint8_t want_hlr;     /**< non-zero: + 4 in byte 8, which is sent when any want_ is set */
    uint8_t want_b;       /**< non-zero: + 2 in byte 8 */
    uint8_t want_a;       /**< non-zero: + 1 in byte 8 */
} iso14443_3b_Attrib_request;

/** hlr (may be NULL) must hold ISO14443_3B_MAX_HLR bytes: it gets hlr_len
 * bytes of the answer starting with the length byte itself. */
typedef struct iso14443_3b_Attrib_response {
    uint8_t resp_a;  /**< answer byte for want_a */
    uint8_t resp_b;  /**< answer byte for want_b */
    uint8_t hlr_len; /**< HLR length byte: hlr receives this many bytes */
    uint8_t *hlr;    /**< caller's memory, may be NULL */
} iso14443_3b_Attrib_response;

/** SetupAPDU. Defaults: opt_8 and opt_4 1, code_hi and code_lo 5, the rest 0. */
typedef struct iso14443_4_SetupAPDU_request {
    uint8_t opt_8;   /**< flag: 8 of byte 0 */
    uint8_t opt_4;   /**< flag: 4 of byte 0 */
    uint8_t opt_2;   /**< flag: 2 of byte 0 */
    uint8_t opt_1;   /**< flag: 1 of byte 0 */
    uint8_t byte1;   /**< byte 1, sent as given */
    uint8_t byte2;   /**< byte 2, sent as given */
    uint8_t code_hi; /**< byte 3 = (code_hi << 4) + code_lo */
    uint8_t code_lo; /**< see code_hi */
    uint8_t rate_hi; /**< byte 4 = (rate_hi << 2) + rate_lo */
    uint8_t rate_lo; /**< see rate_hi */
} iso14443_4_SetupAPDU_request;

/* ---- defaults --------------------------------------------------------- */

/** @{ */
/** Fills the defaults named in the record's comment and returns its
 * argument, which must not be NULL. */
KOX_DRV_API iso14443_3a_PPS_request *iso14443_3a_init_PPS_request(iso14443_3a_PPS_request *r);
KOX_DRV_API iso14443_3a_RATSParam *iso14443_3a_init_RATSParam(iso14443_3a_RATSParam *r);
KOX_DRV_API iso14443_3a_Select_request *
iso14443_3a_init_Select_request(iso14443_3a_Select_request *r);
KOX_DRV_API iso14443_3a_Transparent_request *
iso14443_3a_init_Transparent_request(iso14443_3a_Transparent_request *r);
KOX_DRV_API iso14443_3b_Transparent_request *
iso14443_3b_init_Transparent_request(iso14443_3b_Transparent_request *r);
/** @} */
/** Fills the defaults of a REQB record (all 0) and returns it; the same
 * function as iso14443_3a_init_PPS_request (both records are three zero
 * bytes). */
KOX_DRV_API iso14443_3b_Request_request *
iso14443_3b_init_Request_request(iso14443_3b_Request_request *r);
/** @{ */
/** Fills the defaults named in the record's comment and returns its
 * argument, which must not be NULL. */
KOX_DRV_API iso14443_3b_Attrib_request *
iso14443_3b_init_Attrib_request(iso14443_3b_Attrib_request *r);
KOX_DRV_API iso14443_4_SetupAPDU_request *
iso14443_4_init_SetupAPDU_request(iso14443_4_SetupAPDU_request *r);
/** @} */

/* ---- ISO 14443 type A (group 0x13) -------------------------------------- */

/** REQA, or WUPA when wakeup is 1 (0x1302, 50 ms). resp is required (NULL:
 * KOX_DRV_INVALID_PARAMETER also when the command failed). */
KOX_DRV_API kox_drv_status iso14443_3a_request(int handle, uint8_t wakeup,
                                               iso14443_3a_Request_response *resp,
                                               uint32_t *dev_status);

/** Cascade select (0x1303, 50 ms); the answer is SAK, UID length, UID.
 * bit_count above 80: KOX_DRV_INVALID_PARAMETER; a UID length above 10 or
 * beyond the answer: KOX_DRV_FRAME_FORMAT. A NULL resp gives
 * KOX_DRV_INVALID_PARAMETER also when the command failed. */
KOX_DRV_API kox_drv_status iso14443_3a_select(int handle, const iso14443_3a_Select_request *req,
                                              iso14443_3a_Select_response *resp,
                                              uint32_t *dev_status);

/** HLTA (0x1304, 50 ms). */
KOX_DRV_API kox_drv_status iso14443_3a_halt(int handle, uint32_t *dev_status);

/** RATS (0x1305, 50 ms) and the ATS taken apart. A TL beyond the bytes
 * received, or interface bytes beyond TL: KOX_DRV_FRAME_FORMAT. A NULL ats
 * gives KOX_DRV_INVALID_PARAMETER also when the command failed. */
KOX_DRV_API kox_drv_status iso14443_3a_request_ats(int handle, const iso14443_3a_RATSParam *param,
                                                   iso14443_3a_ATS *ats, uint32_t *dev_status);

/** PPS (0x1306, 50 ms). */
KOX_DRV_API kox_drv_status iso14443_3a_perform_pps(int handle, const iso14443_3a_PPS_request *req,
                                                   uint32_t *dev_status);

/** A raw frame to the card and its answer (0x1320, timeout + 500 ms).
 * @retval KOX_DRV_OUT_OF_MEMORY more than 128 data bytes, or no work buffer
 * @retval KOX_DRV_INVALID_PARAMETER req, req->data or resp NULL, a negative
 *         length, timeout or max_length (nothing sent); resp->data NULL
 *         (after the command)
 * @retval KOX_DRV_BUFFER_TOO_SMALL the answer holds more than max_length bytes
 * @retval KOX_DRV_FRAME_FORMAT its length field points beyond the bytes received */
KOX_DRV_API kox_drv_status iso14443_3a_transparent_cmd(int handle,
                                                       const iso14443_3a_Transparent_request *req,
                                                       iso14443_Transparent_response *resp,
                                                       uint32_t *dev_status);

/** @{ */
/** The reader's transparent setting, its two bytes in host memory order
 * (0x1321 / 0x1322, 50 ms). A NULL setting for get gives
 * KOX_DRV_INVALID_PARAMETER also when the command failed. */
KOX_DRV_API kox_drv_status iso14443_3a_set_transparent_setting(int handle, const uint16_t *setting,
                                                               uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso14443_3a_get_transparent_setting(int handle, uint16_t *setting,
                                                               uint32_t *dev_status);
/** @} */

/* ---- ISO 14443 type B (group 0x14) -------------------------------------- */

/** REQB/WUPB (0x1402, (slots + 25) * 20 ms): up to `capacity` answers into
 * list, their number into *count (may be NULL).
 * @retval KOX_DRV_OUT_OF_MEMORY more cards answered than list holds (*count untouched)
 * @retval KOX_DRV_INVALID_PARAMETER list NULL (also when the command failed)
 * @retval KOX_DRV_FRAME_FORMAT fewer than 11 bytes per counted card */
KOX_DRV_API kox_drv_status iso14443_3b_request(int handle, const iso14443_3b_Request_request *req,
                                               iso14443_3b_ATQB *list, uint32_t *count,
                                               int capacity, uint32_t *dev_status);

/** ATTRIB (0x1403, 50 ms); resp may be NULL. An answer missing a wanted part,
 * or an HLR length beyond it: KOX_DRV_FRAME_FORMAT. */
KOX_DRV_API kox_drv_status iso14443_3b_attrib(int handle, const iso14443_3b_Attrib_request *req,
                                              iso14443_3b_Attrib_response *resp,
                                              uint32_t *dev_status);

/** HLTB of the card with these 4 PUPI bytes as they lie in memory; NULL
 * sends four zero bytes (0x1404, 50 ms). */
KOX_DRV_API kox_drv_status iso14443_3b_halt(int handle, const uint8_t *pupi, uint32_t *dev_status);

/** @{ */
/** As the type A commands (0x1420, 0x1421, 0x1422). */
KOX_DRV_API kox_drv_status iso14443_3b_transparent_cmd(int handle,
                                                       const iso14443_3b_Transparent_request *req,
                                                       iso14443_Transparent_response *resp,
                                                       uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso14443_3b_set_transparent_setting(int handle, const uint16_t *setting,
                                                               uint32_t *dev_status);
KOX_DRV_API kox_drv_status iso14443_3b_get_transparent_setting(int handle, uint16_t *setting,
                                                               uint32_t *dev_status);
/** @} */

/* ---- ISO 14443-4 (group 0x16) ------------------------------------------- */

/** SetupAPDU (0x1600, 50 ms): five bytes from the record. */
KOX_DRV_API kox_drv_status iso14443_4_setup_apdu(int handle,
                                                 const iso14443_4_SetupAPDU_request *req,
                                                 uint32_t *dev_status);

/** Sends `apdu_len` bytes of apdu (NULL only with length 0) to the active card
 * (0x1601, apdu_len * 20 + 950 ms); its answer goes to resp as
 * kox_exec_command copies it (at most resp_size bytes; *resp_len is not
 * written when the answer was longer). apdu_len outside 0..65535:
 * KOX_DRV_INVALID_PARAMETER. */
KOX_DRV_API kox_drv_status iso14443_4_exchange_apdu(int handle, const uint8_t *apdu, int apdu_len,
                                                    uint8_t *resp, uint32_t *resp_len,
                                                    uint32_t resp_size, uint32_t *dev_status);

/** DESELECT (0x1602, 50 ms). */
KOX_DRV_API kox_drv_status iso14443_4_deselect(int handle, uint32_t *dev_status);

/* ---- MIFARE (group 0x10) ------------------------------------------------ */

/** Request with `mode` (0x1001, 50 ms); the ATQA as a big-endian number into
 * *atqa (NULL: no answer bytes asked for). */
KOX_DRV_API kox_drv_status mifcmd_request(int handle, uint8_t mode, uint16_t *atqa,
                                          uint32_t *dev_status);

/** Anticollision with the first bit_count bits of *snr known (0x1002, 50 ms);
 * the card's serial number replaces *snr (required). */
KOX_DRV_API kox_drv_status mifcmd_anticoll(int handle, uint8_t bit_count, uint32_t *snr,
                                           uint32_t *dev_status);

/** Selects the card `snr` (0x1003, 50 ms); its answer byte into *answer
 * (NULL: none asked for). */
KOX_DRV_API kox_drv_status mifcmd_select(int handle, uint32_t snr, uint8_t *answer,
                                         uint32_t *dev_status);

/** Authenticates with the 6 bytes of key (required); a and b are placed as
 * given (0x1005, 100 ms). */
KOX_DRV_API kox_drv_status mifcmd_auth_user(int handle, uint8_t a, uint8_t b, const uint8_t *key,
                                            uint32_t *dev_status);

/** Reads block `block` into the 16 bytes of data (0x1006, 100 ms). */
KOX_DRV_API kox_drv_status mifcmd_read(int handle, uint8_t block, uint8_t *data,
                                       uint32_t *dev_status);

/** Writes the 16 bytes of data (required) to block `block` (0x1007, 100 ms). */
KOX_DRV_API kox_drv_status mifcmd_write(int handle, uint8_t block, const uint8_t *data,
                                        uint32_t *dev_status);

KOX_END_DECLS

#endif
