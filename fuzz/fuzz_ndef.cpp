// NDEF messages and TLV areas from arbitrary bytes: parsing never reads
// outside the input, and every message that parses encodes again into a
// message that parses to the same records.
#include "kox_ndef.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Results are ignored because a parsed record need not hold a URI or a text; the calls only
// exercise the decoders, with fixed buffers that a long payload can exceed.
void check_records(const kox_ndef_record *r, size_t n) {
    char text[512], lang[64];
    for (size_t i = 0; i < n; ++i) {
        kox_ndef_uri_text(&r[i], text, sizeof text, nullptr);
        kox_ndef_text_decode(&r[i], lang, sizeof lang, text, sizeof text, nullptr);
    }
}

// Compares contents, not pointers, since the two lists come from parses of different buffers. Both
// must hold at least `n` records.
bool same_records(const kox_ndef_record *a, const kox_ndef_record *b, size_t n) {
    auto same = [](const uint8_t *x, uint32_t xn, const uint8_t *y, uint32_t yn) {
        // The zero-length test keeps memcmp away from pointers that may be null.
        return xn == yn && (xn == 0 || std::memcmp(x, y, xn) == 0);
    };
    for (size_t i = 0; i < n; ++i)
        if (a[i].tnf != b[i].tnf || !same(a[i].type, a[i].type_len, b[i].type, b[i].type_len) ||
            !same(a[i].id, a[i].id_len, b[i].id, b[i].id_len) ||
            !same(a[i].payload, a[i].payload_len, b[i].payload, b[i].payload_len))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t offset = 0, len = 0;
    // Testing the offset first keeps `size - offset` from wrapping: with size 10 and offset 8, a
    // length of 3 aborts because only 2 bytes remain.
    if (kox_ndef_tlv_find(data, size, &offset, &len) == KOX_OK && (offset > size || len > size - offset))
        std::abort();

    constexpr size_t kCap = 16;
    kox_ndef_record records[kCap];
    std::vector<uint8_t> work(size);
    size_t count = 0;
    if (kox_ndef_parse(data, size, records, kCap, &count, work.data(), work.size()) != KOX_OK)
        return 0;
    check_records(records, count);
    // Room for the input plus 8 bytes per record and 8 more: 20 bytes with 2 records give 44. An
    // encoding that needs more aborts below.
    std::vector<uint8_t> again(size + 8 * count + 8);
    size_t n = 0;
    if (kox_ndef_encode(records, count, again.data(), again.size(), &n) != KOX_OK) std::abort();
    kox_ndef_record back[kCap];
    size_t back_count = 0;
    std::vector<uint8_t> work2(n);
    // Only the `n` encoded bytes are parsed, not the spare room. The counts are compared before
    // same_records() reads `count` entries of `back`.
    if (kox_ndef_parse(again.data(), n, back, kCap, &back_count, work2.data(), work2.size()) !=
            KOX_OK ||
        back_count != count || !same_records(records, back, count))
        std::abort();
    return 0;
}
