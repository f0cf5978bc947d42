// NDEF records as bytes: the header byte (MB ME CF SR IL TNF), the type
// length, the payload length (1 byte with SR, else 4), the id length (with
// IL), then type, id and payload.
#include "kox_ndef.h"

#include <cstring>

namespace {

// Turns records into the bytes of one message and back, without allocating. Encoding checks and
// sizes each record first and writes only once the total is known to fit. Parsing walks the
// message front to back: each header is read raw, checked, and either handed out as a record
// pointing into the message or, when chunked, joined with its followers in the caller's work
// buffer. A shared parse state carries the record count and the work space used, both of which
// keep growing past their limits so that overflow is reported only after the whole message has
// been checked.
constexpr uint8_t kMb = 0x80, kMe = 0x40, kCf = 0x20, kSr = 0x10, kIl = 0x08, kTnfMask = 0x07;

bool field_ok(const uint8_t *p, uint32_t len) {
    return p || len == 0;
}

// Checks what the encoder relies on: the type and id lengths must each fit one byte, and a field
// with a length must have a pointer. TNFs 0, 5 and 6 take no type.
bool record_ok(const kox_ndef_record &r) {
    if (r.tnf > KOX_NDEF_TNF_UNCHANGED || r.type_len > 255 || r.id_len > 255) return false;
    if (!field_ok(r.type, r.type_len) || !field_ok(r.id, r.id_len) ||
        !field_ok(r.payload, r.payload_len))
        return false;
    if (r.tnf == KOX_NDEF_TNF_EMPTY) return r.type_len == 0 && r.id_len == 0 && r.payload_len == 0;
    if (r.tnf == KOX_NDEF_TNF_UNKNOWN || r.tnf == KOX_NDEF_TNF_UNCHANGED) return r.type_len == 0;
    return true;
}

// Must choose the same layout as encode_one, because the buffer check rests on this sum. A 1-byte
// type with a 12-byte payload gives 2 + 1 + 0 + 1 + 12 = 16; with 256 bytes of payload it gives 2
// + 4 + 0 + 1 + 256 = 263.
size_t encoded_size(const kox_ndef_record &r) {
    bool sr = r.payload_len < 256;
    return 2 + (sr ? 1 : 4) + (r.id_len ? 1 : 0) + size_t(r.type_len) + r.id_len + r.payload_len;
}

// Appends without a bounds check; the caller must have made sure beforehand that everything fits.
struct Writer {
    uint8_t *out;
    size_t at = 0;
    void byte(uint8_t b) { out[at++] = b; }
    void bytes(const uint8_t *p, size_t n) {
        if (n) std::memcpy(out + at, p, n);
        at += n;
    }
};

void encode_one(const kox_ndef_record &r, bool first, bool last, Writer &w) {
    bool sr = r.payload_len < 256;
    // A lone well-known record with a short payload and no id gets 0x80 | 0x40 | 0x10 | 0x01 =
    // 0xD1.
    uint8_t header = uint8_t((first ? kMb : 0) | (last ? kMe : 0) | (sr ? kSr : 0) |
                             (r.id_len ? kIl : 0) | r.tnf);
    w.byte(header);
    w.byte(uint8_t(r.type_len));
    if (sr) {
        w.byte(uint8_t(r.payload_len));
    } else {
        // Most significant byte first: 256 is written as 00 00 01 00.
        for (int shift = 24; shift >= 0; shift -= 8) w.byte(uint8_t(r.payload_len >> shift));
    }
    if (r.id_len) w.byte(uint8_t(r.id_len));
    w.bytes(r.type, r.type_len);
    w.bytes(r.id, r.id_len);
    w.bytes(r.payload, r.payload_len);
}

// One record header and its fields as they lie in the message.
struct RawRecord {
    uint8_t header = 0;
    const uint8_t *type = nullptr, *id = nullptr, *payload = nullptr;
    uint32_t type_len = 0, id_len = 0, payload_len = 0;
    uint8_t tnf() const { return header & kTnfMask; }
    bool chunk() const { return header & kCf; }
};

// Reads the record at msg[*at..len); false when it runs past the end.
bool read_raw(const uint8_t *msg, size_t len, size_t &at, RawRecord &r) {
    size_t left = len - at;
    // The shortest record has a header, a type length and a one-byte payload length.
    if (left < 3) return false;
    const uint8_t *p = msg + at;
    r.header = p[0];
    r.type_len = p[1];
    size_t head = 2;
    if (r.header & kSr) {
        r.payload_len = p[head++];
    } else {
        if (left < 6) return false;
        r.payload_len = uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5];
        head = 6;
    }
    r.id_len = 0;
    if (r.header & kIl) {
        if (left < head + 1) return false;
        r.id_len = p[head++];
    }
    // Sums in 64 bits: a 4-byte payload length cannot wrap them.
    uint64_t need = uint64_t(head) + r.type_len + r.id_len + r.payload_len;
    if (need > left) return false;
    // These pointers are set even for absent fields; record_of turns those into NULL.
    r.type = p + head;
    r.id = r.type + r.type_len;
    r.payload = r.id + r.id_len;
    at += size_t(need);
    return true;
}

kox_ndef_record record_of(const RawRecord &r) {
    kox_ndef_record out{};
    out.tnf = r.tnf();
    out.type = r.type_len ? r.type : nullptr;
    out.type_len = r.type_len;
    out.id = r.id_len ? r.id : nullptr;
    out.id_len = r.id_len;
    out.payload = r.payload_len ? r.payload : nullptr;
    out.payload_len = r.payload_len;
    return out;
}

// The rules every record obeys apart from chunking: MB only on the first,
// an EMPTY record without fields.
bool header_ok(const RawRecord &r, bool first) {
    // The masked bit is 0x80 rather than 1, so it has to become a bool before it is compared.
    if (bool(r.header & kMb) != first) return false;
    if (r.tnf() == 7) return false; // reserved
    if (r.tnf() == KOX_NDEF_TNF_EMPTY && (r.type_len || r.id_len || r.payload_len)) return false;
    if ((r.tnf() == KOX_NDEF_TNF_UNKNOWN || r.tnf() == KOX_NDEF_TNF_UNCHANGED) && r.type_len)
        return false;
    return true;
}

struct Parse {
    const uint8_t *msg;
    size_t len;
    kox_ndef_record *records;
    size_t capacity;
    uint8_t *work;
    size_t work_size;
    size_t work_used = 0;
    size_t count = 0;
    bool work_short = false;

    // Counts records that find no room too, so the caller learns how many the message holds.
    void emit(const kox_ndef_record &r) {
        if (count < capacity) records[count] = r;
        ++count;
    }

    // A chunked record from its first chunk (at `at` already past it) up to
    // the chunk without CF; joined into work.
    bool join_chunks(const RawRecord &first, size_t &at, bool &me) {
        // An EMPTY record has no payload to spread over chunks.
        if (first.tnf() == KOX_NDEF_TNF_EMPTY || first.tnf() == KOX_NDEF_TNF_UNCHANGED ||
            (first.header & kMe))
            return false;
        // Type and id come from the first chunk and still point into the message; only the payload
        // moves to work.
        kox_ndef_record joined = record_of(first);
        size_t start = work_used;
        append(first.payload, first.payload_len);
        RawRecord c;
        do {
            if (at >= len || !read_raw(msg, len, at, c)) return false;
            // A follow-up chunk carries payload only: no MB, no type, no id, and TNF 6.
            if ((c.header & kMb) || c.tnf() != KOX_NDEF_TNF_UNCHANGED || c.type_len ||
                (c.header & kIl))
                return false;
            append(c.payload, c.payload_len);
            // The message cannot end on a chunk that announces another one.
            if (c.chunk() && (c.header & kMe)) return false;
        } while (c.chunk());
        me = c.header & kMe;
        // Once work has run short the bytes were not all copied, so no pointer is given, though
        // the length still is.
        joined.payload = work_short ? nullptr : work + start;
        joined.payload_len = uint32_t(work_used - start);
        if (!joined.payload_len) joined.payload = nullptr;
        emit(joined);
        return true;
    }

    // When the bytes do not fit, nothing is copied but work_used still grows, which keeps the
    // joined length right and makes later non-empty chunks fail as well. Empty chunks need no work
    // buffer, so a NULL one is not short for them.
    void append(const uint8_t *p, size_t n) {
        if (!work || work_used + n > work_size) {
            work_short = work_short || n > 0;
            work_used += n;
            return;
        }
        if (n) std::memcpy(work + work_used, p, n);
        work_used += n;
    }

    kox_errcode run() {
        size_t at = 0;
        bool me = false;
        while (!me) {
            if (at >= len) return KOX_CARD_ERR_NDEF_FORMAT;
            RawRecord r;
            if (!read_raw(msg, len, at, r) || !header_ok(r, count == 0))
                return KOX_CARD_ERR_NDEF_FORMAT;
            if (r.chunk()) {
                if (!join_chunks(r, at, me)) return KOX_CARD_ERR_NDEF_FORMAT;
                continue;
            }
            // TNF 6 is valid only for the chunks that join_chunks consumes, not for a record on
            // its own.
            if (r.tnf() == KOX_NDEF_TNF_UNCHANGED) return KOX_CARD_ERR_NDEF_FORMAT;
            emit(record_of(r));
            me = r.header & kMe;
        }
        // Checked before the overflow below, so a malformed message is reported as such even when
        // the buffers are also too small.
        if (at != len) return KOX_CARD_ERR_NDEF_FORMAT;
        if (work_short || count > capacity) return KOX_ERR_BUFFER_OVERFLOW;
        return KOX_OK;
    }

};

} // namespace

extern "C" {

KOX_CARD_API kox_errcode kox_ndef_encode(const kox_ndef_record *records, size_t count, uint8_t *out,
                                         size_t size, size_t *len) {
    if ((count && !records) || (!out && size) || !len) return KOX_ERR_INVALID_API_CALL;
    kox_ndef_record empty{};
    if (count == 0) {
        records = &empty;
        count = 1;
    }
    size_t total = 0;
    // Every record is checked before the first byte is written, so a bad one leaves `out` and *len
    // untouched.
    for (size_t i = 0; i < count; ++i) {
        if (!record_ok(records[i])) return KOX_ERR_INVALID_API_CALL;
        total += encoded_size(records[i]);
    }
    *len = total;
    // The total is at least 3, so a NULL `out` with size 0 always returns here and is never
    // written to.
    if (total > size) return KOX_ERR_BUFFER_OVERFLOW;
    Writer w{out};
    for (size_t i = 0; i < count; ++i) encode_one(records[i], i == 0, i + 1 == count, w);
    return KOX_OK;
}

KOX_CARD_API kox_errcode kox_ndef_parse(const uint8_t *msg, size_t len, kox_ndef_record *records,
                                        size_t capacity, size_t *count, uint8_t *work,
                                        size_t work_size) {
    if ((!msg && len) || (!records && capacity) || !count || (!work && work_size))
        return KOX_ERR_INVALID_API_CALL;
    Parse p{msg, len, records, capacity, work, work_size};
    // The count is stored on failure too; after a format error it covers the records handed out
    // before the fault.
    kox_errcode rc = p.run();
    *count = p.count;
    return rc;
}

KOX_CARD_API bool kox_ndef_record_is(const kox_ndef_record *record, uint8_t tnf, const char *type) {
    if (!record || !type || record->tnf != tnf) return false;
    size_t n = std::strlen(type);
    // Comparing lengths first keeps "T" from matching a longer type and memcmp within the record's
    // type. An empty type skips memcmp, as its pointer may be NULL.
    return record->type_len == n && (n == 0 || std::memcmp(record->type, type, n) == 0);
}

KOX_CARD_API void kox_ndef_empty(kox_ndef_record *record) {
    if (record) *record = kox_ndef_record{};
}

} // extern "C"
