// ISO 15693 wrappers over a recording reader: the exact command (group
// 0x20), timeout and request of each, the parse of every answer and what a
// hostile answer does.
#include "driver_fixture.h"
#include "wrapper_rows.h"

#include <cstddef>
#include <cstring>
#include <functional>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::cat;
using kox_drv_test::expect_rows_pass_statuses_on;
using kox_drv_test::expect_rows_sent;
using kox_drv_test::RecordingReader;
using kox_drv_test::SentRow;

const Bytes kUid{0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// Targets for the output pointers of the wrappers. The arrays have to be at least as large as the
// capacities passed in the calls; list has 16 entries because one row asks for 16.
struct Outs {
    uint8_t flags = 0, size = 0, more = 0;
    uint32_t count = 0, len = 0;
    uint8_t data[600] = {}, sec[300] = {};
    iso15693_UID_entry list[16] = {};
    iso15693_SystemInformation info = {};
    iso15693_SetParam_request param = {};
};
// Global because the calls in the table take nothing but the handle and capture nothing. The rows
// share it, so a test that looks at a field has to set it before each call.
Outs g_outs;

// Stores the AFI even when use_afi is 0, so that a row can show that such a value is not sent.
iso15693_GetUIDList_request uid_request(uint8_t use_afi, uint8_t afi, uint8_t dsfid) {
    iso15693_GetUIDList_request r;
    iso15693_init_GetUIDList_request(&r);
    r.use_afi = use_afi;
    r.afi = afi;
    r.with_dsfid = dsfid;
    return r;
}

const uint8_t kEight[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The columns are the name, the answer the reader gives, the call, and then the expected command,
// timeout in ms and request bytes. The answer has to suit the wrapper's parser: a flags byte for
// most commands, more where a count or a record is read.
const SentRow kSentRows[] = {
    {"set_param defaults",
     {},
     [](int h) {
         iso15693_SetParam_request p;
         // The row changes nothing after the init, so the byte 0x06 is the default itself. A
         // changed default shows up here.
         return iso15693_set_param(h, iso15693_init_SetParam_request(&p), nullptr);
     },
     0x2000,
     50,
     {0x06}},
    {"get_param",
     {0x09},
     [](int h) { return iso15693_get_param(h, &g_outs.param, nullptr); },
     0x2001,
     50,
     {}},
    {"uid list with afi 07",
     {0, 0},
     [](int h) {
         auto r = uid_request(1, 0x07, 0);
         // The timeout grows with the capacity: 500 ms and 160 ms for each entry. 16 entries give
         // 500 + 2560 = 3060, and the 2 entries of the next row give 820.
         return iso15693_get_uid_list(h, &r, &g_outs.more, &g_outs.count, g_outs.list, 16, nullptr);
     },
     0x2002,
     3060,
     {0x10, 0x07}},
    {"uid list with dsfid",
     {0, 0},
     [](int h) {
         // An AFI of 7 is stored but not switched on, so the request is the single flag byte 0x02
         // with no AFI after it. The null pointer shows that a caller may do without the "more"
         // flag.
         auto r = uid_request(0, 0x07, 1);
         return iso15693_get_uid_list(h, &r, nullptr, &g_outs.count, g_outs.list, 2, nullptr);
     },
     0x2002,
     820,
     {0x02}},
    {"set_mode with uid",
     {},
     [](int h) { return iso15693_set_mode(h, 1, kEight, nullptr); },
     0x2003,
     50,
     {1, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"set_mode without uid",
     {},
     [](int h) { return iso15693_set_mode(h, 0, nullptr, nullptr); },
     0x2003,
     50,
     {0}},
    {"stay_quiet", {}, [](int h) { return iso15693_stay_quiet(h, nullptr); }, 0x2004, 50, {}},
    {"read blocks 4..6 with security",
     {0, 5, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
     [](int h) {
         // The third argument is the number of blocks less one, so 2 reads the blocks 4, 5 and 6.
         // The answer matches: flags, record size 5, then three records of four data bytes and one
         // security byte.
         return iso15693_read_block(h, 4, 2, 1, &g_outs.flags, &g_outs.size, g_outs.data,
                                    g_outs.sec, 4, nullptr);
     },
     0x2005,
     584,
     {4, 2, 1}},
    {"write blocks 0..1",
     {0},
     [](int h) { return iso15693_write_block(h, 0, 1, 4, kEight, &g_outs.flags, nullptr); },
     0x2006,
     568,
     {0, 1, 4, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"lock_block",
     {0},
     [](int h) { return iso15693_lock_block(h, 9, &g_outs.flags, nullptr); },
     0x2007,
     50,
     {9}},
    {"reset_to_ready",
     {0},
     [](int h) { return iso15693_reset_to_ready(h, &g_outs.flags, nullptr); },
     0x2008,
     50,
     {}},
    {"write_afi",
     {0},
     [](int h) { return iso15693_write_afi(h, 0x42, &g_outs.flags, nullptr); },
     0x2009,
     50,
     {0x42}},
    {"lock_afi",
     {0},
     [](int h) { return iso15693_lock_afi(h, &g_outs.flags, nullptr); },
     0x200A,
     50,
     {}},
    {"write_dsfid",
     {0},
     [](int h) { return iso15693_write_dsfid(h, 0x43, &g_outs.flags, nullptr); },
     0x200B,
     50,
     {0x43}},
    {"lock_dsfid",
     {0},
     [](int h) { return iso15693_lock_dsfid(h, &g_outs.flags, nullptr); },
     0x200C,
     50,
     {}},
    {"system information",
     cat({0, 0}, kUid),
     [](int h) { return iso15693_get_system_information(h, &g_outs.info, &g_outs.flags, nullptr); },
     0x200D,
     50,
     {}},
    {"security status 2..5",
     {0, 0, 0, 0, 0},
     [](int h) {
         // Here too the count is one less than the number of blocks: 3 covers the blocks 2 to 5,
         // and the answer has four status bytes after the flags.
         return iso15693_get_security_status(h, 2, 3, g_outs.sec, &g_outs.flags, nullptr);
     },
     0x200E,
     561,
     {2, 3}},
    {"custom command",
     {0, 0, 0},
     [](int h) {
         iso15693_CustomCmd_settings s;
         iso15693_init_CustomCmd_settings(&s);
         // The init does not touch param0 and param2, so a caller has to set them. The 200 in the
         // request is the default of param3, and the 3 just before the data is the number of bytes
         // taken from kEight.
         s.param0 = 0xA0;
         s.param2 = 0x04;
         s.option = 1;
         return iso15693_custom_command(h, &s, 3, kEight, &g_outs.len, g_outs.data, 16,
                                        &g_outs.flags, nullptr);
     },
     0x200F,
     566,
     {0xA0, 1, 0x04, 200, 0, 3, 1, 2, 3}},
    {"transparent command",
     {0, 0},
     [](int h) {
         iso15693_TransparentCmd_settings s;
         iso15693_init_TransparentCmd_settings(&s);
         return iso15693_transparent_cmd(h, &s, 2, kEight, &g_outs.len, g_outs.data, 16,
                                         &g_outs.flags, nullptr);
     },
     0x2020,
     545,
     {0x0C, 0, 2, 0, 200, 1, 2}},
    {"myd authenticate by key number",
     {0},
     [](int h) {
         iso15693_MydAuthenticate_settings s;
         iso15693_init_MydAuthenticate_settings(&s);
         // With none of the with_ flags set, the request is param, a flag byte of 0 and the key
         // number.
         s.key_number = 3;
         return iso15693_myd_authenticate(h, &s, &g_outs.flags, nullptr);
     },
     0x2028,
     100,
     {0, 0, 3}},
    {"myd authenticate with everything",
     {0},
     [](int h) {
         iso15693_MydAuthenticate_settings s;
         iso15693_init_MydAuthenticate_settings(&s);
         s.param = 9;
         // The three flags together make the second request byte 7. The UID, the key and the extra
         // bytes follow in this order, 2 + 8 + 16 + 8 = 34 bytes, and the key number is left out.
         s.with_uid = s.with_key = s.with_extra = 1;
         // A different fill value for each part, so that parts sent in the wrong order or length
         // would be noticed.
         std::memset(s.uid, 0x11, 8);
         std::memset(s.key, 0x22, 16);
         std::memset(s.extra, 0x33, 8);
         return iso15693_myd_authenticate(h, &s, &g_outs.flags, nullptr);
     },
     0x2028,
     100,
     cat(cat(cat({9, 7}, Bytes(8, 0x11)), Bytes(16, 0x22)), Bytes(8, 0x33))},
    {"myd read",
     {0, 0},
     [](int h) {
         iso15693_MydRead_settings s;
         iso15693_init_MydRead_settings(&s);
         s.opt_2 = 1;
         // Sent with the high byte first, as 12 34. The option field in front of it becomes the
         // flag 0x02.
         s.address = 0x1234;
         return iso15693_myd_read(h, &s, &g_outs.len, g_outs.data, &g_outs.flags, nullptr);
     },
     0x2029,
     50,
     {2, 0x12, 0x34}},
    {"myd write of length bytes",
     {0},
     [](int h) {
         iso15693_MydWrite_request r;
         iso15693_init_MydWrite_request(&r);
         r.opt_20 = 1;
         r.address = 0x0102;
         // Two data bytes are enough because the init sets the length to 2, and that length is the
         // fourth byte of the request.
         r.data[0] = 0xAA;
         r.data[1] = 0xBB;
         return iso15693_myd_write(h, &r, &g_outs.flags, nullptr);
     },
     0x202A,
     50,
     {0x20, 0x01, 0x02, 2, 0xAA, 0xBB}},
    {"myd write of one byte",
     {0},
     [](int h) {
         iso15693_MydWrite_request r;
         iso15693_init_MydWrite_request(&r);
         r.opt_08 = 1;
         // Only the low byte goes out: 0x1FF is sent as 0xFF. It takes the place of the length,
         // and a single data byte follows.
         r.value = 0x1FF;
         r.length = 99; // not used with opt_08
         r.data[0] = 0xAA;
         return iso15693_myd_write(h, &r, &g_outs.flags, nullptr);
     },
     0x202A,
     50,
     {0x08, 0, 0, 0xFF, 0xAA}},
};

TEST(Iso15693Wrappers, EachSendsItsCommandTimeoutAndRequest) {
    expect_rows_sent(kSentRows);
}

TEST(Iso15693Wrappers, ReaderStatusAndInvalidHandleComeBackUnchanged) {
    expect_rows_pass_statuses_on(kSentRows, 0x01);
}

TEST(Iso15693Wrappers, OutputsStayUntouchedOnAReaderStatus) {
    for (const SentRow &row : kSentRows) {
        // A new reader for each row, so that no answer or command is left over from the row
        // before.
        RecordingReader r;
        r.answer_status(0x01);
        // The marker is set again before each call because the rows share g_outs. A reader status
        // ends the wrapper before it parses, so flags must still hold it.
        g_outs.flags = 0x5A;
        EXPECT_EQ(row.call(r.handle()), KOX_DRV_READER_STATUS) << row.what;
        EXPECT_EQ(g_outs.flags, 0x5A) << row.what;
    }
}

// These records are shared with callers as plain memory, so a moved field or added padding breaks
// code compiled against the old layout. The UID entry, for example, is 8 bytes and the DSFID with
// no padding, so the next entry starts at byte 9.
TEST(Iso15693Records, LayoutOfTheRecords) {
    EXPECT_EQ(sizeof(iso15693_UID_entry), 9u);
    EXPECT_EQ(offsetof(iso15693_UID_entry, dsfid), 8u);
    EXPECT_EQ(sizeof(iso15693_SystemInformation), 17u);
    EXPECT_EQ(offsetof(iso15693_SystemInformation, uid), 4u);
    // Four presence flags, the 8 bytes of the UID at 4, then five items of one byte: 4 + 8 + 4 =
    // 16 is the place of the last one, and the size is 17.
    EXPECT_EQ(offsetof(iso15693_SystemInformation, ic_ref), 16u);
    EXPECT_EQ(sizeof(iso15693_MydAuthenticate_settings), 37u);
    EXPECT_EQ(offsetof(iso15693_MydAuthenticate_settings, key), 12u);
    // The 16 bytes of the key end at 28, so one byte lies between the key and this field. Its own
    // 8 bytes end at 37, the size of the record.
    EXPECT_EQ(offsetof(iso15693_MydAuthenticate_settings, extra), 29u);
    EXPECT_EQ(sizeof(iso15693_GetUIDList_request), 6u);
    EXPECT_EQ(offsetof(iso15693_TransparentCmd_settings, timeout), 4u);
    EXPECT_EQ(offsetof(iso15693_MydWrite_request, address), 8u);
    EXPECT_EQ(offsetof(iso15693_MydWrite_request, data), 20u);
    // 36 - 20 leaves 16 bytes for the data, which is why a length of 17 is refused before sending.
    EXPECT_EQ(sizeof(iso15693_MydWrite_request), 36u);
}

TEST(Iso15693Records, InitsFillTheirDefaultsAndLeaveTheRest) {
    iso15693_CustomCmd_settings c;
    // Filled with a marker first, so that a field still holding 0x77 after the init is known to be
    // untouched. Callers must set such fields themselves.
    std::memset(&c, 0x77, sizeof c);
    EXPECT_EQ(iso15693_init_CustomCmd_settings(&c), &c);
    EXPECT_EQ(c.param0, 0x77);
    EXPECT_EQ(c.option, 0);
    EXPECT_EQ(c.param2, 0x77);
    EXPECT_EQ(c.param3, 200);
    iso15693_GetUIDList_request u;
    std::memset(&u, 0x77, sizeof u);
    iso15693_init_GetUIDList_request(&u);
    EXPECT_EQ(u.use_afi + u.req_bit3 + u.req_bit2 + u.with_dsfid + u.req_bit0, 0);
    // The AFI is not set by the init, so a caller who switches on use_afi has to give a value too.
    EXPECT_EQ(u.afi, 0x77);
    iso15693_MydWrite_request w;
    std::memset(&w, 0x77, sizeof w);
    iso15693_init_MydWrite_request(&w);
    EXPECT_EQ(w.length, 2);
    EXPECT_EQ(w.data[0], 0x77);
    // Null is passed through instead of being written to. In a call such as iso15693_set_param(h,
    // init(p), ...) the wrapper then refuses it as an invalid parameter.
    EXPECT_EQ(iso15693_init_SetParam_request(nullptr), nullptr);
}

// The members are public because the table of hostile answers calls its functions with a reference
// to this class, and they use r and o through it. Each test gets a new fixture, so the list of
// recorded commands starts empty.
class Iso15693Answers : public ::testing::Test {
  public:
    RecordingReader r;
    Outs o;
    uint32_t dev = 0;
};

TEST_F(Iso15693Answers, UidListEntriesWithAndWithoutDsfid) {
    Bytes second(kUid);
    // Makes the second UID differ in its last byte, so a parser that returned the first entry
    // twice would be caught.
    second[7] = 0x99;
    auto plain = uid_request(0, 0, 0);
    // One byte for "more", one for the count, then entries of 8 bytes because no DSFID was asked
    // for. The entry size follows from the request and is not part of the answer.
    r.answer(cat(cat({1, 2}, kUid), second));
    ASSERT_EQ(iso15693_get_uid_list(r.handle(), &plain, &o.more, &o.count, o.list, 4, &dev),
              KOX_DRV_OK);
    EXPECT_EQ(o.more, 1);
    ASSERT_EQ(o.count, 2u);
    EXPECT_EQ(Bytes(o.list[1].uid, o.list[1].uid + 8), second);
    EXPECT_EQ(o.list[1].dsfid, 0) << "no DSFID asked for";

    auto with = uid_request(0, 0, 1);
    // With the DSFID an entry is 9 bytes, so the second starts at byte 11 of the answer. With a
    // step of 8 the last UID byte and both DSFIDs checked below would come out wrong.
    r.answer(cat(cat(cat(cat({0, 2}, kUid), {0x11}), second), {0x22}));
    ASSERT_EQ(iso15693_get_uid_list(r.handle(), &with, &o.more, &o.count, o.list, 4, &dev),
              KOX_DRV_OK);
    EXPECT_EQ(o.more, 0);
    EXPECT_EQ(o.list[0].dsfid, 0x11);
    EXPECT_EQ(o.list[1].dsfid, 0x22);
    EXPECT_EQ(o.list[1].uid[7], 0x99);
}

TEST_F(Iso15693Answers, ReadBlockSplitsDataAndSecurityBytes) {
    // The record size 5 counts the security byte too, so a block has 4 data bytes, and 4 is what
    // the caller gets as the size.
    Bytes answer{0x00, 0x05};
    // Records are 0 1 2 3 | 0, then 4 1 2 3 | 1, then 8 1 2 3 | 2. The first byte of each block
    // and its security byte differ, so a wrong split is visible.
    for (uint8_t b = 0; b < 3; ++b) answer = cat(answer, {uint8_t(b * 4), 1, 2, 3, uint8_t(b)});
    r.answer(answer);
    std::memset(o.data, 0xCC, sizeof o.data);
    ASSERT_EQ(iso15693_read_block(r.handle(), 4, 2, 1, &o.flags, &o.size, o.data, o.sec, 4, &dev),
              KOX_DRV_OK);
    EXPECT_EQ(o.size, 4);
    // The thirteenth byte is the marker: three blocks of four bytes must end at byte 12.
    EXPECT_EQ(Bytes(o.data, o.data + 13), (Bytes{0, 1, 2, 3, 4, 1, 2, 3, 8, 1, 2, 3, 0xCC}));
    EXPECT_EQ(Bytes(o.sec, o.sec + 3), (Bytes{0, 1, 2}));

    // Smaller blocks than the caller's go back to back; a null security
    // pointer just skips the status bytes.
    r.answer({0x00, 0x03, 1, 2, 0, 3, 4, 1});
    ASSERT_EQ(iso15693_read_block(r.handle(), 0, 1, 1, &o.flags, &o.size, o.data, nullptr, 4, &dev),
              KOX_DRV_OK);
    // Record size 3 is two data bytes and one status byte. The caller allowed blocks of 4, but the
    // second block lands at data[2] and not at data[4], so callers have to step by the returned
    // size.
    EXPECT_EQ(o.size, 2);
    EXPECT_EQ(Bytes(o.data, o.data + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(Iso15693Answers, SystemInformationTakesThePresentItemsInOrder) {
    std::memset(&o.info, 0xEE, sizeof o.info);
    // The second byte is a mask of the items that follow the UID; 0x0F means all four. The memory
    // size is one item of two bytes, each sent as the value less one: 63 gives 64 blocks and 3
    // gives 4 bytes per block.
    r.answer(cat(cat({0x00, 0x0F}, kUid), {0x11, 0x22, 63, 3, 0x5A}));
    ASSERT_EQ(iso15693_get_system_information(r.handle(), &o.info, &o.flags, &dev), KOX_DRV_OK);
    // The record was filled with 0xEE, so a flag left unset would spoil the sum. 4 means that the
    // four flags are 1.
    EXPECT_EQ(o.info.has_dsfid + o.info.has_afi + o.info.has_mem_size + o.info.has_ic_ref, 4);
    EXPECT_EQ(Bytes(o.info.uid, o.info.uid + 8), kUid);
    EXPECT_EQ(o.info.dsfid, 0x11);
    EXPECT_EQ(o.info.afi, 0x22);
    EXPECT_EQ(o.info.block_count, 64);
    EXPECT_EQ(o.info.block_size, 4);
    EXPECT_EQ(o.info.ic_ref, 0x5A);

    std::memset(&o.info, 0xEE, sizeof o.info);
    // Mask 0x04 leaves just the memory size, which now follows the UID directly. The count 0xFF
    // means 256 blocks, which becomes 0 in one byte, so a caller has to read a block count of 0
    // with has_mem_size set as 256.
    r.answer(cat(cat({0x00, 0x04}, kUid), {0xFF, 31}));
    ASSERT_EQ(iso15693_get_system_information(r.handle(), &o.info, &o.flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(o.info.has_mem_size, 1);
    EXPECT_EQ(o.info.has_dsfid, 0);
    EXPECT_EQ(o.info.block_count, 0) << "256 blocks in 8 bits";
    EXPECT_EQ(o.info.block_size, 32);
    EXPECT_EQ(o.info.dsfid, 0xEE) << "absent items untouched";
    EXPECT_EQ(o.info.ic_ref, 0xEE);
}

TEST_F(Iso15693Answers, CustomAndTransparentLengthsMustMatch) {
    iso15693_CustomCmd_settings c;
    iso15693_init_CustomCmd_settings(&c);
    // Flags, then the length with the high byte first. It says 5 while 7 bytes follow: too many
    // bytes are refused just like too few. All 7 would fit the buffer of 16, so the mismatch alone
    // is the reason.
    r.answer({0x00, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7});
    o.data[0] = 0xCC;
    EXPECT_EQ(
        iso15693_custom_command(r.handle(), &c, 0, nullptr, &o.len, o.data, 16, &o.flags, &dev),
        KOX_DRV_FRAME_FORMAT);
    EXPECT_EQ(o.len, 5u) << "the length is stored";
    EXPECT_EQ(o.data[0], 0xCC) << "nothing copied";

    r.answer({0x01, 0x00, 0x02, 0xAB, 0xCD});
    ASSERT_EQ(
        iso15693_custom_command(r.handle(), &c, 0, nullptr, &o.len, o.data, 16, &o.flags, &dev),
        KOX_DRV_OK);
    EXPECT_EQ(o.flags, 1);
    EXPECT_EQ(o.len, 2u);
    EXPECT_EQ(o.data[1], 0xCD);

    iso15693_TransparentCmd_settings t;
    iso15693_init_TransparentCmd_settings(&t);
    o.flags = 0x77;
    // This answer starts with the length and has no flags byte in front of it: 00 03 is the
    // length, and 00 10 20 are the data.
    r.answer({0x00, 0x03, 0x00, 0x10, 0x20});
    ASSERT_EQ(
        iso15693_transparent_cmd(r.handle(), &t, 1, o.sec, &o.len, o.data, 16, &o.flags, &dev),
        KOX_DRV_OK);
    EXPECT_EQ(o.flags, 0);
    EXPECT_EQ(o.len, 3u);
    EXPECT_EQ(o.data[2], 0x20);

    // An answer as long as the capacity plus its own header is no more
    // than the capacity.
    r.answer({0x00, 0x05, 1, 2, 3, 4, 5});
    // Length and data agree at 5 bytes, but the caller has room for 4. The result is a frame
    // format error, where the UID list and the block read report a buffer that is too small.
    EXPECT_EQ(iso15693_transparent_cmd(r.handle(), &t, 1, o.sec, &o.len, o.data, 4, &o.flags, &dev),
              KOX_DRV_FRAME_FORMAT);
}

// Every count a reader supplies, claiming more than it sent or than the
// caller's buffer holds.
TEST_F(Iso15693Answers, HostileCountsNeverReachBeyondWhatArrivedOrFits) {
    struct Row {
        const char *what;
        Bytes answer;
        kox_drv_status expected;
        std::function<kox_drv_status(Iso15693Answers &)> call;
    };
    // Capacity 2 without DSFID: an entry is 8 bytes, and a count of 3 is already too many.
    auto uid_list = [](Iso15693Answers &t) {
        auto req = uid_request(0, 0, 0);
        return iso15693_get_uid_list(t.r.handle(), &req, &t.o.more, &t.o.count, t.o.list, 2,
                                     nullptr);
    };
    // Reads two blocks of up to 4 bytes with security, so the largest record that fits is 5 bytes.
    auto read = [](Iso15693Answers &t) {
        return iso15693_read_block(t.r.handle(), 0, 1, 1, &t.o.flags, &t.o.size, t.o.data, t.o.sec,
                                   4, nullptr);
    };
    // This call passes no capacity, so the count in the answer is the one thing that says how much
    // to copy. It has to be checked against the bytes that arrived.
    auto myd = [](Iso15693Answers &t) {
        iso15693_MydRead_settings s;
        iso15693_init_MydRead_settings(&s);
        return iso15693_myd_read(t.r.handle(), &s, &t.o.len, t.o.data, &t.o.flags, nullptr);
    };
    auto custom = [](Iso15693Answers &t) {
        iso15693_CustomCmd_settings c;
        iso15693_init_CustomCmd_settings(&c);
        return iso15693_custom_command(t.r.handle(), &c, 0, nullptr, &t.o.len, t.o.data, 8,
                                       &t.o.flags, nullptr);
    };
    // Two kinds of refusal. BUFFER_TOO_SMALL comes where the answer is complete but does not fit,
    // as with three whole UIDs for two entries, or a record of 6, which means 5 data bytes for
    // blocks of 4. FRAME_FORMAT comes where bytes are missing. A record size of 0 belongs there,
    // since it has no room for the security byte.
    const Row rows[] = {
        {"uid list count above capacity", cat(cat(cat({0, 3}, kUid), kUid), kUid),
         KOX_DRV_BUFFER_TOO_SMALL, uid_list},
        {"uid list count above bytes", cat({0, 2}, kUid), KOX_DRV_FRAME_FORMAT, uid_list},
        {"uid list without count", {0}, KOX_DRV_FRAME_FORMAT, uid_list},
        {"record larger than the block size",
         {0, 6, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0},
         KOX_DRV_BUFFER_TOO_SMALL,
         read},
        {"records cut short", {0, 5, 1, 2, 3, 4, 0, 1}, KOX_DRV_FRAME_FORMAT, read},
        {"record without its security byte", {0, 0}, KOX_DRV_FRAME_FORMAT, read},
        {"read answer of one byte", {0}, KOX_DRV_FRAME_FORMAT, read},
        {"myd count above bytes", {0, 11, 1, 2}, KOX_DRV_FRAME_FORMAT, myd},
        {"myd count of 255",
         {0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         KOX_DRV_FRAME_FORMAT,
         myd},
        {"custom length above capacity",
         {0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         KOX_DRV_FRAME_FORMAT,
         custom},
        {"custom without length", {0, 0}, KOX_DRV_FRAME_FORMAT, custom},
    };
    for (const Row &row : rows) {
        r.answer(row.answer);
        // The markers are renewed for each row because the rows share one fixture. The field len
        // is not compared, since the custom command stores the claimed length even when it refuses
        // the answer.
        o.count = 0xEE;
        std::memset(o.data, 0xCC, sizeof o.data);
        EXPECT_EQ(row.call(*this), row.expected) << row.what;
        EXPECT_EQ(o.count, 0xEEu) << row.what;
        EXPECT_EQ(o.data[0], 0xCC) << row.what << ": nothing copied";
    }
}

TEST_F(Iso15693Answers, FlagsOnlyAnswersNeedTheirByteAndPointer) {
    r.answer({});
    EXPECT_EQ(iso15693_lock_afi(r.handle(), &o.flags, &dev), KOX_DRV_FRAME_FORMAT);
    r.answer({0x00});
    // The missing pointer is noticed after the answer has arrived, so the command has reached the
    // reader in spite of the error. The count of 2 below proves it. A caller must not take this
    // result to mean that nothing was done.
    EXPECT_EQ(iso15693_lock_afi(r.handle(), nullptr, &dev), KOX_DRV_INVALID_PARAMETER)
        << "checked after the command";
    EXPECT_EQ(r.commands().size(), 2u);
    r.answer({0x00});
    EXPECT_EQ(iso15693_get_param(r.handle(), nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    // 0x0B is 1011 in binary, so bits 3, 1 and 0 are set and bit 2 is clear. Each goes to the
    // field named after it.
    r.answer({0x0B});
    ASSERT_EQ(iso15693_get_param(r.handle(), &o.param, &dev), KOX_DRV_OK);
    EXPECT_EQ(o.param.param_bit3, 1);
    EXPECT_EQ(o.param.param_bit2, 0);
    EXPECT_EQ(o.param.param_bit1, 1);
    EXPECT_EQ(o.param.param_bit0, 1);
}

// Unlike a missing output pointer, a bad input is found before anything is sent. The last line
// checks this for all the calls above it at once.
TEST_F(Iso15693Answers, BadInputRecordsAreRefusedUnsent) {
    EXPECT_EQ(iso15693_set_param(r.handle(), nullptr, &dev), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(iso15693_get_uid_list(r.handle(), nullptr, nullptr, &o.count, o.list, 4, &dev),
              KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(iso15693_write_block(r.handle(), 0, 0, 4, nullptr, &o.flags, &dev),
              KOX_DRV_INVALID_PARAMETER);
    iso15693_MydWrite_request w;
    iso15693_init_MydWrite_request(&w);
    // One more than the 16 data bytes the record holds.
    w.length = 17;
    EXPECT_EQ(iso15693_myd_write(r.handle(), &w, &o.flags, &dev), KOX_DRV_INVALID_PARAMETER);
    // The length is signed, so a negative value needs its own check: it would pass a test against
    // the upper limit alone.
    w.length = -1;
    EXPECT_EQ(iso15693_myd_write(r.handle(), &w, &o.flags, &dev), KOX_DRV_INVALID_PARAMETER);
    iso15693_CustomCmd_settings c;
    iso15693_init_CustomCmd_settings(&c);
    // A negative count is refused although the data pointer is good. The next call is the reverse,
    // a good count with a null pointer. Null is fine with a count of 0, as the other tests use it.
    EXPECT_EQ(
        iso15693_custom_command(r.handle(), &c, -1, o.data, &o.len, o.data, 4, &o.flags, &dev),
        KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(
        iso15693_custom_command(r.handle(), &c, 2, nullptr, &o.len, o.data, 4, &o.flags, &dev),
        KOX_DRV_INVALID_PARAMETER);
    EXPECT_TRUE(r.commands().empty());
}

} // namespace
