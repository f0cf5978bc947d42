// The wrappers' rows against the command table (a row that disagrees with
// the table's layouts does not compile), and what the row mechanism does
// with null outputs and refused inputs in the families built on it.
#include "driver_fixture.h"
#include "wrappers/row.h"

#include <cstring>
#include <functional>

namespace {

using kox_drv_test::RecordingReader;
using namespace kox::drv;

kox_drv_status no_parse(ResponseReader &, std::span<void *const>) {
    return KOX_DRV_OK;
}

// The same check the families' static_assert(rows_valid(...)) make.
static_assert(row_matches_table({0x1006, {u8()}, {bytes(16)}}));
static_assert(!row_matches_table({0x1006, {u16()}, {bytes(16)}}));
constexpr Row kUnsorted[] = {{0x1006, {u8()}, {bytes(16)}}, {0x1005, {u8(), u8(), bytes(6)}, {}}};
static_assert(!rows_valid(kUnsorted));

TEST(WrapperRows, ARowThatDisagreesWithTheCommandTableFailsItsCheck) {
    struct Case {
        const char *what;
        Row row;
        bool valid;
    };
    const Case cases[] = {
        {"Mif.Read as the table has it", {0x1006, {u8()}, {bytes(16)}}, true},
        {"request field of the wrong type", {0x1006, {u16()}, {bytes(16)}}, false},
        {"answer of the wrong size", {0x1006, {u8()}, {bytes(8)}}, false},
        {"a request field missing", {0x1005, {u8(), u8()}, {}}, false},
        {"a request field too many", {0x0003, {u8()}, {}}, false},
        {"answer fields the table has not", {0x0003, {}, {u8()}}, false},
        {"bytes[5] written as five single bytes",
         {0x1600, {u8(), u8(), u8(), u8(), u8()}, {}},
         true},
        {"bytes[5] given four bytes", {0x1600, {u8(), u8(), u8(), u8()}, {}}, false},
        {"bytes[2] read in host order", {0x1322, {}, {raw16()}}, true},
        {"bytes[2] read as a number", {0x1322, {}, {u16()}}, false},
        {"an optional field as a fixed one", {0x2003, {u8(), bytes(8)}, {}}, false},
        {"an optional field written by hand", {0x2003, {by_hand()}, {}}, true},
        {"by hand beside a field", {0x2003, {by_hand(), u8()}, {}}, false},
        {"a counted answer as fixed fields", {0x000C, {u16()}, {u8(), u8()}}, false},
        {"a counted answer read by hand", {0x000C, {u16()}, {by_hand()}}, true},
        {"a fixed answer read by hand", {0x1302, {u8()}, {by_hand()}}, false},
        {"a fixed request written by hand", {0x1006, {by_hand()}, {bytes(16)}}, false},
        {"a parse hook beside answer fields", {0x0105, {}, {u8()}, false, no_parse, 21}, false},
        {"a parse hook with no room", parsed(0x0105, {}, no_parse, 0), false},
        {"a parse hook with room beyond the row's buffer", parsed(0x0105, {}, no_parse, 65), false},
        {"a parse hook as the table allows", parsed(0x0105, {}, no_parse, 21), true},
        {"a capacity rule run() cannot apply", parsed(0x0008, {u16(), u8()}, no_parse, 10), false},
        {"an answer that may come short", {0x0004, {}, {bytes(41).or_fewer()}}, true},
        {"a short answer before another field",
         {0x0000, {}, {u16().or_fewer(), u16(), u16()}},
         false},
        {"a number that may come short", {0x0006, {}, {u16().or_fewer()}}, false},
        {"a code the table lacks", {0x0015, {}, {}}, false},
        {"a code the table names but does not describe", {0x000F, {}, {}}, false},
    };
    for (const Case &c : cases) EXPECT_EQ(row_matches_table(c.row), c.valid) << c.what;
}

TEST(WrapperRows, TimeoutRulesComeFromTheCommandTable) {
    // VHL.Read: 3000 + 20 * length, length the third request field.
    constexpr Row kRead{0x0102, {u8(), u16(), u16()}, {by_hand()}};
    EXPECT_EQ(kRead.timeout.arg, 2);
    EXPECT_EQ(kRead.timeout.ms(4), 3080u);
    // VHL.Setup's quantity sits in a repeated group: found all the same.
    EXPECT_EQ(Row{0x0107}.timeout.arg, 2);
    // Sys.CfgGetKeyList: 500 + 40 * capacity, which no request field holds.
    constexpr Row kKeys{0x000B, {}, {by_hand()}};
    EXPECT_EQ(kKeys.timeout.arg, kNotAnInput);
    EXPECT_EQ(kKeys.timeout.ms(3), 620u);
}

TEST(WrapperRows, AnAnswerThatMayComeShortCopiesWhatArrivedAndNoMore) {
    struct Case {
        const char *what;
        kox_drv_test::Bytes answer;
        std::function<kox_drv_status(int, uint8_t *)> call;
        size_t copied; // bytes of the answer written to the output
    };
    auto info = [](int h, uint8_t *out) {
        return syscmd_get_info(h, reinterpret_cast<char *>(out), nullptr);
    };
    auto select = [](int h, uint8_t *out) { return vhl_select(h, 0xFFFF, 0, 0, out, nullptr); };
    const Case cases[] = {
        {"reader information of 3 bytes", {'a', 'b', 'c'}, info, 3},
        {"reader information of 45 bytes", kox_drv_test::Bytes(45, 'x'), info, 41},
        {"empty reader information", {}, info, 0},
        {"card type", {0x10}, select, 1},
        {"no card type", {}, select, 0},
        {"card type and more", {0x10, 0x11}, select, 1},
    };
    for (const Case &c : cases) {
        RecordingReader r;
        r.answer(c.answer);
        uint8_t out[64];
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(c.call(r.handle(), out), KOX_DRV_OK) << c.what;
        for (size_t i = 0; i < c.copied; ++i) EXPECT_EQ(out[i], c.answer[i]) << c.what;
        EXPECT_EQ(out[c.copied], '#') << c.what << ": nothing beyond";
    }
}

// A wrapper call with its outputs (or some of them) null.
struct NullOutputCall {
    const char *what;
    uint16_t code;
    kox_drv_test::Bytes answer; // a complete answer
    std::function<kox_drv_status(int, uint32_t *)> call;
};

std::vector<NullOutputCall> null_output_calls() {
    static uint8_t buf[64];
    static iso15693_MydRead_settings myd_read;
    static iso15693_MydAuthenticate_settings myd_auth;
    iso15693_init_MydRead_settings(&myd_read);
    iso15693_init_MydAuthenticate_settings(&myd_auth);
    return {
        {"VHL ATR without its length",
         0x0105,
         {2, 0x3B, 0x00},
         [](int h, uint32_t *ds) { return vhl_get_atr(h, nullptr, buf, ds); }},
        {"VHL ATR without its bytes",
         0x0105,
         {2, 0x3B, 0x00},
         [](int h, uint32_t *ds) { return vhl_get_atr(h, buf, nullptr, ds); }},
        {"system information without its record", 0x200D, kox_drv_test::Bytes(10, 0),
         [](int h, uint32_t *ds) { return iso15693_get_system_information(h, nullptr, buf, ds); }},
        {"my-d read without its flags",
         0x2029,
         {0, 1, 0xAA},
         [](int h, uint32_t *ds) {
             uint32_t n = 0;
             return iso15693_myd_read(h, &myd_read, &n, buf, nullptr, ds);
         }},
        {"block write without its flags",
         0x2006,
         {0},
         [](int h, uint32_t *ds) { return iso15693_write_block(h, 0, 0, 4, buf, nullptr, ds); }},
        {"my-d authentication without its flags",
         0x2028,
         {0},
         [](int h, uint32_t *ds) { return iso15693_myd_authenticate(h, &myd_auth, nullptr, ds); }},
        {"DSFID write without its flags",
         0x200B,
         {0},
         [](int h, uint32_t *ds) { return iso15693_write_dsfid(h, 1, nullptr, ds); }},
    };
}

TEST(WrapperRows, ANullOutputIsRefusedAfterTheCommandAndAFailureWins) {
    for (const NullOutputCall &c : null_output_calls()) {
        RecordingReader r;
        uint32_t dev = 0xDEAD;
        r.answer(c.answer);
        EXPECT_EQ(c.call(r.handle(), &dev), KOX_DRV_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(dev, 0u) << c.what;
        r.answer_status(0x01);
        EXPECT_EQ(c.call(r.handle(), &dev), KOX_DRV_READER_STATUS) << c.what;
        EXPECT_EQ(dev, uint32_t(c.code & 0xFF00) | 0x01) << c.what;
        ASSERT_EQ(r.commands().size(), 2u) << c.what << ": sent both times";
        EXPECT_EQ(r.last().code, c.code) << c.what;
    }
}

TEST(WrapperRows, ARefusedInputSetsTheDeviceStatusToZeroAndSendsNothing) {
    uint8_t buf[8] = {};
    uint32_t n = 0;
    uint8_t flags = 0;
    iso15693_MydWrite_request long_write;
    iso15693_init_MydWrite_request(&long_write);
    long_write.length = 17;
    const std::function<kox_drv_status(int, uint32_t *)> calls[] = {
        [&](int h, uint32_t *ds) { return vhl_read(h, 0, 0, 4, nullptr, ds); },
        [&](int h, uint32_t *ds) {
            return vhl_exchange_apdu(h, 0, 4, nullptr, nullptr, buf, 8, ds);
        },
        [&](int h, uint32_t *ds) { return iso15693_set_param(h, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso15693_myd_write(h, &long_write, &flags, ds); },
        [&](int h, uint32_t *ds) { return syscmd_get_info(h, nullptr, ds); },
        [&](int h, uint32_t *ds) { return syscmd_cfg_get_key_list(h, buf, &n, -1, ds); },
        [&](int h, uint32_t *ds) { return syscmd_cfg_write_tlv_sector(h, nullptr, 3, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3a_select(h, nullptr, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3a_request_ats(h, nullptr, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3a_perform_pps(h, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3a_transparent_cmd(h, nullptr, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3b_request(h, nullptr, nullptr, &n, 1, ds); },
        [&](int h, uint32_t *ds) { return iso14443_3b_attrib(h, nullptr, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_4_setup_apdu(h, nullptr, ds); },
        [&](int h, uint32_t *ds) { return iso14443_4_exchange_apdu(h, buf, -1, buf, &n, 8, ds); },
        [&](int h, uint32_t *ds) { return mifcmd_anticoll(h, 0, nullptr, ds); },
    };
    RecordingReader r;
    for (size_t i = 0; i < std::size(calls); ++i) {
        uint32_t dev = 0xDEAD;
        EXPECT_EQ(calls[i](r.handle(), &dev), KOX_DRV_INVALID_PARAMETER) << "call " << i;
        EXPECT_EQ(dev, 0u) << "call " << i;
    }
    EXPECT_TRUE(r.commands().empty());
}

} // namespace
