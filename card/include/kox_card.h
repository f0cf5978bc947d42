/**
 * @file
 * libkox_card: the cards in a reader's field as users see them, over an
 * opened kox_lib stack (kox_create(), kox_set_io(), kox_open()).
 *
 * kox_card_scan() finds every card (ISO 14443 A and B, ISO 15693) and
 * decodes what it answered; kox_card_select() makes one of them the card
 * the other calls talk to: APDUs (ISO 14443-4), MIFARE Classic blocks
 * behind keys, the memory of Ultralight/NTAG cards and ISO 15693 labels,
 * and the NDEF message of NFC Forum tags of types 2, 4 and 5 and of MIFARE
 * Classic cards. The calls send the same reader commands as the legacy
 * driver's wrappers (Iso14a.*, Iso14b.*, Iso14L4.*, Mif.*, ISO 15693 group
 * 0x20).
 *
 * Statuses: KOX_OK; a reader status (device group) or any status of
 * kox_exec_cmd(); KOX_ERR_INVALID_API_CALL for bad arguments; and the
 * KOX_CARD_ERR_* codes below, which kox_card_status_text() describes.
 * Records are the caller's; nothing handed out needs freeing. A stack is
 * used by one thread at a time.
 *
 * @code
 *   kox_card_info cards[8];
 *   size_t n;
 *   if (kox_card_scan(stack, cards, 8, &n) == KOX_OK && n > 0 &&
 *       kox_card_select(stack, &cards[0]) == KOX_OK) {
 *       uint8_t msg[1024];
 *       size_t len;
 *       kox_card_ndef_read(stack, &cards[0], msg, sizeof msg, &len);
 *   }
 * @endcode
 */
#ifndef KOX_CARD_H
#define KOX_CARD_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kox_card_export.h"
#include "kox_errcode.h"
#include "kox_ndef.h"
#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** @{ */
/** Statuses of libkox_card, in kox_lib's status groups (also in kox_ndef.h:
 * KOX_CARD_ERR_NDEF_FORMAT, KOX_CARD_ERR_NO_NDEF). */
/** The card did not answer: it left the field or was never there. */
#define KOX_CARD_ERR_NO_CARD 0x02000103u
/** The card kind does not offer this operation (APDUs to a memory card,
 * MIFARE keys on a label, formatting a Type 4 tag). */
#define KOX_CARD_ERR_NOT_SUPPORTED 0x00800104u
/** The card refused the key (MIFARE Classic authentication). */
#define KOX_CARD_ERR_AUTH 0x01000105u
/** The tag is read-only (its capability container says so). */
#define KOX_CARD_ERR_READ_ONLY 0x01000106u
/** The NDEF message does not fit the tag; nothing was written. */
#define KOX_CARD_ERR_CAPACITY 0x10000107u
/** The card answered something that makes no sense (an APDU answer
 * shorter than its status word, a short block). */
#define KOX_CARD_ERR_CARD_ANSWER 0x04000108u
/** @} */

/** Name of a KOX_CARD_ERR_* status ("KOX_CARD_ERR_NO_NDEF"); NULL for any
 * other (ask kox_map_errcode() for those). A constant text. */
KOX_CARD_API const char *kox_card_status_name(kox_errcode code);
/** Description of a KOX_CARD_ERR_* status; NULL for any other. A constant text. */
KOX_CARD_API const char *kox_card_status_text(kox_errcode code);

/** How a card was reached. */
typedef enum kox_card_tech {
    KOX_CARD_TECH_ISO14443A = 1,
    KOX_CARD_TECH_ISO14443B = 2,
    KOX_CARD_TECH_ISO15693 = 3
} kox_card_tech;

/** What the card is, inferred from SAK, ATQB or technology. */
typedef enum kox_card_kind {
    KOX_CARD_KIND_UNKNOWN = 0,
    KOX_CARD_KIND_MIFARE_CLASSIC_1K = 1,
    KOX_CARD_KIND_MIFARE_CLASSIC_4K = 2,
    KOX_CARD_KIND_MIFARE_MINI = 3,
    KOX_CARD_KIND_ULTRALIGHT = 4, /* MIFARE Ultralight and NTAG21x: NFC Forum Type 2 */
    KOX_CARD_KIND_ISO14443_4 = 5, /* APDUs (type A after RATS, type B): NFC Forum Type 4 */
    KOX_CARD_KIND_ISO15693 = 6    /* vicinity label: NFC Forum Type 5 */
} kox_card_kind;

/** Short name of a technology: "iso14443a", "iso14443b", "iso15693" (else
 * "unknown"). A constant text, never NULL. */
KOX_CARD_API const char *kox_card_tech_name(kox_card_tech tech);
/** Short name of a kind: "mifare-classic-1k", "mifare-classic-4k",
 * "mifare-mini", "ultralight", "iso14443-4", "iso15693", "unknown". A
 * constant text, never NULL. */
KOX_CARD_API const char *kox_card_kind_name(kox_card_kind kind);

/** One card as found. Fields of other technologies are zero. */
typedef struct kox_card_info {
    kox_card_tech tech; /**< how the card was reached */
    kox_card_kind kind; /**< what it is */
    uint8_t uid[10];    /**< type A UID (4, 7, 10 bytes), type B PUPI (4), ISO 15693 UID (8) */
    uint8_t uid_len;    /**< bytes of uid */
    /** Type A: the ATQA most significant byte first (00 44 for an NTAG), the
     * one heard when the card was found: with other cards still answering,
     * the OR of their ATQAs. */
    uint8_t atqa[2];
    uint8_t sak;         /**< type A: the SAK of the last cascade level */
    uint8_t ats[32];     /**< type A: the ATS, TL first */
    uint8_t ats_len;     /**< bytes of ats; 0 without layer 4 */
    uint8_t atqb[12];    /**< type B: the ATQB from its first byte (0x50) on */
    uint8_t atqb_len;    /**< bytes of atqb */
    bool has_dsfid;      /**< ISO 15693: the label reported its DSFID */
    bool has_afi;        /**< ISO 15693: the label reported its AFI */
    bool has_ic_ref;     /**< ISO 15693: the label reported its IC reference */
    bool has_memory_size; /**< ISO 15693: the label reported its memory size */
    uint8_t dsfid;       /**< ISO 15693: data storage format identifier */
    uint8_t afi;         /**< ISO 15693: application family identifier */
    uint8_t ic_ref;      /**< ISO 15693: IC reference */
    uint8_t block_size;  /**< ISO 15693: bytes per block */
    uint16_t block_count; /**< ISO 15693: blocks */
} kox_card_info;

/** Finds every card in the field into cards[0..capacity); *count gets how
 * many were found (also beyond capacity: then KOX_ERR_BUFFER_OVERFLOW).
 * No card is KOX_OK with *count 0. Afterwards type A and B cards are
 * halted (the next scan wakes them) and no label is addressed: select one
 * to use it. */
KOX_CARD_API kox_errcode kox_card_scan(kox_protocol *stack, kox_card_info *cards, size_t capacity,
                                       size_t *count);

/** Makes `card` the reader's current card: wakes and selects it (type A, with
 * RATS for ISO 14443-4 cards), activates it (type B: ATTRIB) or addresses
 * it (ISO 15693). The calls below act on the card selected last.
 * @retval KOX_CARD_ERR_NO_CARD the card no longer answers. */
KOX_CARD_API kox_errcode kox_card_select(kox_protocol *stack, const kox_card_info *card);

/** Sends one command APDU to the selected ISO 14443-4 card (Iso14L4.ExchangeAPDU).
 * The answer's data go to resp[0..resp_size) (*resp_len bytes), its status
 * word to *sw (SW1 << 8 | SW2); the status word's meaning is the caller's
 * (kox_card_sw_text()), the result is KOX_OK whenever the card answered.
 * @retval KOX_CARD_ERR_CARD_ANSWER an answer without a status word.
 * @retval KOX_ERR_BUFFER_OVERFLOW more data than resp_size. */
KOX_CARD_API kox_errcode kox_card_transmit(kox_protocol *stack, const uint8_t *apdu,
                                           size_t apdu_len, uint8_t *resp, size_t resp_size,
                                           size_t *resp_len, uint16_t *sw);

/** What an ISO 7816-4 status word means ("Normal processing", "Wrong
 * length", "File or application not found", ...; for 61XX, 63CX and 6CXX
 * the text says what SW2 holds). Constant texts, never NULL. */
KOX_CARD_API const char *kox_card_sw_text(uint16_t sw);

/** @{ */
/** MIFARE Classic keys: the key kind byte of Mif.AuthUser. */
#define KOX_CARD_KEY_A 0x60u
#define KOX_CARD_KEY_B 0x61u
/** @} */

/** Sectors of a MIFARE Classic kind: 1K 16, 4K 40, Mini 5; 0 for others. */
KOX_CARD_API unsigned kox_card_mifare_sectors(kox_card_kind kind);
/** The first block of a MIFARE Classic sector. */
KOX_CARD_API unsigned kox_card_mifare_first_block(unsigned sector);
/** The blocks of a MIFARE Classic sector (4, or 16 for sectors 32..39 of a
 * 4K card), its trailer being the last. */
KOX_CARD_API unsigned kox_card_mifare_sector_blocks(unsigned sector);

/** Authenticates the sector of `block` with key kind `key_type`
 * (KOX_CARD_KEY_A or KOX_CARD_KEY_B) and the 6-byte `key`. A refused key
 * leaves the card selected again, ready for the next try.
 * @retval KOX_CARD_ERR_AUTH the card refused the key. */
KOX_CARD_API kox_errcode kox_card_mifare_auth(kox_protocol *stack, const kox_card_info *card,
                                              unsigned block, uint8_t key_type,
                                              const uint8_t key[6]);

/** Reads one 16-byte block of the authenticated sector (Mif.Read). On an
 * Ultralight/NTAG card it returns 4 pages from page `block` on. */
KOX_CARD_API kox_errcode kox_card_mifare_read_block(kox_protocol *stack, unsigned block,
                                                    uint8_t data[16]);
/** Writes one 16-byte block of the authenticated sector (Mif.Write; on an
 * Ultralight/NTAG card the first 4 bytes to page `block`). */
KOX_CARD_API kox_errcode kox_card_mifare_write_block(kox_protocol *stack, unsigned block,
                                                     const uint8_t data[16]);

/** Authenticates `sector` and reads all its blocks (the trailer as the card
 * shows it: key A reads as zeros) into data[0..size), 16 bytes a block. */
KOX_CARD_API kox_errcode kox_card_mifare_read_sector(kox_protocol *stack,
                                                     const kox_card_info *card, unsigned sector,
                                                     uint8_t key_type, const uint8_t key[6],
                                                     uint8_t *data, size_t size);

/** Bytes of user-reachable memory of an Ultralight/NTAG card (all pages) or
 * an ISO 15693 label (all blocks), for kox_card_read_memory().
 * @retval KOX_CARD_ERR_NOT_SUPPORTED another kind. */
KOX_CARD_API kox_errcode kox_card_memory_size(kox_protocol *stack, const kox_card_info *card,
                                              size_t *size);

/** Reads len bytes of memory from byte `offset` on (page 0 of an
 * Ultralight/NTAG card, block 0 of a label, is offset 0).
 * @retval KOX_CARD_ERR_NOT_SUPPORTED another kind. */
KOX_CARD_API kox_errcode kox_card_read_memory(kox_protocol *stack, const kox_card_info *card,
                                              size_t offset, uint8_t *data, size_t len);
/** Writes len bytes of memory from byte `offset` on, by page or block;
 * bytes of a partly written page keep their value.
 * @retval KOX_CARD_ERR_NOT_SUPPORTED another kind. */
KOX_CARD_API kox_errcode kox_card_write_memory(kox_protocol *stack, const kox_card_info *card,
                                               size_t offset, const uint8_t *data, size_t len);

/** Reads the NDEF message of the selected tag into msg[0..size), *len bytes
 * (Type 2: capability container on page 3, TLVs from page 4; Type 4: NDEF
 * application D2760000850101, file E103, NDEF file; Type 5: capability
 * container in block 0; MIFARE Classic: the sectors the MIFARE application
 * directory gives to 03E1, read with the public keys A0A1A2A3A4A5 (MAD),
 * D3F7D3F7D3F7 (NDEF) or FFFFFFFFFFFF; written with key B FFFFFFFFFFFF or
 * those). An empty NDEF TLV is an empty message (*len 0).
 * @retval KOX_CARD_ERR_NO_NDEF the tag is not NDEF-formatted.
 * @retval KOX_ERR_BUFFER_OVERFLOW the message is longer than size (*len
 *         says how long). */
KOX_CARD_API kox_errcode kox_card_ndef_read(kox_protocol *stack, const kox_card_info *card,
                                            uint8_t *msg, size_t size, size_t *len);

/** Largest message the tag takes (bytes of an NDEF message, TLV or length
 * field not counted). */
KOX_CARD_API kox_errcode kox_card_ndef_capacity(kox_protocol *stack, const kox_card_info *card,
                                                size_t *capacity);

/** Writes msg[0..len) as the tag's NDEF message. A message that does not
 * fit is refused before anything is written. The length goes first as 0 and
 * last as the real one, so a write that breaks off leaves a tag whose
 * message is empty, never a truncated message that parses.
 * @retval KOX_CARD_ERR_CAPACITY too large; the tag is unchanged.
 * @retval KOX_CARD_ERR_READ_ONLY the capability container forbids writing.
 * @retval KOX_CARD_ERR_NO_NDEF not formatted (see kox_card_ndef_format). */
KOX_CARD_API kox_errcode kox_card_ndef_write(kox_protocol *stack, const kox_card_info *card,
                                             const uint8_t *msg, size_t len);

/** Formats the tag for NDEF with an empty message: Type 2 and Type 5 get a
 * capability container for their memory (when blank; a valid one is kept)
 * and an empty NDEF TLV; a MIFARE Classic card with transport keys gets a
 * MIFARE application directory giving every other sector to NDEF (on a 4K
 * card sectors 1..15), those sectors the NDEF key D3F7D3F7D3F7 as key A (key B stays
 * FFFFFFFFFFFF). A Type 4 tag with an NDEF application gets an empty message.
 * @retval KOX_CARD_ERR_NOT_SUPPORTED the tag cannot be formatted this way. */
KOX_CARD_API kox_errcode kox_card_ndef_format(kox_protocol *stack, const kox_card_info *card);

KOX_END_DECLS

#endif
