// VHL wrappers over a recording reader: command, timeout and request of
// each, the setup payloads, and hostile answers.
#include "driver_fixture.h"
#include "wrapper_rows.h"

#include <cstddef>
#include <cstring>
#include <functional>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::expect_rows_pass_statuses_on;
using kox_drv_test::expect_rows_sent;
using kox_drv_test::RecordingReader;
using kox_drv_test::SentRow;

// Outputs for the row lambdas, which capture nothing. The buffer must hold the largest read in the
// table, 100 bytes.
uint8_t g_byte, g_buf[256];
uint16_t g_len16;
// The bytes all differ, so a request built from the wrong offset or length shows up in the
// comparison.
const uint8_t kData[] = {1, 2, 3, 4, 5, 6, 7, 8};

// The init function leaves word unset, so a caller that turns has_word on must also fill in word.
vhl_setup_mifare_classic mifare_defaults() {
    vhl_setup_mifare_classic s;
    vhl_init_setup_mifare_classic(&s);
    return s;
}

// Setup requests other than the raw one hold the id, a count of parts, then each part with its
// length in front: 30 02 01 00 01 FF is id 0x30 with two parts of one byte. The timeout in all the
// setup rows with command 0x0107 is 500 plus 20 for each request byte, so 6 bytes give 620 and 11
// give 720. Addresses and lengths go out high byte first.
const SentRow kSentRows[] = {
    {"select",
     {0x30},
     [](int h) { return vhl_select(h, 0x0010, 1, 7, &g_byte, nullptr); },
     0x0100,
     3000,
     {0x00, 0x10, 1, 0}},
    {"get_snr",
     {1, 2, 3, 4},
     [](int h) { return vhl_get_snr(h, g_buf, &g_byte, nullptr); },
     0x0101,
     100,
     {}},
    {"read 100",
     Bytes(100, 0),
     [](int h) { return vhl_read(h, 2, 0x0102, 100, g_buf, nullptr); },
     0x0102,
     5000,
     {2, 0x01, 0x02, 0, 100}},
    {"write 3",
     {},
     [](int h) { return vhl_write(h, 1, 0x0010, 3, kData, nullptr); },
     0x0103,
     3065,
     {1, 0x00, 0x10, 0, 3, 1, 2, 3}},
    {"is_selected", {}, [](int h) { return vhl_is_selected(h, nullptr); }, 0x0104, 3000, {}},
    {"get_atr",
     {2, 0x3B, 0x00},
     [](int h) { return vhl_get_atr(h, &g_byte, g_buf, nullptr); },
     0x0105,
     50,
     {}},
    {"exchange_apdu",
     {0, 2, 0x90, 0x00},
     [](int h) { return vhl_exchange_apdu(h, 0, 4, kData, &g_len16, g_buf, 64, nullptr); },
     0x0106,
     1094,
     {0, 0, 4, 1, 2, 3, 4}},
    {"setup iso15693 defaults",
     {},
     [](int h) {
         vhl_setup_iso15693 s;
         // The init function returns the record it was given, so it can stand directly in the
         // call. The record has to live only until vhl_setup returns.
         return vhl_setup(h, 0x30, vhl_init_setup_iso15693(&s), nullptr);
     },
     0x0107,
     620,
     {0x30, 0x02, 0x01, 0x00, 0x01, 0xFF}},
    {"setup mifare classic defaults",
     {},
     [](int h) {
         auto s = mifare_defaults();
         return vhl_setup(h, 0x10, &s, nullptr);
     },
     0x0107,
     720,
     {0x10, 0x02, 0x06, 0, 0, 0, 0, 0, 0, 0x01, 0x01}},
    {"setup mifare classic with word",
     {},
     [](int h) {
         auto s = mifare_defaults();
         // has_word adds a third part, so the count rises from 2 to 3 and the request from 11 to
         // 14 bytes. The word goes out low byte first, 0x1234 as 34 12, unlike the other numbers
         // in this table.
         s.has_word = 1;
         s.option = 0;
         s.word = 0x1234;
         return vhl_setup(h, 0x10, &s, nullptr);
     },
     0x0107,
     780,
     {0x10, 0x03, 0x06, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x34, 0x12}},
    {"setup legic prime defaults",
     {},
     [](int h) {
         vhl_setup_legic_prime s;
         return vhl_setup(h, 0x20, vhl_init_setup_legic_prime(&s), nullptr);
     },
     0x0107,
     620,
     {0x20, 0x02, 0x01, 0x01, 0x01, 0x00}},
    {"setup raw",
     {},
     [](int h) {
         vhl_setup_raw s;
         vhl_init_setup_raw(&s);
         // A raw record goes out as its bytes alone: neither the id 0x55 nor a count or length
         // appears in the request.
         s.length = 3;
         s.data = kData;
         return vhl_setup(h, 0x55, &s, nullptr);
     },
     0x0107,
     560,
     {1, 2, 3}},
    {"setup_mifare mode 2",
     {},
     [](int h) { return vhl_setup_mifare(h, 2, kData, nullptr); },
     0x0108,
     100,
     {2, 1, 2, 3, 4, 5, 6}},
    {"setup_mifare mode 1",
     {},
     [](int h) { return vhl_setup_mifare(h, 1, nullptr, nullptr); },
     0x0108,
     100,
     {1}},
    {"setup_legic n 3",
     {},
     [](int h) { return vhl_setup_legic(h, 3, kData, nullptr); },
     0x0108,
     100,
     {3, 1, 2, 3}},
    {"setup_legic n 0",
     {},
     [](int h) { return vhl_setup_legic(h, 0, kData + 4, nullptr); },
     0x0108,
     100,
     {0, 5}},
};

TEST(VhlWrappers, EachSendsItsCommandTimeoutAndRequest) {
    expect_rows_sent(kSentRows);
}

// These commands are in group 0x01, so status byte 0x02 must come back as device status 0x0102.
TEST(VhlWrappers, ReaderStatusAndInvalidHandleComeBackUnchanged) {
    expect_rows_pass_statuses_on(kSentRows, 0x02);
}

TEST(VhlRecords, LayoutAndDefaults) {
    // The key takes offsets 0 to 5 and option offset 6, which leaves one byte of padding before
    // the 16-bit word at 8. Callers fill these records themselves, so a moved field would change
    // what is sent.
    EXPECT_EQ(offsetof(vhl_setup_mifare_classic, option), 6u);
    EXPECT_EQ(offsetof(vhl_setup_mifare_classic, word), 8u);
    EXPECT_EQ(sizeof(vhl_setup_legic_prime), 9u);
    EXPECT_EQ(offsetof(vhl_setup_legic_prime, option), 8u);
    EXPECT_EQ(sizeof(vhl_setup_iso15693), 2u);
    vhl_setup_legic_prime l;
    // Filling the record first shows which fields the init function writes: anything still 0x77
    // was left alone, such as data[1] beyond the default length of 1.
    std::memset(&l, 0x77, sizeof l);
    vhl_init_setup_legic_prime(&l);
    EXPECT_EQ(l.length, 1);
    EXPECT_EQ(l.data[0], 1);
    EXPECT_EQ(l.data[1], 0x77);
    EXPECT_EQ(l.option, 0);
    vhl_setup_mifare_classic m;
    std::memset(&m, 0x77, sizeof m);
    vhl_init_setup_mifare_classic(&m);
    EXPECT_EQ(m.key[5], 0);
    EXPECT_EQ(m.option, 1);
    EXPECT_EQ(m.word, 0x7777) << "not set";
}

// Public members again let the row lambdas work through a reference to the fixture. The zeroed
// buffer serves as the mark for bytes that must not be written.
class VhlAnswers : public ::testing::Test {
  public:
    RecordingReader r;
    uint8_t buf[64] = {};
    uint8_t len8 = 0;
    uint16_t len16 = 0;
    uint32_t dev = 0;
};

TEST_F(VhlAnswers, SerialNumberLengthIsWhatArrived) {
    // This answer has no count byte: all three bytes are the serial number, and its length comes
    // from the size of the answer.
    r.answer({9, 8, 7});
    ASSERT_EQ(vhl_get_snr(r.handle(), buf, &len8, &dev), KOX_DRV_OK);
    EXPECT_EQ(len8, 3);
    r.answer_status(0x01);
    // A nonzero start shows that the 0 comes from the wrapper and is not left over.
    len8 = 99;
    EXPECT_EQ(vhl_get_snr(r.handle(), buf, &len8, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(len8, 0) << "0 when the exchange failed";
    // One byte more than the 16 that fit. Unlike the cfg wrappers, this one reports a length along
    // with KOX_DRV_BUFFER_TOO_SMALL: the 16 it can hold.
    r.answer(Bytes(17, 0x42));
    EXPECT_EQ(vhl_get_snr(r.handle(), buf, &len8, &dev), KOX_DRV_BUFFER_TOO_SMALL);
    EXPECT_EQ(len8, 16);
    EXPECT_EQ(buf[16], 0) << "nothing beyond 16 bytes";
}

TEST_F(VhlAnswers, SelectWithoutAnswerPointerAsksForNothing) {
    // The reader answers a byte although the caller gave no place for it, and the call still
    // succeeds.
    r.answer({0x10});
    EXPECT_EQ(vhl_select(r.handle(), 0xFFFF, 0, 1, nullptr, &dev), KOX_DRV_OK);
    EXPECT_EQ(r.last().params, (Bytes{0xFF, 0xFF, 0, 1}));
}

TEST_F(VhlAnswers, ApduResponseAfterTwoLeadingBytes) {
    r.answer({0x00, 0x03, 0xAA, 0x90, 0x00});
    // The same buffer holds the command and receives the response, so the request must be complete
    // before the response is copied. The two leading answer bytes are left out, which gives a
    // length of 3 out of 5.
    ASSERT_EQ(vhl_exchange_apdu(r.handle(), 1, 4, buf, &len16, buf, 8, &dev), KOX_DRV_OK);
    EXPECT_EQ(len16, 3);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[2], 0x00);
}

TEST_F(VhlAnswers, HostileAnswersNeverReachBeyondWhatArrivedOrFits) {
    struct Row {
        const char *what;
        Bytes answer;
        kox_drv_status expected;
        std::function<kox_drv_status(VhlAnswers &)> call;
    };
    auto atr = [](VhlAnswers &t) { return vhl_get_atr(t.r.handle(), &t.len8, t.buf, nullptr); };
    // The capacity is 4, so the row with five response bytes is over it by one, while a one-byte
    // answer lacks even the two leading bytes.
    auto apdu = [](VhlAnswers &t) {
        return vhl_exchange_apdu(t.r.handle(), 0, 1, t.buf, &t.len16, t.buf, 4, nullptr);
    };
    // A read of 4 accepts exactly 4 bytes, so the rows with 2 and with 5 are both format errors.
    auto read = [](VhlAnswers &t) { return vhl_read(t.r.handle(), 0, 0, 4, t.buf, nullptr); };
    // The first ATR byte is a count: 5 with two bytes behind it, or 255 with 29, claims more than
    // arrived.
    const Row rows[] = {
        {"ATR count above bytes", {5, 0x3B, 0x00}, KOX_DRV_FRAME_FORMAT, atr},
        {"ATR count of 255", Bytes(30, 0xFF), KOX_DRV_FRAME_FORMAT, atr},
        {"empty ATR answer", {}, KOX_DRV_FRAME_FORMAT, atr},
        {"APDU response above capacity", {0, 5, 1, 2, 3, 4, 5}, KOX_DRV_BUFFER_TOO_SMALL, apdu},
        {"APDU answer of one byte", {0}, KOX_DRV_FRAME_FORMAT, apdu},
        {"read answers fewer bytes", {1, 2}, KOX_DRV_FRAME_FORMAT, read},
        {"read answers more bytes", {1, 2, 3, 4, 5}, KOX_DRV_FRAME_FORMAT, read},
    };
    for (const Row &row : rows) {
        r.answer(row.answer);
        // Both marks are set for each row and checked whichever wrapper runs, so a rejected ATR or
        // APDU answer must leave its length output as it was.
        len8 = 0xEE;
        len16 = 0xEEEE;
        EXPECT_EQ(row.call(*this), row.expected) << row.what;
        EXPECT_EQ(len8, 0xEE) << row.what;
        EXPECT_EQ(len16, 0xEEEE) << row.what;
    }
}

TEST_F(VhlAnswers, BadInputIsRefusedUnsent) {
    EXPECT_EQ(vhl_setup(r.handle(), 0x30, nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    vhl_setup_legic_prime l;
    vhl_init_setup_legic_prime(&l);
    // The default length is 1; 8 is more than the record's data can hold and is refused before
    // anything is copied.
    l.length = 8;
    EXPECT_EQ(vhl_setup(r.handle(), 0x20, &l, &dev), KOX_DRV_INVALID_PARAMETER);
    // A length of 4 with no data to take it from.
    vhl_setup_raw raw{4, nullptr};
    EXPECT_EQ(vhl_setup(r.handle(), 0x77, &raw, &dev), KOX_DRV_INVALID_PARAMETER);
    // Mode 2 sends six key bytes and so needs the pointer; mode 1 passes null in the table above
    // and is accepted.
    EXPECT_EQ(vhl_setup_mifare(r.handle(), 2, nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    // A count of 0 still sends one data byte, as the row with n 0 shows, so null is refused here
    // too.
    EXPECT_EQ(vhl_setup_legic(r.handle(), 0, nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(vhl_read(r.handle(), 0, 0, 4, nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(vhl_write(r.handle(), 0, 0, 4, nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(vhl_get_snr(r.handle(), nullptr, &len8, &dev), KOX_DRV_INVALID_PARAMETER);
    // One check at the end covers all the refusals, since any command sent by them would still be
    // recorded.
    EXPECT_TRUE(r.commands().empty());
}

} // namespace
