// The handler's entry points against kox-sim with every card kind it knows:
// MIFARE Classic, a type A memory card (Ultralight family), a type B card
// and an ISO 15693 label. Refusals reach the daemon's log_msg, which this
// program defines (and exports) the way pcscd does.
#include "handler_calls.h"
#include "pcsc_api.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {
// Messages the handler has logged, in order. SetUp empties it, so a test can count its own.
std::vector<std::string> g_daemon_log;
} // namespace

// Stands in for pcscd's own log_msg, found by the handler at run time.
extern "C" __attribute__((visibility("default"))) void log_msg(int, const char *format, ...) {
    // Longer messages are cut to fit, with the terminator kept. The priority argument is ignored.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_daemon_log.emplace_back(text);
}

namespace {

// All tests share this one reader number, so a channel must be closed before the next test opens
// its own; TearDown sees to it.
constexpr DWORD kLun = 0x30000;
const Bytes kOk = {0x90, 0x00};

// Appends the success status 90 00 that follows response data.
Bytes with_ok(Bytes data) {
    data.insert(data.end(), kOk.begin(), kOk.end());
    return data;
}

// High byte first, as a card sends it: 0x6A82 becomes 6A 82.
Bytes sw(uint16_t status) {
    return {uint8_t(status >> 8), uint8_t(status)};
}

// A storage card's ATR: standard `ss`, card name `name`.
Bytes storage_atr(uint8_t ss, uint16_t name) {
    Bytes atr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, ss,
                 uint8_t(name >> 8), uint8_t(name), 0x00, 0x00, 0x00, 0x00};
    // The check byte is worked out here, apart from the handler's code, over everything after the
    // leading 3B.
    uint8_t tck = 0;
    for (size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
    atr.push_back(tck);
    return atr;
}

// Each test runs its own simulator process and talks to it through the handler's IFDH entry
// points. TearDown closes the channel before the members are destroyed, so the simulator outlives
// the connection.
struct CardKinds : ::testing::Test {
    kox_test::TempDir dir;
    std::unique_ptr<kox_test::ChildProcess> sim;

    void SetUp() override {
        // Names a file that does not exist, so no settings apply until a test writes a file and
        // points the variable at it.
        setenv("KOX_IFD_CONFIG", dir.file("none.conf").c_str(), 1);
        g_daemon_log.clear();
    }
    void TearDown() override {
        IFDHCloseChannel(kLun);
        unsetenv("KOX_IFD_CONFIG");
    }

    // Starts kox-sim and opens the channel on the port whose name it prints as its first line. A
    // failed ASSERT leaves only this function; the test body goes on.
    void start(const std::vector<std::string> &args) {
        sim = std::make_unique<kox_test::ChildProcess>(
            KOX_SIM_PATH, args, kox_test::ChildProcess::Env{{"KOX_LOGS", "disabled"}});
        std::string port = sim->read_line();
        ASSERT_FALSE(port.empty());
        ASSERT_EQ(IFDHCreateChannelByName(kLun, port.data()), IFD_SUCCESS);
    }

    // Gives the response with its two status bytes. The check is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    Bytes transmit(const Bytes &apdu) {
        Bytes response;
        EXPECT_EQ(kox_test::ifd_transmit(kLun, apdu, response, 300), IFD_SUCCESS);
        return response;
    }

    Bytes power_up() { return kox_test::ifd_power_up(kLun); }

    Bytes attribute(DWORD tag) {
        Bytes value(64);
        // Goes in as the room in the buffer and comes back as the length of the value, to which
        // the vector is then cut.
        DWORD len = DWORD(value.size());
        EXPECT_EQ(IFDHGetCapabilities(kLun, tag, &len, value.data()), IFD_SUCCESS) << tag;
        value.resize(len);
        return value;
    }
};

// The length byte is fixed at 6, so `key` must have exactly six bytes. The key goes into the
// reader's slot; no card is asked yet.
Bytes load_key(uint8_t slot, const Bytes &key) {
    Bytes apdu = {0xFF, 0x82, 0x00, slot, 0x06};
    apdu.insert(apdu.end(), key.begin(), key.end());
    return apdu;
}

// The five data bytes are a version, the block number in two bytes, the key type (0x60 for key A,
// 0x61 for key B) and the slot that load_key filled.
Bytes general_authenticate(uint8_t block, uint8_t key_type, uint8_t slot) {
    return {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, key_type, slot};
}

// P1 stays 0, so this reaches units 0 to 255 only; block 256 needs an APDU written out by hand.
Bytes read_binary(uint8_t block, uint8_t le) {
    return {0xFF, 0xB0, 0x00, block, le};
}

Bytes update_binary(uint8_t block, const Bytes &data) {
    Bytes apdu = {0xFF, 0xD6, 0x00, block, uint8_t(data.size())};
    apdu.insert(apdu.end(), data.begin(), data.end());
    return apdu;
}

// Parentheses matter: six bytes of FF. Braces would make a vector of the two bytes 06 and FF.
const Bytes kTransportKey(6, 0xFF);
const Bytes kBlock = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

} // namespace

// The steps build on each other: which key slots are filled and which sector is open carry over
// from one command to the next, so moving a line changes the status expected after it.
TEST_F(CardKinds, MifareClassicIsReadAndWrittenAfterAuthentication) {
    start({"--card", "m=A1B2C3D4,type=mifare1k,key-b=2:B0B1B2B3B4B5", "--present", "m@0"});
    EXPECT_EQ(power_up(), storage_atr(0x03, 0x0001));
    EXPECT_EQ(attribute(SCARD_ATTR_ICC_TYPE_PER_ATR), Bytes{5});
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}), with_ok({0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x02, 0x00, 0x00}), with_ok({0x08})) << "SAK";
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x03, 0x00, 0x00}), with_ok({0x00, 0x04})) << "ATQA";

    EXPECT_EQ(transmit(read_binary(4, 16)), sw(0x6982)) << "read before authentication";
    EXPECT_EQ(transmit(general_authenticate(4, 0x60, 0)), sw(0x6300)) << "an empty key slot";
    EXPECT_EQ(transmit(load_key(0, kTransportKey)), kOk);
    // Slot 1 gets a key the card does not have, while slot 0 keeps the right one for the later
    // attempt.
    EXPECT_EQ(transmit(load_key(1, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5})), kOk);
    EXPECT_EQ(transmit(general_authenticate(4, 0x60, 1)), sw(0x6300)) << "a wrong key";
    EXPECT_EQ(transmit(read_binary(4, 16)), sw(0x6982)) << "the sector stays closed";
    EXPECT_EQ(transmit(general_authenticate(4, 0x60, 0)), kOk);
    EXPECT_EQ(transmit(read_binary(4, 16)), with_ok(Bytes(16, 0)));
    EXPECT_EQ(transmit(update_binary(5, kBlock)), kOk);
    // Must stay between the authentication and the next read: that read proves that polling did
    // not cost the card its authentication.
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << "the presence check keeps the sector open";
    EXPECT_EQ(transmit(read_binary(5, 0)), with_ok(kBlock)) << "Le 0: the whole block";
    EXPECT_EQ(transmit(read_binary(5, 4)), with_ok({0x00, 0x11, 0x22, 0x33})) << "a shorter Le";
    // 6C means a wrong Le and carries the right one in its low byte: 0x10, 16 bytes.
    EXPECT_EQ(transmit(read_binary(5, 17)), sw(0x6C10));
    // Sectors have four blocks here, so block 8 starts sector 2, while the authentication for
    // block 4 opened sector 1 (blocks 4 to 7).
    EXPECT_EQ(transmit(read_binary(8, 16)), sw(0x6982)) << "another sector";
    // The range is checked ahead of the authentication: the answer is 6A82 and not the 6982 of a
    // closed sector.
    EXPECT_EQ(transmit(read_binary(64, 16)), sw(0x6A82)) << "past the 1K card's 64 blocks";
    EXPECT_EQ(transmit(update_binary(5, {1, 2, 3, 4})), sw(0x6700)) << "a block is 16 bytes";
    EXPECT_EQ(transmit(general_authenticate(64, 0x60, 0)), sw(0x6A82));

    // Key B of sector 2 with the older AUTHENTICATE form.
    EXPECT_EQ(transmit(load_key(0x1F, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5})), kOk);
    // This form has no data field: block 9 is in P2, followed by key type 0x61 and slot 0x1F.
    // Block 9 lies in sector 2, whose key B the simulator was given at the start.
    EXPECT_EQ(transmit({0xFF, 0x88, 0x00, 0x09, 0x61, 0x1F}), kOk);
    EXPECT_EQ(transmit(update_binary(9, kBlock)), kOk);
    EXPECT_EQ(transmit(read_binary(9, 16)), with_ok(kBlock));
    EXPECT_EQ(transmit(update_binary(0, kBlock)), sw(0x6982)) << "block 0 is in sector 0";

    EXPECT_EQ(transmit({0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}), sw(0x6E00))
        << "a memory card takes no APDUs";
    // A reader command the handler does not offer is answered with a status word; the transmit
    // call itself still succeeds.
    EXPECT_EQ(transmit({0xFF, 0xC2, 0x00, 0x00, 0x00}), sw(0x6A81));
}

TEST_F(CardKinds, TypeAMemoryCardsAreReadByPage) {
    start({"--card", "u=04112233445566,type=iso14443a", "--present", "u@0"});
    EXPECT_EQ(power_up(), storage_atr(0x03, 0x0003)) << "the Ultralight ATR";
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}),
              with_ok({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(transmit(update_binary(4, {0xDE, 0xAD, 0xBE, 0xEF})), kOk);
    EXPECT_EQ(transmit(update_binary(5, {0x01, 0x02, 0x03, 0x04})), kOk);
    // A read of 16 bytes spans four pages of 4. Pages 4 and 5 were just written; 6 and 7 are still
    // zero.
    Bytes pages(16, 0);
    std::copy_n(Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}.begin(), 8, pages.begin());
    EXPECT_EQ(transmit(read_binary(4, 16)), with_ok(pages)) << "pages 4 to 7";
    EXPECT_EQ(transmit(update_binary(4, kBlock)), sw(0x6700)) << "one page is 4 bytes";
    EXPECT_EQ(transmit(update_binary(1, {1, 2, 3, 4})), sw(0x6581)) << "the UID pages";
    // This kind of card has no sector keys, so the command is refused as unsupported, not as a
    // failed authentication (6300).
    EXPECT_EQ(transmit(general_authenticate(4, 0x60, 0)), sw(0x6A81));
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
}

TEST_F(CardKinds, TypeBCardsTakeApdus) {
    start({"--card", "b=0A0B0C0D,type=iso14443b,app-data=11223344", "--present", "b@0"});
    // The application data given to the simulator stands in bytes 4 to 7. The last byte listed is
    // the MBLI, 0 for this card; the check byte is added below.
    Bytes atr = {0x3B, 0x88, 0x80, 0x01, 0x11, 0x22, 0x33, 0x44, 0x00, 0x81, 0x81, 0x00};
    uint8_t tck = 0;
    for (size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
    atr.push_back(tck);
    EXPECT_EQ(power_up(), atr);
    EXPECT_EQ(attribute(SCARD_ATTR_ICC_TYPE_PER_ATR), Bytes{6});
    // Selects an application by name. The SELECT at the end of the test relies on the session
    // opened here.
    EXPECT_EQ(transmit({0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01}), kOk);
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}), with_ok({0x0A, 0x0B, 0x0C, 0x0D}))
        << "the PUPI";
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x02, 0x00, 0x00}), sw(0x6A81)) << "no SAK on type B";
    EXPECT_EQ(transmit(read_binary(0, 16)), sw(0x6A81));
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
    EXPECT_EQ(transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x77, 0x77}), sw(0x6A82))
        << "the session survived the presence check";
}

TEST_F(CardKinds, LabelsAreReadAndWrittenByBlock) {
    start({"--label", "l=E004010203040506,blocks=28,block-size=4", "--present", "l@0"});
    EXPECT_EQ(power_up(), storage_atr(0x0B, 0x0000));
    EXPECT_EQ(attribute(SCARD_ATTR_ICC_TYPE_PER_ATR), Bytes{7});
    // The UID comes back in the order it travels over the air, the reverse of how it is written in
    // the simulator's argument.
    EXPECT_EQ(transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}),
              with_ok({0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x04, 0xE0}))
        << "least significant byte first";
    EXPECT_EQ(transmit(update_binary(3, {0xCA, 0xFE, 0xBA, 0xBE})), kOk);
    // With Le 0 the length comes from the label's block size, 4 here, where a MIFARE Classic block
    // gave 16.
    EXPECT_EQ(transmit(read_binary(3, 0)), with_ok({0xCA, 0xFE, 0xBA, 0xBE}));
    EXPECT_EQ(transmit(read_binary(28, 0)), sw(0x6A82)) << "past the label's 28 blocks";
    EXPECT_EQ(transmit(update_binary(3, {1, 2, 3})), sw(0x6700)) << "blocks are 4 bytes";
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
}

TEST_F(CardKinds, ACardOfAnotherKindIsPoweredUpNext) {
    // The MIFARE card is there for the first 400 ms only, and the label arrives at 600 ms, so
    // there is a gap with no card between them.
    start({"--card", "m=A1B2C3D4,type=mifare1k", "--label", "l=E004010203040506", "--present",
           "m@0+400", "--present", "l@600"});
    EXPECT_EQ(power_up(), storage_atr(0x03, 0x0001));
    // Sleeps past both events, so the label already lies on the reader when the handler looks
    // again.
    usleep(800 * 1000);
    // Both checks are needed. The first reports the loss of the card that was powered, although
    // another is there by now; only the second finds the label.
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
    EXPECT_EQ(power_up(), storage_atr(0x0B, 0x0000));
}

TEST_F(CardKinds, ReaderAttributesComeFromTheReader) {
    // No --present argument: the card is known to the simulator but never on the reader, which the
    // card type of 0 below depends on.
    start({"--info", "KOX-T9 2.10.7 desk reader 4711", "--card", "m=A1B2C3D4,type=mifare1k"});
    auto text = [](const Bytes &b) { return std::string(b.begin(), b.end()); };
    // The length is passed because the value includes its terminating zero, which a plain string
    // literal would lose. The type is the first word of the info text and the serial number the
    // last.
    EXPECT_EQ(text(attribute(SCARD_ATTR_VENDOR_NAME)), std::string("KOX\0", 4));
    EXPECT_EQ(text(attribute(SCARD_ATTR_VENDOR_IFD_TYPE)), std::string("KOX-T9\0", 7));
    EXPECT_EQ(text(attribute(SCARD_ATTR_VENDOR_IFD_SERIAL_NO)), std::string("4711\0", 5));
    Bytes version = attribute(SCARD_ATTR_VENDOR_IFD_VERSION);
    ASSERT_GE(version.size(), 4u);
    // A little-endian number, 0x020A0007: major 2, minor 10 (0x0A), build 7.
    EXPECT_EQ(Bytes(version.begin(), version.begin() + 4), (Bytes{0x07, 0x00, 0x0A, 0x02}));
    Bytes max_input = attribute(SCARD_ATTR_MAXINPUT);
    ASSERT_GE(max_input.size(), 4u);
    // Also low byte first: 1024 - 2 = 1022.
    EXPECT_EQ(max_input[0] | max_input[1] << 8, 0x0400 - 2) << "the reader's buffer less the length field";
    EXPECT_EQ(attribute(SCARD_ATTR_ICC_TYPE_PER_ATR), Bytes{0}) << "no card powered";
    // "KOX-T9" with its terminator needs 7 bytes, so 2 are too few; the call has to fail and not
    // cut the value.
    Bytes small(2);
    DWORD len = DWORD(small.size());
    EXPECT_EQ(IFDHGetCapabilities(kLun, SCARD_ATTR_VENDOR_IFD_TYPE, &len, small.data()),
              IFD_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(CardKinds, ARefusedReaderIsExplainedInTheDaemonsLog) {
    const std::string key_file = dir.file("reader.key");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before its mode is set and the handler reads it.
    std::ofstream(key_file) << "00112233445566778899AABBCCDDEEFF\n";
    // Readable by group and others, which is what gets the key file refused. The configuration
    // file gets 0600, so the message can only be about the key file.
    chmod(key_file.c_str(), 0644);
    const std::string conf = dir.file("ifdkox.conf");
    std::ofstream(conf) << "secure_level 1\nkey_file " << key_file << "\n";
    chmod(conf.c_str(), 0600);
    setenv("KOX_IFD_CONFIG", conf.c_str(), 1);
    // Not through start(), which demands that the channel opens; here opening it has to fail.
    sim = std::make_unique<kox_test::ChildProcess>(
        KOX_SIM_PATH, std::vector<std::string>{"--secure"},
        kox_test::ChildProcess::Env{{"KOX_LOGS", "disabled"}});
    std::string port = sim->read_line();
    EXPECT_EQ(IFDHCreateChannelByName(kLun, port.data()), IFD_COMMUNICATION_ERROR);
    // Exactly one message for each refusal; the second one below brings the count to 2.
    ASSERT_EQ(g_daemon_log.size(), 1u);
    EXPECT_NE(g_daemon_log[0].find(key_file), std::string::npos) << g_daemon_log[0];
    EXPECT_NE(g_daemon_log[0].find("chmod 600"), std::string::npos) << g_daemon_log[0];

    // An array and not a literal, because the call takes a pointer to non-const char.
    char nonsense[] = "ttyS0";
    EXPECT_EQ(IFDHCreateChannelByName(kLun, nonsense), IFD_NO_SUCH_DEVICE);
    ASSERT_EQ(g_daemon_log.size(), 2u);
    EXPECT_NE(g_daemon_log[1].find("ttyS0"), std::string::npos) << g_daemon_log[1];
}

// Without a `log` setting nothing is written, even where the library's
// default would log; with one the log lands there, 0600, and holds no key.
TEST_F(CardKinds, TheTrafficLogIsWrittenOnlyWhereConfigured) {
    // The library's default mode logs into an existing day directory.
    const std::string home = dir.file("home");
    char today[16];
    const time_t now = time(nullptr);
    tm local{};
    // The directory name has to carry today's local date, as the library looks for an existing
    // directory of that name under HOME.
    strftime(today, sizeof today, "%Y-%m-%d", localtime_r(&now, &local));
    const std::string day_dir = home + "/kox-logs-" + today;
    mkdir(home.c_str(), 0700);
    mkdir(day_dir.c_str(), 0700);
    const char *old_home = getenv("HOME");
    // Copied before HOME is changed, as setenv can invalidate the pointer getenv returned.
    std::string saved = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    // With the variable set, the library would not be in its default mode, and the check for an
    // empty directory would prove nothing about the handler.
    unsetenv("KOX_LOGS");
    // A directory that cannot be opened gives an empty list, the same as one without files.
    auto files_in = [](const std::string &path) {
        std::vector<std::string> names;
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    };
    const std::vector<std::string> card = {"--card", "m=A1B2C3D4,type=mifare1k", "--present", "m@0"};
    start(card);
    power_up();
    transmit(load_key(0, kTransportKey));
    transmit(general_authenticate(4, 0x60, 0));
    // Closed before the directory is looked at, so that lines still held back would have reached a
    // file by then.
    IFDHCloseChannel(kLun);
    EXPECT_TRUE(files_in(day_dir).empty()) << "no log unless configured";

    const std::string logs = dir.file("ifd-logs");
    const std::string conf = dir.file("ifdkox.conf");
    std::ofstream(conf) << "log " << logs << "\n";
    chmod(conf.c_str(), 0600);
    setenv("KOX_IFD_CONFIG", conf.c_str(), 1);
    start(card);
    power_up();
    // Not the card's key, so the authentication fails with 6300. The key is still used on the way
    // there, and its bytes are distinctive enough to search the log for.
    EXPECT_EQ(transmit(load_key(0, {0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F})), kOk);
    EXPECT_EQ(transmit(general_authenticate(4, 0x60, 0)), sw(0x6300));
    IFDHCloseChannel(kLun);
    setenv("HOME", saved.c_str(), 1);

    std::vector<std::string> written = files_in(logs);
    ASSERT_EQ(written.size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat((logs + "/" + written[0]).c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(logs + "/" + written[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this check an empty log would pass the search for the key below.
    EXPECT_NE(text.find("Iso14a"), std::string::npos) << "the traffic is there";
    // The first three key bytes are enough to find it, in upper and lower case, with and without
    // spaces.
    for (const char *key : {"5A 5B 5C", "5a 5b 5c", "5A5B5C", "5a5b5c"})
        EXPECT_EQ(text.find(key), std::string::npos) << "the key is not: " << key;
    // The configured log replaces the default one; nothing goes to the day directory as well.
    EXPECT_TRUE(files_in(day_dir).empty());
}

// The ATRs of the simulator's memory card kinds, and what each kind's memory
// takes: NTAG21x tell their page count by GET_VERSION, an Ultralight does
// not (its pages are left to the card), 4K cards have big sectors.
TEST_F(CardKinds, EachMemoryKindHasItsAtrAndItsRange) {
    // `past_the_end` equals the number of units, as they count from 0: ntag213 has pages 0 to 44,
    // so 45 is refused.
    struct Case {
        const char *type;
        uint16_t name;
        unsigned past_the_end; // the first unit READ BINARY refuses with 6A82 (0: none)
        uint8_t cc_size;       // Ultralight family: byte 2 of the capability container
    };
    const Case cases[] = {
        {"mifare-ultralight", 0x0003, 0, 0x06}, {"ntag213", 0x0003, 45, 0x12},
        {"ntag215", 0x0003, 135, 0x3E},         {"ntag216", 0x0003, 231, 0x6D},
        {"mifare-mini", 0x0026, 20, 0},         {"mifare4k", 0x0002, 256, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // A nonzero `cc_size` marks the kinds addressed by page. It also picks the UID, seven
        // bytes for them and four for the MIFARE Classic kinds.
        const bool pages = c.cc_size != 0;
        const std::string uid = pages ? "04112233445566" : "A1B2C3D4";
        start({"--card", std::string("c=") + uid + ",type=" + c.type, "--present", "c@0"});
        EXPECT_EQ(power_up(), storage_atr(0x03, c.name));
        // Leaves out the Ultralight, which has no limit to test, and the 4K card, whose 256 does
        // not fit the one-byte block number; that one is tried further down with P1 = 1.
        if (c.past_the_end && c.past_the_end <= 0xFF) {
            EXPECT_EQ(transmit(read_binary(uint8_t(c.past_the_end), 16)), sw(0x6A82));
        }
        if (pages) {
            EXPECT_EQ(transmit(update_binary(4, {1, 2, 3, 4})), kOk);
            EXPECT_EQ(transmit(read_binary(4, 4)), with_ok({1, 2, 3, 4}));
            EXPECT_EQ(transmit(read_binary(3, 4)), with_ok({0xE1, 0x10, c.cc_size, 0x00}))
                << "the capability container";
        } else if (c.name == 0x0002) {
            EXPECT_EQ(transmit(load_key(0, kTransportKey)), kOk);
            // The first 32 sectors have 4 blocks and end at block 127; from 128 on they have 16.
            // (200 - 128) / 16 gives 4, so sector 36 holds blocks 192 to 207, and 205 is open too.
            EXPECT_EQ(transmit(general_authenticate(200, 0x60, 0)), kOk) << "sector 36: 16 blocks";
            EXPECT_EQ(transmit(update_binary(205, kBlock)), kOk);
            EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
            EXPECT_EQ(transmit(read_binary(205, 16)), with_ok(kBlock));
            EXPECT_EQ(transmit({0xFF, 0xB0, 0x01, 0x00, 0x10}), sw(0x6A82)) << "block 256";
        }
        // Every round opens the same reader number, so the channel is closed first and the
        // simulator ended after it, in the order TearDown uses.
        IFDHCloseChannel(kLun);
        sim.reset();
    }
}
