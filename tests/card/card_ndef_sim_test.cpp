// NDEF on every tag type over the reader model: format, write, read back;
// too large a message refused with the tag unchanged; a card that leaves in
// the middle of a write never holds a truncated message that parses.
#include "card_fixture.h"
#include "model/options/options.h"

#include <algorithm>
#include <map>

#include <cstring>

namespace {

using namespace kox_test;
using kox::sim::CardTech;

// A message of one URI record whose whole length is `total` bytes.
Bytes uri_message(size_t total, char fill = 'a') {
    size_t head = total - 4 < 256 ? 4 : 7; // header, type length, payload length, 'U'
    std::string uri = "https://" + std::string(total - head - 1, fill);
    uint8_t payload[1024];
    kox_ndef_record r;
    EXPECT_EQ(kox_ndef_uri(uri.c_str(), payload, sizeof payload, &r), KOX_OK);
    Bytes msg(total + 8);
    size_t len = 0;
    EXPECT_EQ(kox_ndef_encode(&r, 1, msg.data(), msg.size(), &len), KOX_OK);
    EXPECT_EQ(len, total);
    msg.resize(len);
    return msg;
}

Bytes read_ndef(kox_protocol *stack, const kox_card_info &card, kox_errcode expect = KOX_OK) {
    Bytes msg(2048);
    size_t len = 0;
    EXPECT_EQ(kox_card_ndef_read(stack, &card, msg.data(), msg.size(), &len), expect);
    msg.resize(len);
    return msg;
}

// The Type 4 NDEF application with a capability container for an NDEF file
// of 128 bytes (MLe 59, MLc 52: messages go in several APDUs).
void add_type4_application(kox::sim::Card &c, const Bytes &message) {
    kox::sim::ApduApplication app;
    app.aid = hex_bytes("D2760000850101");
    app.files.push_back({0xE103, 0, hex_bytes("000F 20 003B 0034 0406 E104 0080 00 00"), false});
    Bytes file(128, 0);
    file[0] = uint8_t(message.size() >> 8);
    file[1] = uint8_t(message.size());
    std::copy(message.begin(), message.end(), file.begin() + 2);
    app.files.push_back({0xE104, 0, file, false});
    c.iso14443->app = app;
}

struct TagCase {
    const char *name;
    size_t capacity; // largest message after formatting
};

// One tag of each type, blank (Type 4: an NDEF application, empty), as "tag".
void add_tag(SimCards &s, const std::string &name) {
    if (name == "type2") {
        s.add_card("tag", hex_bytes("04010203040506"), CardTech::Iso14443A).memory.assign(160, 0);
        s.card("tag").memory[0] = 0x04;
    } else if (name == "type4") {
        add_type4_application(s.add_card("tag", hex_bytes("01020304"), CardTech::Iso14443_4A), {});
    } else if (name == "type5") {
        s.add_label("tag", hex_bytes("E004000011223344"), 128, 4);
    } else {
        s.add_card("tag", hex_bytes("C1A55100"), CardTech::MifareClassic1k);
    }
}

using NdefPerTag = CardSim;

TEST_F(NdefPerTag, FormatWriteReadOnEveryTagType) {
    // Capacities: Type 2 144 bytes of data area - 2; Type 4 128 - 2; Type 5 (512 - 4)
    // - 4 with the long TLV length; MIFARE 1K 15 sectors of 48 bytes - 4.
    const TagCase cases[] = {{"type2", 142}, {"type4", 126}, {"type5", 500}, {"mifare", 716}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim.reader.state().cards.clear();
        sim.reader.state().field.clear();
        add_tag(*this, c.name);
        if (!stack) connect();
        kox_card_info tag = only_card();
        if (std::string(c.name) != "type4") {
            read_ndef(stack, tag, KOX_CARD_ERR_NO_NDEF);
            EXPECT_EQ(kox_card_ndef_write(stack, &tag, nullptr, 0), KOX_CARD_ERR_NO_NDEF);
        }
        ASSERT_EQ(kox_card_ndef_format(stack, &tag), KOX_OK);
        EXPECT_EQ(read_ndef(stack, tag), Bytes{});
        size_t cap = 0;
        ASSERT_EQ(kox_card_ndef_capacity(stack, &tag, &cap), KOX_OK);
        EXPECT_EQ(cap, c.capacity);
        for (size_t size : {size_t(20), std::min(cap, size_t(300)), cap}) {
            Bytes msg = uri_message(size, char('a' + size % 26));
            ASSERT_EQ(kox_card_ndef_write(stack, &tag, msg.data(), msg.size()), KOX_OK) << size;
            EXPECT_EQ(read_ndef(stack, tag), msg) << size;
        }
        // One byte too many: refused, and the message on the tag is the last one.
        Bytes last = read_ndef(stack, tag);
        Bytes big = uri_message(cap + 1);
        EXPECT_EQ(kox_card_ndef_write(stack, &tag, big.data(), big.size()), KOX_CARD_ERR_CAPACITY);
        EXPECT_EQ(read_ndef(stack, tag), last);
        Bytes small(4);
        size_t len = 0;
        EXPECT_EQ(kox_card_ndef_read(stack, &tag, small.data(), small.size(), &len),
                  KOX_ERR_BUFFER_OVERFLOW);
        EXPECT_EQ(len, last.size());
    }
}

TEST_F(NdefPerTag, FormattedLayoutsAreTheStandardOnes) {
    add_tag(*this, "mifare");
    connect();
    kox_card_info tag = only_card();
    ASSERT_EQ(kox_card_ndef_format(stack, &tag), KOX_OK);
    disconnect();
    sim.stop();
    const auto &m = card("tag").memory;
    // MAD: CRC, info, 03E1 for every sector; sector 0 trailer with the MAD key and GPB C1.
    EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 20), hex_bytes("140103E1"));
    EXPECT_EQ(Bytes(m.begin() + 48, m.begin() + 64), hex_bytes("A0A1A2A3A4A5 787788C1 FFFFFFFFFFFF"));
    EXPECT_EQ(Bytes(m.begin() + 64, m.begin() + 67), hex_bytes("0300FE"));
    EXPECT_EQ(Bytes(m.begin() + 7 * 16, m.begin() + 8 * 16),
              hex_bytes("D3F7D3F7D3F7 7F078840 FFFFFFFFFFFF"));
}

TEST_F(NdefPerTag, Type2And5CapabilityContainers) {
    add_tag(*this, "type2");
    add_label("label", hex_bytes("E004000000000099"), 16, 4);
    connect();
    for (auto &t : scan()) {
        ASSERT_EQ(kox_card_select(stack, &t), KOX_OK);
        ASSERT_EQ(kox_card_ndef_format(stack, &t), KOX_OK);
    }
    disconnect();
    sim.stop();
    const auto &t2 = card("tag").memory;
    EXPECT_EQ(Bytes(t2.begin() + 12, t2.begin() + 20), hex_bytes("E1101200 0300FE00"));
    const auto &t5 = card("label").memory;
    EXPECT_EQ(Bytes(t5.begin(), t5.begin() + 7), hex_bytes("E1400700 0300FE"));
}

TEST_F(NdefPerTag, ReadOnlyTagRefusesWrites) {
    add_tag(*this, "type2");
    auto &m = card("tag").memory;
    const Bytes cc = hex_bytes("E110120F 0300FE");
    std::copy(cc.begin(), cc.end(), m.begin() + 12);
    connect();
    kox_card_info tag = only_card();
    Bytes msg = uri_message(20);
    EXPECT_EQ(kox_card_ndef_write(stack, &tag, msg.data(), msg.size()), KOX_CARD_ERR_READ_ONLY);
}

struct Removal {
    const char *tag;
    uint16_t write_code;
    std::set<uint16_t> codes;
    uint8_t no_tag;
};

// The card leaves after 0, 1, 2, ... writes of the new message; back in the
// field it holds the old message, the new one or an empty one, and nothing
// else that parses.
TEST(NdefRemoval, CardLeavingMidWriteLeavesNoTruncatedMessage) {
    const Removal cases[] = {
        {"type2", 0x1007, {0x1006, 0x1005}, 0x01},
        {"mifare", 0x1007, {0x1006, 0x1005}, 0x01},
        {"type5", 0x2006, {0x2005}, 0x01},
        {"type4", 0x1601, {}, 0x01},
    };
    Bytes old_msg = uri_message(40, 'o'), new_msg = uri_message(90, 'n');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        for (int after = 0;; ++after) {
            SCOPED_TRACE(after);
            SimCards s;
            add_tag(s, c.tag);
            s.install_leaving(c.write_code, c.codes, c.no_tag);
            s.connect();
            kox_card_info tag = s.only_card();
            ASSERT_EQ(kox_card_ndef_format(s.stack, &tag), KOX_OK);
            ASSERT_EQ(kox_card_ndef_write(s.stack, &tag, old_msg.data(), old_msg.size()), KOX_OK);
            s.leave_after(after);
            kox_errcode rc = kox_card_ndef_write(s.stack, &tag, new_msg.data(), new_msg.size());
            s.back();
            ASSERT_EQ(kox_card_select(s.stack, &tag), KOX_OK);
            Bytes now = read_ndef(s.stack, tag);
            if (rc == KOX_OK) {
                EXPECT_EQ(now, new_msg);
                EXPECT_GT(after, 2);
                break;
            }
            EXPECT_EQ(rc, KOX_CARD_ERR_NO_CARD);
            EXPECT_TRUE(now.empty() || now == old_msg || now == new_msg)
                << now.size() << " bytes";
            ASSERT_LT(after, 60);
        }
    }
}

} // namespace

namespace {

// kox-sim's ndef= and uri= settings lay each tag out as its mapping reads it.
TEST_F(CardSim, SimulatorTagsHoldTheNdefMessageTheirOptionsGive) {
    kox::sim::OptionTable options;
    kox::sim::install_reader_options(options);
    const char *argv[] = {
        "kox-sim",
        "--card", "nt=04A1B2C3D4E5F6,type=iso14443a,size=180,uri=https://www.example.org",
        "--card", "mc=11223344,type=mifare1k,ndef=D1010454026869 21",
        "--card", "t4=08112233,type=iso14443-4a,uri=http://t4.example,file=0102:CAFE",
        "--label", "l=E004010203040506,blocks=128,ndef=empty",
        "--card", "bl=04010203040506,type=iso14443a,size=64,ndef=blank",
        "--present", "nt@0", "--present", "mc@0", "--present", "t4@0", "--present", "l@0",
        "--present", "bl@0"};
    kox::sim::SimSetup setup;
    std::string error;
    bool help = false;
    ASSERT_TRUE(kox::sim::parse_command_line(options, int(std::size(argv)),
                                             const_cast<char **>(argv), setup, error, help))
        << error;
    setup.configure(sim.reader);
    // The FID of file= is hex: 0102 is file 0x0102.
    ASSERT_TRUE(card("t4").iso14443->app);
    EXPECT_EQ(card("t4").iso14443->app->files.back().fid, 0x0102);
    connect();
    auto cards = scan();
    ASSERT_EQ(cards.size(), 5u);
    std::map<std::string, Bytes> expected = {
        {"04A1B2C3D4E5F6", hex_bytes("D1010C5502 6578616D706C652E6F7267")},
        {"11223344", hex_bytes("D101045402686921")},
        {"08112233", hex_bytes("D1010B5503 74342E6578616D706C65")},
        {"E004010203040506", {}},
    };
    for (const auto &c : cards) {
        std::string uid;
        for (size_t i = 0; i < c.uid_len; ++i) {
            char b[3];
            snprintf(b, sizeof b, "%02X", c.uid[i]);
            uid += b;
        }
        SCOPED_TRACE(uid);
        ASSERT_EQ(kox_card_select(stack, &c), KOX_OK);
        if (uid == "04010203040506") {
            read_ndef(stack, c, KOX_CARD_ERR_NO_NDEF);
            EXPECT_EQ(kox_card_ndef_format(stack, &c), KOX_OK); // its UID pages end the probe
            size_t cap = 0;
            EXPECT_EQ(kox_card_ndef_capacity(stack, &c, &cap), KOX_OK);
            EXPECT_EQ(cap, 46u);
            continue;
        }
        EXPECT_EQ(read_ndef(stack, c), expected[uid]);
    }
    // The Type 4 tag keeps its own application beside the NDEF one.
    kox_card_info t4 = *std::find_if(cards.begin(), cards.end(),
                                     [](const kox_card_info &c) { return c.uid[0] == 0x08; });
    ASSERT_EQ(kox_card_select(stack, &t4), KOX_OK);
    Bytes select = hex_bytes("00A4040005F04B4F5801");
    uint8_t resp[8];
    size_t len = 0;
    uint16_t sw = 0;
    ASSERT_EQ(kox_card_transmit(stack, select.data(), select.size(), resp, sizeof resp, &len, &sw),
              KOX_OK);
    EXPECT_EQ(sw, 0x9000);
}

} // namespace
