// Every init export of the ISO 14443, ISO 15693 and VHL parameter records, on a
// record whose bytes were all 0xEE: the defaults the interface names land in
// their fields, the fields without a default keep the caller's bytes, and
// the record itself is answered (null for null).
#include "kox_driver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// One field as plain numbers, so that a single loop can check records of different types without
// knowing their declarations.
struct Field {
    const char *name;
    size_t offset;
    size_t size;
    std::optional<int64_t> value; // nullopt: no default, the caller's bytes stay
};

// Ties an init export to its record size and its fields. A field missing from the list is not
// compared, so a new record member needs an entry of its own.
struct InitCase {
    const char *init;
    size_t size;
    // Takes and returns the record without its type, so that the exports fit one kind of function
    // pointer; the lambda behind it casts back to the real type.
    void *(*run)(void *record);
    std::vector<Field> fields;
};

// The field name serves three times: as text for failure messages, for the offset and for the
// size. KOX_DEFAULT(Rats, fsdi, 5) becomes {"fsdi", its offset in Rats, its size, 5}. offsetof
// does not work on bit-fields, so the flags named here have to be ordinary members.
#define KOX_DEFAULT(T, field, v)                                                                   \
    Field {                                                                                        \
#field, offsetof(T, field), sizeof(T::field), int64_t(v)                                   \
    }
// The empty value makes the test look for the 0xEE fill over the whole field. This also suits
// members that are not integers, such as the data pointers, since nothing but offset and size is
// used.
#define KOX_NOT_SET(T, field)                                                                      \
    Field {                                                                                        \
#field, offsetof(T, field), sizeof(T::field), std::nullopt                                 \
    }
// The fields come in as variadic arguments because their list contains commas. The lambda captures
// nothing, as it must to convert to the function pointer in InitCase.
#define KOX_INIT_CASE(init, T, ...)                                                                \
    InitCase {                                                                                     \
#init, sizeof(T), [](void *r) -> void * { return init(static_cast<T *>(r)); }, {           \
            __VA_ARGS__                                                                            \
        }                                                                                          \
    }

using PpsRequest = iso14443_3a_PPS_request;
using RequestB = iso14443_3b_Request_request;
using Rats = iso14443_3a_RATSParam;
using SelectA = iso14443_3a_Select_request;
using TransparentA = iso14443_3a_Transparent_request;
using TransparentB = iso14443_3b_Transparent_request;
using Attrib = iso14443_3b_Attrib_request;
using SetupApdu = iso14443_4_SetupAPDU_request;
using SetParam = iso15693_SetParam_request;
using UidList = iso15693_GetUIDList_request;
using CustomCmd = iso15693_CustomCmd_settings;
using TransparentCmd = iso15693_TransparentCmd_settings;
using MydAuth = iso15693_MydAuthenticate_settings;
using MydRead = iso15693_MydRead_settings;
using MydWrite = iso15693_MydWrite_request;
using VhlMifare = vhl_setup_mifare_classic;
using VhlIso15693 = vhl_setup_iso15693;
using VhlRaw = vhl_setup_raw;

// A default of 0 is a real check here, because the record starts as 0xEE and an init that skipped
// the field would be caught. A field marked as not set is the opposite claim: an init that zeroed
// the whole record first would fail on it.
const InitCase kInitCases[] = {
    KOX_INIT_CASE(iso14443_3a_init_PPS_request, PpsRequest, KOX_DEFAULT(PpsRequest, cid, 0),
                  KOX_DEFAULT(PpsRequest, dsi, 0), KOX_DEFAULT(PpsRequest, dri, 0)),
    KOX_INIT_CASE(iso14443_3b_init_Request_request, RequestB, KOX_DEFAULT(RequestB, wakeup, 0),
                  KOX_DEFAULT(RequestB, slots, 0), KOX_DEFAULT(RequestB, afi, 0)),
    KOX_INIT_CASE(iso14443_3a_init_RATSParam, Rats, KOX_DEFAULT(Rats, fsdi, 5),
                  KOX_DEFAULT(Rats, cid, 0)),
    KOX_INIT_CASE(iso14443_3a_init_Select_request, SelectA, KOX_DEFAULT(SelectA, level, 0),
                  KOX_DEFAULT(SelectA, bit_count, 0), KOX_NOT_SET(SelectA, uid)),
    KOX_INIT_CASE(iso14443_3a_init_Transparent_request, TransparentA,
                  KOX_DEFAULT(TransparentA, ctrl_bit5, 0), KOX_DEFAULT(TransparentA, bit_mode, 0),
                  KOX_DEFAULT(TransparentA, ctrl_bit3, 0), KOX_DEFAULT(TransparentA, ctrl_bit2, 0),
                  KOX_DEFAULT(TransparentA, ctrl_bit1, 1), KOX_DEFAULT(TransparentA, ctrl_bit0, 1),
                  KOX_DEFAULT(TransparentA, length, 0), KOX_DEFAULT(TransparentA, timeout, 200),
                  KOX_DEFAULT(TransparentA, speed_change, 1),
                  KOX_DEFAULT(TransparentA, speed_dsi, 0), KOX_DEFAULT(TransparentA, speed_dri, 0),
                  KOX_NOT_SET(TransparentA, data)),
    KOX_INIT_CASE(iso14443_3b_init_Transparent_request, TransparentB,
                  KOX_DEFAULT(TransparentB, ctrl_bit1, 0), KOX_DEFAULT(TransparentB, ctrl_bit0, 0),
                  KOX_DEFAULT(TransparentB, length, 0), KOX_DEFAULT(TransparentB, timeout, 200),
                  KOX_DEFAULT(TransparentB, speed_change, 1),
                  KOX_DEFAULT(TransparentB, speed_dsi, 0), KOX_DEFAULT(TransparentB, speed_dri, 0),
                  KOX_NOT_SET(TransparentB, data)),
    KOX_INIT_CASE(iso14443_3b_init_Attrib_request, Attrib, KOX_NOT_SET(Attrib, pupi),
                  KOX_DEFAULT(Attrib, tr0, 0), KOX_DEFAULT(Attrib, tr1, 0),
                  KOX_DEFAULT(Attrib, suppress_eof, 0), KOX_DEFAULT(Attrib, suppress_sof, 0),
                  KOX_DEFAULT(Attrib, dsi, 0), KOX_DEFAULT(Attrib, dri, 0),
                  KOX_DEFAULT(Attrib, fsdi, 5), KOX_DEFAULT(Attrib, cid, 0),
                  KOX_DEFAULT(Attrib, want_hlr, 0), KOX_DEFAULT(Attrib, want_b, 0),
                  KOX_DEFAULT(Attrib, want_a, 0)),
    KOX_INIT_CASE(iso14443_4_init_SetupAPDU_request, SetupApdu, KOX_DEFAULT(SetupApdu, opt_8, 1),
                  KOX_DEFAULT(SetupApdu, opt_4, 1), KOX_DEFAULT(SetupApdu, opt_2, 0),
                  KOX_DEFAULT(SetupApdu, opt_1, 0), KOX_DEFAULT(SetupApdu, byte1, 0),
                  KOX_DEFAULT(SetupApdu, byte2, 0), KOX_DEFAULT(SetupApdu, code_hi, 5),
                  KOX_DEFAULT(SetupApdu, code_lo, 5), KOX_DEFAULT(SetupApdu, rate_hi, 0),
                  KOX_DEFAULT(SetupApdu, rate_lo, 0)),
    KOX_INIT_CASE(iso15693_init_SetParam_request, SetParam, KOX_DEFAULT(SetParam, param_bit3, 0),
                  KOX_DEFAULT(SetParam, param_bit2, 1), KOX_DEFAULT(SetParam, param_bit1, 1),
                  KOX_DEFAULT(SetParam, param_bit0, 0)),
    KOX_INIT_CASE(iso15693_init_GetUIDList_request, UidList, KOX_DEFAULT(UidList, use_afi, 0),
                  KOX_DEFAULT(UidList, req_bit3, 0), KOX_DEFAULT(UidList, req_bit2, 0),
                  KOX_DEFAULT(UidList, with_dsfid, 0), KOX_DEFAULT(UidList, req_bit0, 0),
                  KOX_NOT_SET(UidList, afi)),
    KOX_INIT_CASE(iso15693_init_CustomCmd_settings, CustomCmd, KOX_NOT_SET(CustomCmd, param0),
                  KOX_DEFAULT(CustomCmd, option, 0), KOX_NOT_SET(CustomCmd, param2),
                  KOX_DEFAULT(CustomCmd, param3, 200)),
    KOX_INIT_CASE(iso15693_init_TransparentCmd_settings, TransparentCmd,
                  KOX_DEFAULT(TransparentCmd, flag_10, 0), KOX_DEFAULT(TransparentCmd, flag_08, 1),
                  KOX_DEFAULT(TransparentCmd, flag_04, 1),
                  KOX_DEFAULT(TransparentCmd, timeout, 200)),
    KOX_INIT_CASE(iso15693_init_MydAuthenticate_settings, MydAuth, KOX_DEFAULT(MydAuth, param, 0),
                  KOX_DEFAULT(MydAuth, with_uid, 0), KOX_NOT_SET(MydAuth, uid),
                  KOX_DEFAULT(MydAuth, with_key, 0), KOX_NOT_SET(MydAuth, key_number),
                  KOX_NOT_SET(MydAuth, key), KOX_DEFAULT(MydAuth, with_extra, 0),
                  KOX_NOT_SET(MydAuth, extra)),
    KOX_INIT_CASE(iso15693_init_MydRead_settings, MydRead, KOX_DEFAULT(MydRead, opt_1, 0),
                  KOX_DEFAULT(MydRead, opt_2, 0), KOX_DEFAULT(MydRead, address, 0)),
    KOX_INIT_CASE(iso15693_init_MydWrite_request, MydWrite, KOX_DEFAULT(MydWrite, opt_01, 0),
                  KOX_DEFAULT(MydWrite, opt_02, 0), KOX_DEFAULT(MydWrite, opt_04, 0),
                  KOX_DEFAULT(MydWrite, opt_08, 0), KOX_DEFAULT(MydWrite, opt_20, 0),
                  KOX_DEFAULT(MydWrite, address, 0), KOX_DEFAULT(MydWrite, value, 0),
                  KOX_DEFAULT(MydWrite, length, 2), KOX_NOT_SET(MydWrite, data)),
    // vhl_init_setup_legic_prime sets data[0] only: VhlRecords.LayoutAndDefaults pins it.
    KOX_INIT_CASE(vhl_init_setup_mifare_classic, VhlMifare, KOX_DEFAULT(VhlMifare, key, 0),
                  KOX_DEFAULT(VhlMifare, option, 1), KOX_DEFAULT(VhlMifare, has_word, 0),
                  KOX_NOT_SET(VhlMifare, word)),
    KOX_INIT_CASE(vhl_init_setup_iso15693, VhlIso15693, KOX_DEFAULT(VhlIso15693, first, 0),
                  KOX_DEFAULT(VhlIso15693, second, 0xFF)),
    KOX_INIT_CASE(vhl_init_setup_raw, VhlRaw, KOX_DEFAULT(VhlRaw, length, 0),
                  KOX_NOT_SET(VhlRaw, data)),
};

// The bytes a field holds after the init: its default in host order (every
// defaulted field is an integer), or the caller's 0xEE.
std::vector<uint8_t> expected_bytes(const Field &f) {
    // The copy below takes the first bytes of an int64_t, which are its low ones on a
    // little-endian host. A default of 200 in a two-byte field becomes 0xC8, 0x00; with the high
    // bytes first it would come out as zeros.
    static_assert(std::endian::native == std::endian::little, "low bytes first");
    std::vector<uint8_t> bytes(f.size, 0xEE);
    // Reads f.size bytes from an eight-byte value; the test checks beforehand that a field with a
    // default is no larger.
    if (f.value) std::memcpy(bytes.data(), &*f.value, f.size);
    return bytes;
}

TEST(InitExports, EachFillsItsDefaultsAndLeavesTheFieldsWithoutOne) {
    for (const InitCase &c : kInitCases) {
        SCOPED_TRACE(c.init);
        // Raw bytes instead of a typed record, so that each one can be preset and compared. The
        // alignment is for members such as pointers, since the export writes through a T pointer.
        alignas(8) uint8_t record[64];
        // Strictly less, because the byte right behind the record is read as a guard at the end: a
        // record of 64 bytes would leave no room for it.
        ASSERT_LT(c.size, sizeof record);
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(c.run(record), record);
        EXPECT_EQ(c.run(nullptr), nullptr);
        for (const Field &f : c.fields) {
            // expected_bytes copies a default out of an int64_t, so such a field may have at most
            // eight bytes. A field without a default may be as large as the record, as with an
            // array.
            ASSERT_LE(f.size, f.value ? sizeof *f.value : c.size) << f.name;
            EXPECT_EQ(std::vector<uint8_t>(record + f.offset, record + f.offset + f.size),
                      expected_bytes(f))
                << f.name;
        }
        // An init that worked with too large a size, say by clearing eight bytes where the record
        // has four, would change this guard byte.
        EXPECT_EQ(record[c.size], 0xEE) << "nothing written past the record";
    }
}

} // namespace
