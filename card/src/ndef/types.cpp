// MIME, external and Smart Poster records.
#include "kox_ndef.h"

#include <cstring>

namespace {

const uint8_t kTypeSp[] = {'S', 'p'};

// Shared by the MIME and external records. Nothing is copied: the record points at the caller's
// type and data, which must outlive it.
kox_errcode typed(uint8_t tnf, const char *type, const uint8_t *data, size_t len,
                  kox_ndef_record *record) {
    if (!type || !record || (!data && len)) return KOX_ERR_INVALID_API_CALL;
    size_t n = std::strlen(type);
    // An NDEF record stores its type length in one byte, hence the limit of 255.
    if (n == 0 || n > 255 || len > UINT32_MAX) return KOX_ERR_INVALID_API_CALL;
    *record = kox_ndef_record{};
    record->tnf = tnf;
    record->type = reinterpret_cast<const uint8_t *>(type);
    record->type_len = uint32_t(n);
    // An empty payload is always a null pointer, whatever data was.
    record->payload = len ? data : nullptr;
    record->payload_len = uint32_t(len);
    return KOX_OK;
}

} // namespace

extern "C" {

KOX_CARD_API kox_errcode kox_ndef_mime(const char *type, const uint8_t *data, size_t len,
                                       kox_ndef_record *record) {
    // strchr must not get a null pointer, so a null type passes this test and is refused by typed.
    if (type && !std::strchr(type, '/')) return KOX_ERR_INVALID_API_CALL;
    return typed(KOX_NDEF_TNF_MIME, type, data, len, record);
}

KOX_CARD_API kox_errcode kox_ndef_external(const char *type, const uint8_t *data, size_t len,
                                           kox_ndef_record *record) {
    if (type && !std::strchr(type, ':')) return KOX_ERR_INVALID_API_CALL;
    return typed(KOX_NDEF_TNF_EXTERNAL, type, data, len, record);
}

KOX_CARD_API kox_errcode kox_ndef_smart_poster(const kox_ndef_record *records, size_t count,
                                               uint8_t *buf, size_t size, kox_ndef_record *record) {
    if (!record || !records || count == 0) return KOX_ERR_INVALID_API_CALL;
    size_t len = 0;
    // The inner records are encoded into buf as a message of their own, which becomes the payload
    // of the outer record. If that fails, *record is left unchanged.
    kox_errcode rc = kox_ndef_encode(records, count, buf, size, &len);
    if (rc != KOX_OK) return rc;
    if (len > UINT32_MAX) return KOX_ERR_INVALID_API_CALL;
    *record = kox_ndef_record{};
    record->tnf = KOX_NDEF_TNF_WELL_KNOWN;
    record->type = kTypeSp;
    record->type_len = 2;
    // The payload is buf itself, so buf must be kept as long as the record is used.
    record->payload = buf;
    record->payload_len = uint32_t(len);
    return KOX_OK;
}

} // extern "C"
