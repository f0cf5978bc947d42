/**
 * @file
 * The reader's virtual card layer (VHL, command group 0x01) through the
 * legacy driver: select a card of given types, read its serial number, read
 * and write its memory, exchange APDUs, and set up how the reader reaches a
 * card kind.
 *
 * Conventions as for the other wrappers (kox_driver_iso15693.h): handle
 * first, device status pointer last (may be NULL), one reader command per
 * call, a kox_drv_status result with KOX_DRV_INVALID_PARAMETER for a NULL
 * required pointer, KOX_DRV_FRAME_FORMAT for an answer shorter than its own
 * counts, outputs written only on KOX_DRV_OK.
 *
 * @code
 *   uint8_t answer, data[16];
 *   if (vhl_select(h, 0x0010, 0, 0, &answer, NULL) == KOX_DRV_OK)   // a label
 *       vhl_read(h, 0, 0, sizeof data, data, NULL);
 * @endcode
 */
#ifndef KOX_DRIVER_VHL_H
#define KOX_DRIVER_VHL_H

#include <stdint.h>

#include "kox_driver.h"

KOX_BEGIN_DECLS

/** @{ */
/** Room the serial number and ATR buffers need. */
#define KOX_DRV_VHL_SNR_SIZE 16
#define KOX_DRV_VHL_ATR_SIZE 20
/** @} */

/** @{ */
/** VHL.Setup kinds with a record of their own; any other kind takes a
 * vhl_setup_raw record. */
#define KOX_DRV_VHL_SETUP_MIFARE_CLASSIC 0x10
#define KOX_DRV_VHL_SETUP_LEGIC_PRIME 0x20
#define KOX_DRV_VHL_SETUP_ISO15693 0x30
/** @} */

/** VHL.Setup record of kind KOX_DRV_VHL_SETUP_MIFARE_CLASSIC. */
typedef struct vhl_setup_mifare_classic {
    uint8_t key[6];   /**< the card key */
    uint8_t option;   /**< flag: the option byte is 1 when set */
    uint8_t has_word; /**< send `word` as well */
    uint16_t word;    /**< sent least significant byte first */
} vhl_setup_mifare_classic;

/** VHL.Setup record of kind KOX_DRV_VHL_SETUP_LEGIC_PRIME. */
typedef struct vhl_setup_legic_prime {
    uint8_t length;  /**< bytes of `data` sent, 0..7 */
    uint8_t data[7]; /**< setup bytes */
    uint8_t option;  /**< flag: the option byte is 1 when set */
} vhl_setup_legic_prime;

/** VHL.Setup record of kind KOX_DRV_VHL_SETUP_ISO15693: two bytes, sent as given. */
typedef struct vhl_setup_iso15693 {
    uint8_t first;  /**< first byte */
    uint8_t second; /**< second byte */
} vhl_setup_iso15693;

/** A setup payload the application built itself (kind byte included). */
typedef struct vhl_setup_raw {
    uint32_t length;     /**< bytes of data */
    const uint8_t *data; /**< the payload (caller's memory, not kept) */
} vhl_setup_raw;

/** Defaults: key zeros, option 1, has_word 0; word not touched. Each init
 * returns its argument. */
KOX_DRV_API vhl_setup_mifare_classic *vhl_init_setup_mifare_classic(vhl_setup_mifare_classic *s);
/** Defaults: length 1, data[0] 1, option 0. */
KOX_DRV_API vhl_setup_legic_prime *vhl_init_setup_legic_prime(vhl_setup_legic_prime *s);
/** Defaults: first 0x00, second 0xFF. */
KOX_DRV_API vhl_setup_iso15693 *vhl_init_setup_iso15693(vhl_setup_iso15693 *s);
/** Defaults: length 0; data not touched. */
KOX_DRV_API vhl_setup_raw *vhl_init_setup_raw(vhl_setup_raw *s);

/** VHL.Select (3000 ms): selects a card of the types in the mask; its
 * answer byte into *answer (may be NULL). */
KOX_DRV_API kox_drv_status vhl_select(int handle, uint16_t card_types, uint8_t a, uint8_t b,
                                      uint8_t *answer, uint32_t *dev_status);

/** VHL.GetSnr (100 ms): the serial number into `snr` (KOX_DRV_VHL_SNR_SIZE
 * bytes); *length (may be NULL) gets the bytes received, 0 on a failure.
 * @retval KOX_DRV_BUFFER_TOO_SMALL a longer number came: `snr` holds its
 *         first 16 bytes, *length is 16 */
KOX_DRV_API kox_drv_status vhl_get_snr(int handle, uint8_t *snr, uint8_t *length,
                                       uint32_t *dev_status);

/** VHL.Read ((length + 150) * 20 ms): `length` bytes of the selected card's
 * `file` from `address` straight into `data`.
 * @retval KOX_DRV_FRAME_FORMAT the card answered another number of bytes */
KOX_DRV_API kox_drv_status vhl_read(int handle, uint8_t file, uint16_t address, uint16_t length,
                                    uint8_t *data, uint32_t *dev_status);

/** VHL.Write (length * 20 + 3005 ms): writes `length` bytes of `data`. */
KOX_DRV_API kox_drv_status vhl_write(int handle, uint8_t file, uint16_t address, uint16_t length,
                                     const uint8_t *data, uint32_t *dev_status);

/** VHL.IsSelected (3000 ms): KOX_DRV_OK while the selected card is there. */
KOX_DRV_API kox_drv_status vhl_is_selected(int handle, uint32_t *dev_status);

/** VHL.GetLegacyATR (50 ms): the ATR into `atr` (KOX_DRV_VHL_ATR_SIZE
 * bytes), its length into *length. */
KOX_DRV_API kox_drv_status vhl_get_atr(int handle, uint8_t *length, uint8_t *atr,
                                       uint32_t *dev_status);

/** VHL.ExchangeAPDU (apdu_len * 20 + 950 + capacity ms): sends an APDU to
 * the selected card; its response APDU into `resp` (room for `capacity`),
 * the length into *resp_len.
 * @retval KOX_DRV_BUFFER_TOO_SMALL the response is longer than capacity
 *         (*resp_len not written) */
KOX_DRV_API kox_drv_status vhl_exchange_apdu(int handle, uint8_t option, uint16_t apdu_len,
                                             const uint8_t *apdu, uint16_t *resp_len, uint8_t *resp,
                                             uint16_t capacity, uint32_t *dev_status);

/** VHL.Setup ((payload + 25) * 20 ms): kind 0x10 with a
 * vhl_setup_mifare_classic record, 0x20 vhl_setup_legic_prime, 0x30
 * vhl_setup_iso15693, any other kind a vhl_setup_raw record whose bytes
 * are sent as they are.
 * @retval KOX_DRV_INVALID_PARAMETER record NULL, LEGIC length above 7,
 *         raw data NULL with a length */
KOX_DRV_API kox_drv_status vhl_setup(int handle, uint8_t kind, const void *record,
                                     uint32_t *dev_status);

/** 0x0108 VHL.SetupMifare (100 ms): mode, and the 6 bytes of `key` when mode
 * is 2 (key may be NULL otherwise). */
KOX_DRV_API kox_drv_status vhl_setup_mifare(int handle, uint8_t mode, const uint8_t *key,
                                            uint32_t *dev_status);

/** LEGIC setup (100 ms), sent with command 0x0108 as the older interface
 * did: n and n bytes of `data`; for n 0 the bytes 0 and data[0]. */
KOX_DRV_API kox_drv_status vhl_setup_legic(int handle, uint8_t n, const uint8_t *data,
                                           uint32_t *dev_status);

KOX_END_DECLS

#endif
