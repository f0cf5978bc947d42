/**
 * @file
 * NDEF messages as bytes: records, the well-known URI, Text and Smart
 * Poster types, MIME and external types, and the NDEF TLV that tags of
 * types 2 and 5 and MIFARE Classic keep their message in. Pure code: no
 * reader is needed.
 *
 * A kox_ndef_record points into memory the caller owns (the message it was
 * parsed from, the buffers handed to the builders); nothing here allocates.
 * Statuses: KOX_OK; KOX_ERR_INVALID_API_CALL for bad arguments;
 * KOX_ERR_BUFFER_OVERFLOW when an output buffer is too small (the length
 * needed is stored where the function has a length pointer);
 * KOX_CARD_ERR_NDEF_FORMAT for bytes that are not a valid message.
 *
 * @code
 *   uint8_t payload[64], msg[80];
 *   kox_ndef_record uri;
 *   size_t len;
 *   kox_ndef_uri("https://example.org", payload, sizeof payload, &uri);
 *   kox_ndef_encode(&uri, 1, msg, sizeof msg, &len);   // D1 01 0C 55 04 ...
 * @endcode
 */
#ifndef KOX_NDEF_H
#define KOX_NDEF_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kox_card_export.h"
#include "kox_errcode.h"

KOX_BEGIN_DECLS

/** @{ */
/** Type name formats (the TNF field, bits 2..0 of a record's header). */
#define KOX_NDEF_TNF_EMPTY 0u
#define KOX_NDEF_TNF_WELL_KNOWN 1u
#define KOX_NDEF_TNF_MIME 2u
#define KOX_NDEF_TNF_URI 3u
#define KOX_NDEF_TNF_EXTERNAL 4u
#define KOX_NDEF_TNF_UNKNOWN 5u
#define KOX_NDEF_TNF_UNCHANGED 6u /* only inside chunked records */
/** @} */

/** Malformed NDEF data: a record that runs past the message, MB/ME in the
 * wrong place, a broken chunk sequence, a TLV or capability container that
 * does not add up. */
#define KOX_CARD_ERR_NDEF_FORMAT 0x04000101u

/** One record. Type, id and payload point to caller memory (NULL with a
 * length of 0 for an absent field). */
typedef struct kox_ndef_record {
    uint8_t tnf;            /**< type name format, KOX_NDEF_TNF_* */
    const uint8_t *type;    /**< the type ("U", "text/vcard"), NULL when absent */
    uint32_t type_len;      /**< bytes of type, at most 255 */
    const uint8_t *id;      /**< the id, NULL when absent */
    uint32_t id_len;        /**< bytes of id, at most 255 */
    const uint8_t *payload; /**< the payload, NULL when empty */
    uint32_t payload_len;   /**< bytes of payload */
} kox_ndef_record;

/** Encodes `count` records as one message into out[0..size): MB on the
 * first, ME on the last, the short form (SR) for payloads under 256 bytes,
 * IL when a record has an id. No records encode the empty record D0 00 00.
 * *len receives the message's length, also when it does not fit (then
 * KOX_ERR_BUFFER_OVERFLOW; out may be NULL with size 0 to measure).
 * @retval KOX_ERR_INVALID_API_CALL a type or id over 255 bytes, a NULL
 *         field with a length, a TNF over 6, or fields an EMPTY record may
 *         not have. */
KOX_CARD_API kox_errcode kox_ndef_encode(const kox_ndef_record *records, size_t count, uint8_t *out,
                                         size_t size, size_t *len);

/** Parses the message msg[0..len) into records[0..capacity); *count gets
 * the number of records in the message (also when more than capacity: then
 * KOX_ERR_BUFFER_OVERFLOW, the first `capacity` filled). Records point into
 * msg; a chunked record is joined into `work` (work_size bytes; len bytes
 * always suffice; may be NULL when the message has no chunks) and its
 * record points there.
 * @retval KOX_CARD_ERR_NDEF_FORMAT not a well-formed message (nothing after
 *         the ME record is allowed).
 * @retval KOX_ERR_BUFFER_OVERFLOW more records than capacity, or work too
 *         small for the joined chunks. */
KOX_CARD_API kox_errcode kox_ndef_parse(const uint8_t *msg, size_t len, kox_ndef_record *records,
                                        size_t capacity, size_t *count, uint8_t *work,
                                        size_t work_size);

/** True when `record` has this TNF and this type (a NUL-terminated text,
 * compared byte for byte; well-known types such as "U", "T", "Sp"). */
KOX_CARD_API bool kox_ndef_record_is(const kox_ndef_record *record, uint8_t tnf, const char *type);

/** A well-known URI record ("U") for the NUL-terminated `uri`: the longest
 * of the NFC Forum's abbreviations ("https://www." is code 2) becomes the
 * prefix code, the rest follows. The payload goes to buf[0..size)
 * (strlen(uri) + 1 bytes always suffice); `record` points to it. */
KOX_CARD_API kox_errcode kox_ndef_uri(const char *uri, uint8_t *buf, size_t size,
                                      kox_ndef_record *record);

/** The whole URI of a URI record, prefix code expanded, NUL-terminated into
 * out[0..size); *len (may be NULL) gets its length without the NUL.
 * @retval KOX_CARD_ERR_NDEF_FORMAT not a URI record, an unknown prefix code
 *         or a NUL inside. */
KOX_CARD_API kox_errcode kox_ndef_uri_text(const kox_ndef_record *record, char *out, size_t size,
                                           size_t *len);

/** A well-known Text record ("T"): status byte, language code `lang` (1 to
 * 63 bytes, e.g. "en"), then the UTF-8 `text`, or, with `utf16`, the text
 * in UTF-16 big-endian without byte order mark. Payload into buf[0..size).
 * @retval KOX_ERR_INVALID_API_CALL lang empty or too long, text not UTF-8. */
KOX_CARD_API kox_errcode kox_ndef_text(const char *text, const char *lang, bool utf16, uint8_t *buf,
                                       size_t size, kox_ndef_record *record);

/** The language code and the text of a Text record, each NUL-terminated,
 * the text in UTF-8 (UTF-16 is converted; a byte order mark is honoured,
 * big-endian without one). *utf16 (may be NULL) says how it was stored.
 * @retval KOX_CARD_ERR_NDEF_FORMAT not a Text record, or invalid text. */
KOX_CARD_API kox_errcode kox_ndef_text_decode(const kox_ndef_record *record, char *lang,
                                              size_t lang_size, char *text, size_t text_size,
                                              bool *utf16);

/** A MIME record of media type `type` ("text/vcard") with `len` bytes of
 * data; the record points to both. */
KOX_CARD_API kox_errcode kox_ndef_mime(const char *type, const uint8_t *data, size_t len,
                                       kox_ndef_record *record);

/** An NFC Forum external type record ("example.com:mytype"). */
KOX_CARD_API kox_errcode kox_ndef_external(const char *type, const uint8_t *data, size_t len,
                                           kox_ndef_record *record);

/** A Smart Poster record ("Sp") whose payload is the message of `count`
 * records (a URI record among them), encoded into buf[0..size). */
KOX_CARD_API kox_errcode kox_ndef_smart_poster(const kox_ndef_record *records, size_t count,
                                               uint8_t *buf, size_t size, kox_ndef_record *record);

/** The empty record (TNF EMPTY, no type, id or payload). */
KOX_CARD_API void kox_ndef_empty(kox_ndef_record *record);

/** Finds the NDEF message TLV (type 0x03) in the TLV area area[0..len):
 * NULL TLVs (0x00), lock and memory control TLVs and proprietary TLVs are
 * skipped; the terminator (0xFE) ends the search. *offset and *msg_len get
 * where the message lies in `area`.
 * @retval KOX_CARD_ERR_NO_NDEF no NDEF TLV before the terminator or end.
 * @retval KOX_CARD_ERR_NDEF_FORMAT a TLV that runs past the area. */
KOX_CARD_API kox_errcode kox_ndef_tlv_find(const uint8_t *area, size_t len, size_t *offset,
                                           size_t *msg_len);

/** Wraps msg[0..len) as an NDEF TLV (03, length in one byte or FF and two
 * bytes from 255 on, the message) followed by a terminator TLV (FE) into
 * out[0..size); *out_len gets the length (also when it does not fit). */
KOX_CARD_API kox_errcode kox_ndef_tlv_wrap(const uint8_t *msg, size_t len, uint8_t *out,
                                           size_t size, size_t *out_len);

/** No NDEF message: the tag is not NDEF-formatted, or holds no NDEF TLV or
 * NDEF application. */
#define KOX_CARD_ERR_NO_NDEF 0x04000102u

KOX_END_DECLS

#endif
