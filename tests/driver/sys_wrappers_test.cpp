// System command wrappers over a recording reader: the exact command,
// timeout and request of each, and how answers (hostile ones included) come
// back to the caller.
#include "driver_fixture.h"
#include "wrapper_rows.h"

#include <cstring>
#include <functional>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::expect_rows_pass_statuses_on;
using kox_drv_test::expect_rows_sent;
using kox_drv_test::RecordingReader;
using kox_drv_test::SentRow;

// Both wrappers that take this value put a count byte of 2 in front of it, so their requests end
// in 02 AA BB.
const uint8_t kValue[] = {0xAA, 0xBB};
// These five bytes go out exactly as they stand. The 5 passed as the length shows up only in the
// expected timeout, not in the request.
const uint8_t kSector[] = {0x01, 0x02, 0x03, 0x01, 0x55};
// Outputs for the row lambdas, which capture nothing and so need targets with static storage. The
// row helpers look at status and request only, so what one row leaves here does not disturb the
// next.
uint8_t g_bytes[64];
uint16_t g_u16[3];
uint32_t g_u32;

// Parameters wider than a byte go out high byte first, so 0x0102 becomes 01 02, and set_port drops
// what lies above 16 bits: 0xAB1234 is sent as 12 34. Some timeouts depend on the arguments.
// hf_reset adds its 100 to 50, and the cfg rows from 0x0008 to 0x000D fit 500 plus 20 for each
// byte of data or capacity: 16 bytes give 820, 2 give 540, and ten keys of two bytes give 900.
// Each answer must satisfy its wrapper, because the first test expects KOX_DRV_OK from every row.
const SentRow kSentRows[] = {
    {"get_buffer_size",
     {0, 0x80, 0, 0x80, 1, 0},
     [](int h) { return syscmd_get_buffer_size(h, &g_u16[0], &g_u16[1], &g_u16[2], nullptr); },
     0x0000,
     50,
     {}},
    {"auto_setup",
     {0, 0x80, 0, 0x80, 1, 0},
     [](int h) { return syscmd_auto_setup(h, nullptr); },
     0x0000,
     50,
     {}},
    {"hf_reset 100",
     {},
     [](int h) { return syscmd_hf_reset(h, 100, nullptr); },
     0x0001,
     150,
     {100}},
    {"reset", {}, [](int h) { return syscmd_reset(h, nullptr); }, 0x0003, 50, {}},
    {"get_info",
     {'K'},
     [](int h) { return syscmd_get_info(h, reinterpret_cast<char *>(g_bytes), nullptr); },
     0x0004,
     100,
     {}},
    {"get_boot_status",
     {1, 2, 3, 4},
     [](int h) { return syscmd_get_boot_status(h, &g_u32, nullptr); },
     0x0005,
     50,
     {}},
    {"get_port",
     {0, 1},
     [](int h) { return syscmd_get_port(h, &g_u16[0], nullptr); },
     0x0006,
     50,
     {}},
    {"set_port",
     {},
     [](int h) { return syscmd_set_port(h, 0xAB1234, nullptr); },
     0x0007,
     50,
     {0x12, 0x34}},
    {"cfg_get_value",
     {0},
     [](int h) { return syscmd_cfg_get_value(h, 0x0102, 0x03, g_bytes, &g_u32, 16, nullptr); },
     0x0008,
     820,
     {0x01, 0x02, 0x03}},
    {"cfg_set_value",
     {},
     [](int h) { return syscmd_cfg_set_value(h, 0x0102, 0x03, kValue, 2, nullptr); },
     0x0009,
     540,
     {0x01, 0x02, 0x03, 0x02, 0xAA, 0xBB}},
    {"cfg_del_values",
     {},
     [](int h) { return syscmd_cfg_del_values(h, 0x0102, 0xFF, nullptr); },
     0x000A,
     500,
     {0x01, 0x02, 0xFF}},
    {"cfg_get_key_list 10",
     {0},
     [](int h) { return syscmd_cfg_get_key_list(h, g_bytes, &g_u32, 10, nullptr); },
     0x000B,
     900,
     {}},
    {"cfg_get_value_list 8",
     {0},
     [](int h) { return syscmd_cfg_get_value_list(h, 0x0102, g_bytes, &g_u32, 8, nullptr); },
     0x000C,
     660,
     {0x01, 0x02}},
    {"cfg_write_tlv_sector",
     {},
     [](int h) { return syscmd_cfg_write_tlv_sector(h, kSector, 5, nullptr); },
     0x000D,
     600,
     {0x01, 0x02, 0x03, 0x01, 0x55}},
    {"config_port",
     {},
     [](int h) { return syscmd_config_port(h, 0x00FF, 0x1F0F, nullptr); },
     0x000E,
     50,
     {0x00, 0xFF, 0x1F, 0x0F}},
    {"power_down", {}, [](int h) { return syscmd_power_down(h, nullptr); }, 0x0011, 50, {}},
    {"set_protocol",
     {},
     [](int h) { return syscmd_set_protocol(h, 0x07, nullptr); },
     0x0012,
     50,
     {0x07}},
    {"cfg_load_block",
     {},
     [](int h) { return syscmd_cfg_load_block(h, 0x05, kValue, 2, nullptr); },
     0x0016,
     4000,
     {0x05, 0x02, 0xAA, 0xBB}},
};

// The helper gives each row a new reader, so the last recorded command can only be the one that
// row sent.
TEST(SysWrappers, EachSendsItsCommandTimeoutAndRequest) {
    expect_rows_sent(kSentRows);
}

// The command group here is 0x00, so status byte 0x03 must come back as device status 0x0003. The
// pointers in the rows are valid, which leaves the handle as the only reason for
// KOX_DRV_INVALID_HANDLE.
TEST(SysWrappers, ReaderStatusAndInvalidHandleComeBackUnchanged) {
    expect_rows_pass_statuses_on(kSentRows, 0x03);
}

// GoogleTest builds a new fixture for each test, so recorded commands and buffers never carry
// over. The members are public because the row lambdas below reach them through a SysAnswers
// reference, and protected access from the TEST_F subclass would not allow that.
class SysAnswers : public ::testing::Test {
  public:
    RecordingReader r;
    uint8_t buf[64] = {};
    // Nonzero marks: a length that must stay untouched still reads 0xEE, and a device status of 0
    // shows that the wrapper wrote it.
    uint32_t len = 0xEE, dev = 0xDD;
};

TEST_F(SysAnswers, CfgGetValueCopiesTheValueOrRefusesALongOne) {
    // The first byte counts the value bytes after it. Only those two reach the buffer, and the
    // count itself goes to len.
    r.answer({0x02, 0xAA, 0xBB});
    ASSERT_EQ(syscmd_cfg_get_value(r.handle(), 0x0102, 3, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[1], 0xBB);
    EXPECT_EQ(dev, 0u);

    // One count byte plus 16 value bytes, which just fills the capacity of 16 passed below.
    Bytes full(17, 0x11);
    full[0] = 16;
    r.answer(full);
    ASSERT_EQ(syscmd_cfg_get_value(r.handle(), 0x0102, 3, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(len, 16u) << "a value of exactly the capacity fits";

    // Each of these answers really carries the bytes it claims, so the refusal comes from the
    // capacity of 16 and not from a malformed frame. 17 is the first length over the limit and
    // 0xFF the largest a count byte can hold.
    for (uint8_t l : {17, 18, 0xFF}) {
        Bytes too_long(size_t(l) + 1, 0x22);
        too_long[0] = l;
        r.answer(too_long);
        // The marks are set again in each round, since the successful calls above have overwritten
        // both.
        buf[0] = 0x99;
        len = 0xEE;
        EXPECT_EQ(syscmd_cfg_get_value(r.handle(), 0x0102, 3, buf, &len, 16, &dev),
                  KOX_DRV_BUFFER_TOO_SMALL)
            << int(l);
        EXPECT_EQ(len, 0xEEu);
        EXPECT_EQ(buf[0], 0x99) << "nothing copied";
    }
}

TEST_F(SysAnswers, BufferSizesAndAutoSetup) {
    uint16_t a = 0, b = 0, c = 0;
    // Three 16-bit numbers, high byte first: 00 80 is 128 and 01 00 is 256.
    r.answer({0x00, 0x80, 0x00, 0x80, 0x01, 0x00});
    ASSERT_EQ(syscmd_get_buffer_size(r.handle(), &a, &b, &c, &dev), KOX_DRV_OK);
    EXPECT_EQ(a, 128);
    EXPECT_EQ(b, 128);
    EXPECT_EQ(c, 256);
    r.answer({0x00, 0x80, 0x00, 0x80, 0x01, 0x00});
    EXPECT_EQ(syscmd_auto_setup(r.handle(), &dev), KOX_DRV_OK);
    uint32_t s1 = 0, s2 = 0, s3 = 0;
    // The third size in the answer was 256, yet the session still reports 128, so neither call
    // above may take over what the reader says.
    ASSERT_EQ(kox_get_bufsize(r.handle(), &s1, &s2, &s3), KOX_DRV_OK);
    EXPECT_EQ(s1, 128u);
    EXPECT_EQ(s3, 128u) << "the reader's sizes change nothing";
}

TEST_F(SysAnswers, FixedAnswersAreBigEndian) {
    uint32_t boot = 0;
    r.answer({0x12, 0x34, 0x56, 0x78});
    ASSERT_EQ(syscmd_get_boot_status(r.handle(), &boot, &dev), KOX_DRV_OK);
    EXPECT_EQ(boot, 0x12345678u);
    uint16_t port = 0;
    r.answer({0xBE, 0xEF});
    ASSERT_EQ(syscmd_get_port(r.handle(), &port, &dev), KOX_DRV_OK);
    EXPECT_EQ(port, 0xBEEF);
    // One byte more than the info size, filled with '#', so that a terminator or an extra byte
    // written after the 41 answered ones would show.
    char info[KOX_DRV_SYS_INFO_SIZE + 1];
    std::memset(info, '#', sizeof info);
    r.answer(Bytes(41, 'x'));
    ASSERT_EQ(syscmd_get_info(r.handle(), info, &dev), KOX_DRV_OK);
    EXPECT_EQ(info[40], 'x');
    EXPECT_EQ(info[41], '#') << "no NUL added, nothing beyond 41 bytes";
}

TEST_F(SysAnswers, ListsAtCapacityFitAndOneMoreDoesNot) {
    // The braces make a vector holding the single element 10, which is the count byte; parentheses
    // would make ten zero bytes.
    Bytes keys{10};
    for (int i = 0; i < 10; ++i) keys.insert(keys.end(), {uint8_t(0x10 + i), uint8_t(i)});
    r.answer(keys);
    ASSERT_EQ(syscmd_cfg_get_key_list(r.handle(), buf, &len, 10, &dev), KOX_DRV_OK);
    EXPECT_EQ(len, 10u);
    // Ten keys take 20 bytes, two each. len counts keys, while the copy covers all their bytes
    // without the count in front.
    EXPECT_EQ(Bytes(buf, buf + 20), Bytes(keys.begin() + 1, keys.end()));

    Bytes eleven{11};
    // 1 count byte and 11 keys of two bytes make 23, so the answer is well formed and fails only
    // on the capacity of 10.
    eleven.resize(23, 0x01);
    r.answer(eleven);
    len = 0xEE;
    EXPECT_EQ(syscmd_cfg_get_key_list(r.handle(), buf, &len, 10, &dev), KOX_DRV_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 0xEEu);

    // Values in this list take one byte each, unlike the two-byte keys above, so 8 of them fill a
    // capacity of 8.
    r.answer({8, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(syscmd_cfg_get_value_list(r.handle(), 0x0102, buf, &len, 8, &dev), KOX_DRV_OK);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(buf[7], 8);
    r.answer({9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(syscmd_cfg_get_value_list(r.handle(), 0x0102, buf, &len, 8, &dev),
              KOX_DRV_BUFFER_TOO_SMALL);
}

// Answers that claim more than they carry, or carry less than a fixed size.
TEST_F(SysAnswers, ShortAnswersAreFrameFormatErrors) {
    // The call receives the fixture as an argument, so a row can name the reader and outputs
    // without capturing them.
    struct Row {
        const char *what;
        Bytes answer;
        std::function<kox_drv_status(SysAnswers &)> call;
    };
    // The counted answers fall short of their own count: 3 keys need 6 bytes and only 5 follow.
    // The fixed-size ones miss their size, such as 5 bytes where three 16-bit numbers need 6. All
    // the claimed counts are within capacity, so KOX_DRV_BUFFER_TOO_SMALL cannot be the reason.
    const Row rows[] = {
        {"value of 5 with 2 bytes",
         {5, 1, 2},
         [](SysAnswers &t) {
             return syscmd_cfg_get_value(t.r.handle(), 1, 1, t.buf, &t.len, 16, nullptr);
         }},
        {"empty value answer",
         {},
         [](SysAnswers &t) {
             return syscmd_cfg_get_value(t.r.handle(), 1, 1, t.buf, &t.len, 16, nullptr);
         }},
        {"3 keys with 5 bytes",
         {3, 1, 2, 3, 4, 5},
         [](SysAnswers &t) {
             return syscmd_cfg_get_key_list(t.r.handle(), t.buf, &t.len, 10, nullptr);
         }},
        {"4 ids with 2",
         {4, 1, 2},
         [](SysAnswers &t) {
             return syscmd_cfg_get_value_list(t.r.handle(), 1, t.buf, &t.len, 8, nullptr);
         }},
        {"boot status of 2 bytes",
         {1, 2},
         [](SysAnswers &t) { return syscmd_get_boot_status(t.r.handle(), &t.len, nullptr); }},
        {"buffer sizes of 5 bytes",
         {0, 0x80, 0, 0x80, 1},
         [](SysAnswers &t) {
             uint16_t a, b, c;
             return syscmd_get_buffer_size(t.r.handle(), &a, &b, &c, nullptr);
         }},
        {"port of 1 byte",
         {1},
         [](SysAnswers &t) {
             uint16_t p = 0;
             return syscmd_get_port(t.r.handle(), &p, nullptr);
         }},
    };
    for (const Row &row : rows) {
        r.answer(row.answer);
        len = 0xEE;
        EXPECT_EQ(row.call(*this), KOX_DRV_FRAME_FORMAT) << row.what;
        // The value, list and boot status rows pass len as their output, so the mark proves that a
        // rejected answer writes no length or status.
        EXPECT_EQ(len, 0xEEu) << row.what;
    }
}

TEST_F(SysAnswers, LengthsTheRequestCannotCarryAreRefusedUnsent) {
    uint8_t big[300] = {};
    // 128 is one more than cfg_set_value accepts; the same call with 127 succeeds below.
    EXPECT_EQ(syscmd_cfg_set_value(r.handle(), 1, 1, big, 128, &dev), KOX_DRV_INVALID_PARAMETER);
    // dev started at 0xDD, so a call refused before sending still clears the device status.
    EXPECT_EQ(dev, 0u);
    // The length travels in one byte, so 255 is the most that cfg_load_block can announce.
    EXPECT_EQ(syscmd_cfg_load_block(r.handle(), 1, big, 256, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(syscmd_cfg_get_value(r.handle(), 1, 1, buf, &len, -1, &dev),
              KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(syscmd_cfg_set_value(r.handle(), 1, 1, nullptr, 2, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(syscmd_get_boot_status(r.handle(), nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    // This has to come before the accepted calls below, which do record commands.
    EXPECT_TRUE(r.commands().empty());

    r.answer();
    EXPECT_EQ(syscmd_cfg_set_value(r.handle(), 1, 1, big, 127, &dev), KOX_DRV_OK);
    // Two bytes of key, one of value id, one count byte and 127 data bytes make 131. The count
    // sits at index 3.
    EXPECT_EQ(r.last().params.size(), 131u);
    EXPECT_EQ(r.last().params[3], 127);
    r.answer();
    EXPECT_EQ(syscmd_cfg_load_block(r.handle(), 9, big, 255, &dev), KOX_DRV_OK);
    // One leading byte, one count byte and 255 data bytes make 257.
    EXPECT_EQ(r.last().params.size(), 257u);
    EXPECT_EQ(r.last().params[1], 255);
}

} // namespace
