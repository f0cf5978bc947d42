// NDEF records byte for byte: the examples of the NFC Forum's record type
// definitions (URI, Text, Smart Poster) and the record layout (short and
// long records, ids, chunks), built and parsed.
#include "kox_ndef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes encode(const std::vector<kox_ndef_record> &records) {
    size_t len = 0;
    EXPECT_EQ(kox_ndef_encode(records.data(), records.size(), nullptr, 0, &len),
              KOX_ERR_BUFFER_OVERFLOW); // every message has at least one record
    Bytes out(len);
    EXPECT_EQ(kox_ndef_encode(records.data(), records.size(), out.data(), out.size(), &len), KOX_OK);
    return out;
}

std::vector<kox_ndef_record> parse(const Bytes &msg, Bytes &work) {
    std::vector<kox_ndef_record> records(8);
    size_t count = 0;
    work.assign(msg.size(), 0);
    EXPECT_EQ(kox_ndef_parse(msg.data(), msg.size(), records.data(), records.size(), &count,
                             work.data(), work.size()),
              KOX_OK);
    records.resize(count);
    return records;
}

std::string uri_of(const kox_ndef_record &r) {
    char out[256];
    EXPECT_EQ(kox_ndef_uri_text(&r, out, sizeof out, nullptr), KOX_OK);
    return out;
}

struct UriCase {
    const char *uri;
    const char *message; // the whole message, one short record
};

// URI RTD examples, and one URI per kind of prefix choice.
const UriCase kUriCases[] = {
    {"http://www.nfc.com", "D1 01 08 55 01 6E 66 63 2E 63 6F 6D"},
    {"tel:+35891234567", "D1 01 0D 55 05 2B 33 35 38 39 31 32 33 34 35 36 37"},
    {"https://example.org", "D1 01 0C 55 04 65 78 61 6D 70 6C 65 2E 6F 72 67"},
    {"mailto:a@b.c", "D1 01 06 55 06 61 40 62 2E 63"},
    {"urn:epc:id:x", "D1 01 02 55 1E 78"}, // the longest prefix wins over urn: and urn:epc:
    {"urn:nfc:sn:1", "D1 01 05 55 23 73 6E 3A 31"},
    {"gopher://x", "D1 01 0B 55 00 67 6F 70 68 65 72 3A 2F 2F 78"}, // no abbreviation
};

TEST(NdefUri, NfcForumExamplesEncodeAndDecodeByteForByte) {
    for (const auto &c : kUriCases) {
        SCOPED_TRACE(c.uri);
        uint8_t payload[64];
        kox_ndef_record r;
        ASSERT_EQ(kox_ndef_uri(c.uri, payload, sizeof payload, &r), KOX_OK);
        Bytes msg = encode({r});
        EXPECT_EQ(msg, hex(c.message));
        Bytes work;
        auto back = parse(msg, work);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(uri_of(back[0]), c.uri);
    }
}

TEST(NdefUri, RefusesReservedPrefixCodesAndNulBytes) {
    const Bytes reserved = hex("24 61"), nul = hex("01 61 00 62");
    for (const Bytes *payload : {&reserved, &nul}) {
        kox_ndef_record r{KOX_NDEF_TNF_WELL_KNOWN, (const uint8_t *)"U", 1, nullptr, 0,
                          payload->data(), uint32_t(payload->size())};
        char out[32];
        EXPECT_EQ(kox_ndef_uri_text(&r, out, sizeof out, nullptr), KOX_CARD_ERR_NDEF_FORMAT);
    }
    uint8_t small[4];
    kox_ndef_record r;
    EXPECT_EQ(kox_ndef_uri("https://example.org", small, sizeof small, &r), KOX_ERR_BUFFER_OVERFLOW);
}

struct TextCase {
    const char *text, *lang;
    bool utf16;
    const char *payload;
};

const TextCase kTextCases[] = {
    // Text RTD example: "Hello, world!" in English, UTF-8.
    {"Hello, world!", "en", false, "02 65 6E 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21"},
    // UTF-16 big-endian without byte order mark; a character outside the BMP as a pair.
    {"\xC3\xA9t\xC3\xA9", "fr", true, "82 66 72 00 E9 00 74 00 E9"},
    {"\xF0\x9F\x98\x80", "en-US", true, "85 65 6E 2D 55 53 D8 3D DE 00"},
    {"", "de", false, "02 64 65"},
};

TEST(NdefText, LanguageCodeAndEncodingsByteForByte) {
    for (const auto &c : kTextCases) {
        SCOPED_TRACE(c.payload);
        uint8_t buf[64];
        kox_ndef_record r;
        ASSERT_EQ(kox_ndef_text(c.text, c.lang, c.utf16, buf, sizeof buf, &r), KOX_OK);
        EXPECT_EQ(Bytes(r.payload, r.payload + r.payload_len), hex(c.payload));
        char lang[64], text[64];
        bool utf16 = !c.utf16;
        ASSERT_EQ(kox_ndef_text_decode(&r, lang, sizeof lang, text, sizeof text, &utf16), KOX_OK);
        EXPECT_STREQ(lang, c.lang);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(utf16, c.utf16);
    }
}

TEST(NdefText, ByteOrderMarksAndBrokenText) {
    // Little-endian with its mark: "hi".
    const Bytes le = hex("82 65 6E FF FE 68 00 69 00");
    kox_ndef_record r{KOX_NDEF_TNF_WELL_KNOWN, (const uint8_t *)"T", 1, nullptr, 0, le.data(),
                      uint32_t(le.size())};
    char lang[8], text[8];
    ASSERT_EQ(kox_ndef_text_decode(&r, lang, sizeof lang, text, sizeof text, nullptr), KOX_OK);
    EXPECT_STREQ(text, "hi");
    const char *broken[] = {"02 65 6E C3", "82 65 6E 00", "82 65 6E DC 00", "3F 65 6E", "42 65 6E"};
    for (const char *b : broken) {
        SCOPED_TRACE(b);
        Bytes p = hex(b);
        r.payload = p.data();
        r.payload_len = uint32_t(p.size());
        EXPECT_EQ(kox_ndef_text_decode(&r, lang, sizeof lang, text, sizeof text, nullptr),
                  KOX_CARD_ERR_NDEF_FORMAT);
    }
    uint8_t buf[16];
    EXPECT_EQ(kox_ndef_text("\xC3", "en", false, buf, sizeof buf, &r), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_ndef_text("x", "", false, buf, sizeof buf, &r), KOX_ERR_INVALID_API_CALL);
}

TEST(NdefMessage, SmartPosterMimeExternalEmptyAndLongRecords) {
    uint8_t uri_buf[32], title_buf[32], sp_buf[64];
    kox_ndef_record uri, title, sp, mime, ext, empty;
    ASSERT_EQ(kox_ndef_uri("http://www.nfc.com", uri_buf, sizeof uri_buf, &uri), KOX_OK);
    ASSERT_EQ(kox_ndef_text("NFC", "en", false, title_buf, sizeof title_buf, &title), KOX_OK);
    kox_ndef_record inner[] = {uri, title};
    ASSERT_EQ(kox_ndef_smart_poster(inner, 2, sp_buf, sizeof sp_buf, &sp), KOX_OK);
    // The poster's payload is a message of its own: MB on the URI, ME on the title.
    EXPECT_EQ(encode({sp}), hex("D1 02 16 53 70"
                                " 91 01 08 55 01 6E 66 63 2E 63 6F 6D"
                                " 51 01 06 54 02 65 6E 4E 46 43"));
    const uint8_t card[] = {'B', 'E', 'G', 'I', 'N'};
    ASSERT_EQ(kox_ndef_mime("text/vcard", card, sizeof card, &mime), KOX_OK);
    ASSERT_EQ(kox_ndef_external("kox.example:door", card, 1, &ext), KOX_OK);
    kox_ndef_empty(&empty);
    EXPECT_EQ(encode({mime, ext, empty}),
              hex("92 0A 05 74 65 78 74 2F 76 63 61 72 64 42 45 47 49 4E"
                  " 14 10 01 6B 6F 78 2E 65 78 61 6D 70 6C 65 3A 64 6F 6F 72 42"
                  " 50 00 00"));
    EXPECT_EQ(encode({}), hex("D0 00 00"));

    // 256 bytes of payload: the long form with a 4-byte length; an id sets IL.
    Bytes big(256, 0xAB);
    const uint8_t id[] = {'#', '1'};
    kox_ndef_record r{KOX_NDEF_TNF_MIME, (const uint8_t *)"a/b", 3, id, 2, big.data(), 256};
    Bytes msg = encode({r});
    ASSERT_EQ(msg.size(), 1 + 1 + 4 + 1 + 3 + 2 + 256u);
    EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 12), hex("CA 03 00 00 01 00 02 61 2F 62 23 31"));
    Bytes work;
    auto back = parse(msg, work);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].payload_len, 256u);
    EXPECT_EQ(Bytes(back[0].id, back[0].id + back[0].id_len), Bytes(id, id + 2));
    EXPECT_TRUE(kox_ndef_record_is(&back[0], KOX_NDEF_TNF_MIME, "a/b"));
}

TEST(NdefMessage, ChunkedRecordIsJoined) {
    // text/plain in three chunks: "abc", "de", "f"; then a URI record.
    Bytes msg = hex("B2 0A 03 74 65 78 74 2F 70 6C 61 69 6E 61 62 63"
                    " 36 00 02 64 65"
                    " 16 00 01 66"
                    " 51 01 02 55 00 78");
    Bytes work;
    auto records = parse(msg, work);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(kox_ndef_record_is(&records[0], KOX_NDEF_TNF_MIME, "text/plain"));
    EXPECT_EQ(std::string((const char *)records[0].payload, records[0].payload_len), "abcdef");
    EXPECT_EQ(uri_of(records[1]), "x");
    size_t count = 0;
    kox_ndef_record one[2];
    uint8_t tiny[2];
    EXPECT_EQ(kox_ndef_parse(msg.data(), msg.size(), one, 2, &count, tiny, sizeof tiny),
              KOX_ERR_BUFFER_OVERFLOW);
}

TEST(NdefMessage, MalformedMessagesAreRefused) {
    const char *bad[] = {
        "",                        // nothing
        "91 01 01 55 00",          // ME missing
        "51 01 01 55 00",          // MB missing
        "D1 01 05 55 00",          // payload past the end
        "D1 01 01 55 00 00",       // bytes after ME
        "D0 01 00 55",             // EMPTY with a type
        "D6 00 00",                // UNCHANGED outside a chunk
        "D7 00 00",                // reserved TNF
        "B1 01 01 55 00 D6 00 00", // a later chunk carries MB
        "B1 01 01 55 00 36 01 00 55", // a middle chunk with a type
        "B1 01 01 55 00 76 00 00", // ME on a chunk that says more follow
        "F1 01 01 55 00",          // the first chunk ends the message
        "B0 00 00 56 00 01 41",    // an EMPTY record chunked into a payload
        "C1 01 FF FF FF FF 55",    // a 4-byte length far past the end
        "99 01 01 01 55 00 41 51 01 00 55", // well-formed: checked below
    };
    for (size_t i = 0; i + 1 < sizeof bad / sizeof bad[0]; ++i) {
        SCOPED_TRACE(bad[i]);
        Bytes msg = hex(bad[i]);
        kox_ndef_record r[4];
        size_t count = 0;
        Bytes work(msg.size() + 1);
        EXPECT_EQ(kox_ndef_parse(msg.data(), msg.size(), r, 4, &count, work.data(), work.size()),
                  KOX_CARD_ERR_NDEF_FORMAT);
    }
    // The last one is well-formed: a record with id "A", then an empty URI.
    Bytes ok = hex(bad[sizeof bad / sizeof bad[0] - 1]);
    Bytes work;
    EXPECT_EQ(parse(ok, work).size(), 2u);
}

} // namespace
