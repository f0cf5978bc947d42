// Every ISO 14443 and MIFARE wrapper end to end against simulated cards,
// each scenario twice: on the in-process reader model (virtual clock) and
// on the pseudo-terminal of a kox-sim process over a serial session. Both
// readers get their cards from the same kox-sim options. A card taken away
// mid-sequence uses the in-process model, where it leaves at an exact step.
#include "driver_fixture.h"
#include "exec_seam.h"

#include "model/iso14443_card.h"
#include "model/options/options.h"

#include <gtest/gtest-spi.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::KoxSimSerial;
using kox_drv_test::SimSession;

// MIFARE keys are six bytes. The tests use this one both as the key that opens sector 0 and as the
// wrong key for sector 1, which is given kSectorKey through the card option key-a=1:A0A1A2A3A4A5.
const uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kSectorKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// kox-sim options for `cards` (each "ID=SNR,type=..."), all in the field from
// the start, for `stay_ms` when that is not 0.
std::vector<std::string> with_cards(const std::vector<std::string> &cards, uint32_t stay_ms) {
    std::vector<std::string> args;
    for (const auto &c : cards) {
        args.push_back("--card");
        args.push_back(c);
        args.push_back("--present");
        // With stay_ms 1500 the card "m=DEADBEEF,type=mifare1k" gives "--present m@0+1500", and
        // with 0 it gives "--present m@0". The part before '=' is the card's ID, so it has to
        // match the ID in the --card value.
        args.push_back(c.substr(0, c.find('=')) + "@0" +
                       (stay_ms ? "+" + std::to_string(stay_ms) : std::string()));
    }
    return args;
}

enum class Reader { InProcess, KoxSim };

// The scenarios are lambdas that reach the reader through the members h and dev, so the same body
// serves both readers. run() sets h before calling the scenario and puts it back to -1 afterwards.
class SimCards : public ::testing::TestWithParam<Reader> {
  protected:
    // Runs `scenario` on a fresh reader holding `cards`. Over the pseudo-
    // terminal a run in which a command timed out (a loaded machine kept
    // kox-sim from answering within a command's 50 ms) is run again, its
    // failures dropped; the failures of the last run count.
    void run(const std::vector<std::string> &cards, const std::function<void()> &scenario) {
        // The virtual clock does not depend on how fast the machine is, so this branch runs the
        // scenario once and lets its failures go straight to googletest.
        if (GetParam() == Reader::InProcess) {
            open_in_process(cards);
            // An ASSERT in open_in_process() returns from that helper and not from run(). The
            // handle still being -1 is what keeps the scenario from running on a reader that was
            // not set up.
            if (h >= 0) scenario();
            in_process.reset();
            h = -1;
            return;
        }
        constexpr int kRuns = 10;
        // At most ten runs. The tenth is reported as it stands even when it was busy too, so a
        // lasting timeout ends as a test failure and not as an endless loop.
        for (int run = 1;; ++run) {
            ::testing::TestPartResultArray failures;
            // The counter keeps growing over the whole process, so a run is judged by the
            // difference to this snapshot and not by the value itself.
            int timeouts = kox_drv_test::g_exec_seen.timeouts;
            {
                ::testing::ScopedFakeTestPartResultReporter catcher(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                // Opening and closing happen inside the catcher's block, so a failure to start
                // kox-sim or to close the session is held back like one of the scenario. The block
                // has to end before the failures are reported below, or the new reports would be
                // intercepted as well.
                open_kox_sim(cards);
                if (h >= 0) scenario();
                close_kox_sim();
            }
            bool busy = kox_drv_test::g_exec_seen.timeouts != timeouts || run_again;
            // Cleared before the loop goes on. Otherwise one spoiled run would mark the later ones
            // as busy too and use up the ten runs.
            run_again = false;
            // A busy run is repeated even if it had no failures, and the array declared inside the
            // loop is dropped with it.
            if (busy && run < kRuns) continue;
            for (int i = 0; i < failures.size(); ++i) {
                const auto &f = failures.GetTestPartResult(i);
                // Reports the held-back failure under its original file and line, not under this
                // one. A failure without a file name has a null pointer here, hence the "?". A
                // fatal failure comes back as a non-fatal one, which still fails the test.
                ADD_FAILURE_AT(f.file_name() ? f.file_name() : "?", f.line_number()) << f.message();
            }
            return;
        }
    }

    void open_in_process(const std::vector<std::string> &cards) {
        in_process = std::make_unique<SimSession>();
        kox::sim::OptionTable options;
        kox::sim::install_reader_options(options);
        std::vector<std::string> args = with_cards(cards, present_for_ms);
        // The parser gets an argument vector shaped like that of main(), so the first entry is the
        // program name. The others point into the strings of args, which therefore must not change
        // or go away before the parse is done.
        std::vector<char *> argv{const_cast<char *>("kox-sim")};
        for (auto &a : args) argv.push_back(a.data());
        kox::sim::SimSetup setup;
        std::string error;
        bool help = false;
        ASSERT_TRUE(kox::sim::parse_command_line(options, int(argv.size()), argv.data(), setup,
                                                 error, help))
            << error;
        setup.configure(in_process->reader);
        // Set as the last step, so that h stays -1 when the options were refused.
        h = in_process->handle();
    }
    void open_kox_sim(const std::vector<std::string> &cards) {
        sim = std::make_unique<KoxSimSerial>(with_cards(cards, present_for_ms));
        // Both checks return from this helper alone. run() then looks at h to decide whether there
        // is a session to run the scenario on.
        ASSERT_TRUE(sim->started());
        ASSERT_EQ(kox_open_serial_session(&h, sim->port_index(), 11, 0), KOX_DRV_OK);
    }
    void close_kox_sim() {
        // The session is closed while the kox-sim object still exists, and sim.reset() comes last.
        // When opening failed there is no handle to close, but the object still has to go before
        // the next run makes a new one.
        if (h >= 0) {
            EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
        }
        h = -1;
        sim.reset();
    }
    // A type A select of any ready card.
    kox_drv_status select_any(iso14443_3a_Select_response &resp) {
        iso14443_3a_Select_request req;
        // The init function returns the pointer it was given, so the defaults can be passed on in
        // one expression. They name no known UID bits, which is why the select takes whichever
        // card is ready.
        return iso14443_3a_select(h, iso14443_3a_init_Select_request(&req), &resp, &dev);
    }
    Bytes apdu(const Bytes &command) {
        uint8_t resp[64];
        // Starts at 0 so that an exchange that stores no length gives an empty result. The check
        // below is non-fatal, so the return is reached after a failure too. On success the result
        // ends with the two status bytes of the card's answer.
        uint32_t len = 0;
        EXPECT_EQ(iso14443_4_exchange_apdu(h, command.data(), int(command.size()), resp, &len,
                                           sizeof resp, &dev),
                  KOX_DRV_OK);
        return Bytes(resp, resp + len);
    }

    // Lets time pass for the reader: the virtual clock, or a real pause.
    void pause_ms(uint32_t ms) {
        // Which reader is in use is told by in_process, which is set for the in-process runs and
        // stays null for kox-sim.
        if (in_process)
            in_process->advance(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    // Set by a scenario whose timing a busy machine spoiled: run it again.
    bool run_again = false;
    // Read while the reader is being opened, so a test has to set it before run(). googletest
    // builds a new fixture for each test, so the value does not carry over.
    uint32_t present_for_ms = 0; // 0: the cards stay
    std::unique_ptr<SimSession> in_process;
    std::unique_ptr<KoxSimSerial> sim;
    int h = -1;
    // Device status of the last call that was handed &dev. Later calls reuse it, so a test
    // compares it right after the call it belongs to.
    uint32_t dev = 0;
};

INSTANTIATE_TEST_SUITE_P(Readers, SimCards, ::testing::Values(Reader::InProcess, Reader::KoxSim),
                         [](const auto &info) {
                             // Becomes the last part of the test name, as in
                             // Readers/SimCards.NoCardAnswersNoTagInEveryGroup/KoxSim, so one
                             // reader can be picked with a filter.
                             return info.param == Reader::InProcess ? "InProcess" : "KoxSim";
                         });

// SELECT by application name: the fifth byte is the length of the name, and five name bytes
// follow. Change the name and this length together.
const Bytes kSelectApp{0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
// READ BINARY. The high bit of 0x81 makes the low bits a short file identifier, here file 1, and
// the next byte the offset 0. The last byte asks for 0x0D = 13 bytes, the length of the text in
// kDemoText without its status word 90 00.
const Bytes kReadFile{0x00, 0xB0, 0x81, 0x00, 0x0D};
const Bytes kDemoText{'K', 'O', 'X', ' ', 'd', 'e', 'm', 'o', ' ', 'f', 'i', 'l', 'e', 0x90, 0x00};

// The order matters: request, anticollision and select bring the card to the point where a login
// is possible, and a login then opens one sector. Sectors of this card have four blocks, so block
// 4 belongs to sector 1, block 8 to sector 2 and block 0 to sector 0.
TEST_P(SimCards, MifareClassicSectorsOpenOnlyWithTheirKey) {
    run({"m=DEADBEEF,type=mifare1k,key-a=1:A0A1A2A3A4A5"}, [&] {
        uint16_t atqa = 0;
        ASSERT_EQ(mifcmd_request(h, 0x26, &atqa, &dev), KOX_DRV_OK);
        EXPECT_EQ(atqa, 0x0004);
        uint32_t snr = 0;
        ASSERT_EQ(mifcmd_anticoll(h, 0, &snr, &dev), KOX_DRV_OK);
        EXPECT_EQ(snr, 0xDEADBEEFu);
        uint8_t sak = 0;
        ASSERT_EQ(mifcmd_select(h, snr, &sak, &dev), KOX_DRV_OK);
        EXPECT_EQ(sak, 0x08);
        uint8_t block[16];
        // A marker value: if it is still there after a refused read, the wrapper did not write to
        // the caller's buffer.
        std::memset(block, 0xEE, sizeof block);
        EXPECT_EQ(mifcmd_read(h, 4, block, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x100Au) << "Mif.ErrNotauth";
        EXPECT_EQ(block[0], 0xEE);
        EXPECT_EQ(mifcmd_auth_user(h, 0x60, 4, kTransportKey, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1004u) << "Mif.ErrAuth";
        // The right key is accepted directly after the wrong one, with no new request or select in
        // between.
        ASSERT_EQ(mifcmd_auth_user(h, 0x60, 4, kSectorKey, &dev), KOX_DRV_OK);
        EXPECT_EQ(dev, 0u);
        uint8_t data[16];
        for (int i = 0; i < 16; ++i) data[i] = uint8_t(0x30 + i);
        // Block 5 was not named in the login, but 5 / 4 = 1 puts it in the same sector as block 4,
        // so the login covers it.
        ASSERT_EQ(mifcmd_write(h, 5, data, &dev), KOX_DRV_OK);
        ASSERT_EQ(mifcmd_read(h, 5, block, &dev), KOX_DRV_OK);
        EXPECT_EQ(Bytes(block, block + 16), Bytes(data, data + 16));
        // 8 / 4 = 2 is another sector. The login to sector 1 does not reach it, and the status is
        // the same as with no login at all.
        EXPECT_EQ(mifcmd_read(h, 8, block, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x100Au);
        // 0x61 logs in with key B, where 0x60 above used key A. The options changed neither key of
        // sector 0, so the transport key fits. The login has to succeed here, so that the refusal
        // below is due to the block and not to a missing login.
        ASSERT_EQ(mifcmd_auth_user(h, 0x61, 0, kTransportKey, &dev), KOX_DRV_OK);
        EXPECT_EQ(mifcmd_write(h, 0, data, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x100Fu) << "Mif.ErrWrite: the manufacturer block";
    });
}

// The status has the same low byte 01 in the four groups, but the high byte names the group: 10
// for MIFARE, 13 for type A, 14 for type B and 16 for layer 4. Code that looks for a missing card
// has to compare the code of the group it called.
TEST_P(SimCards, NoCardAnswersNoTagInEveryGroup) {
    run({}, [&] {
        uint16_t atqa = 0;
        EXPECT_EQ(mifcmd_request(h, 0x52, &atqa, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1001u);
        iso14443_3a_Request_response resp;
        EXPECT_EQ(iso14443_3a_request(h, 1, &resp, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1301u);
        iso14443_3b_Request_request reqb;
        iso14443_3b_ATQB list[2];
        EXPECT_EQ(
            iso14443_3b_request(h, iso14443_3b_init_Request_request(&reqb), list, nullptr, 2, &dev),
            KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1401u);
        EXPECT_EQ(iso14443_4_deselect(h, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1601u);
    });
}

TEST_P(SimCards, SeveralTypeACardsOfEveryUidSizeAreFoundOneByOne) {
    run({"four=11223344,type=iso14443a", "seven=21222324252627,type=mifare1k",
         "ten=3132333435363738393A,type=iso14443-4a"},
        [&] {
            std::vector<Bytes> found;
            // Three rounds find the three cards, and the fourth request should get no answer and
            // leave the loop. If a halted card answered again, found would hold a fourth entry and
            // the comparison below would fail.
            for (int i = 0; i < 4; ++i) {
                iso14443_3a_Request_response req;
                kox_drv_status st = iso14443_3a_request(h, 0, &req, &dev);
                if (st != KOX_DRV_OK) {
                    EXPECT_EQ(dev, 0x1301u);
                    break;
                }
                iso14443_3a_Select_response resp;
                ASSERT_EQ(select_any(resp), KOX_DRV_OK);
                EXPECT_EQ(resp.uid_incomplete, 0);
                found.emplace_back(resp.uid, resp.uid + resp.uid_len);
                // The halt takes the card out of the next round. Request mode 0 does not reach
                // halted cards, so the next request leaves just the remaining ones to choose from.
                ASSERT_EQ(iso14443_3a_halt(h, &dev), KOX_DRV_OK);
            }
            // Compared as a vector, so the order in which the cards are found counts as well as
            // their UIDs.
            EXPECT_EQ(found, (std::vector<Bytes>{
                                 {0x11, 0x22, 0x33, 0x44},
                                 {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27},
                                 {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A}}));
            // A wake-up reaches the halted cards; known bits pick one, level by level.
            iso14443_3a_Request_response req;
            ASSERT_EQ(iso14443_3a_request(h, 1, &req, &dev), KOX_DRV_OK);
            iso14443_3a_Select_request sel;
            iso14443_3a_init_Select_request(&sel);
            // Longer UIDs send the cascade tag 0x88 as their first byte on level 1. Eight known
            // bits of 0x88 leave out the four-byte card, which starts with 0x11. The seven- and
            // the ten-byte card both fit, and the select settles on the one that goes on with 21
            // 22 23.
            sel.level = 1, sel.bit_count = 8, sel.uid[0] = 0x88;
            iso14443_3a_Select_response resp;
            ASSERT_EQ(iso14443_3a_select(h, &sel, &resp, &dev), KOX_DRV_OK);
            // The flag tells the caller to go on with the next level: the four bytes so far are
            // the cascade tag and three bytes of the UID.
            EXPECT_EQ(resp.uid_incomplete, 1);
            EXPECT_EQ(Bytes(resp.uid, resp.uid + 4), (Bytes{0x88, 0x21, 0x22, 0x23}));
            // No bits are given for level 2, so the 0x88 still in sel.uid[0] plays no part. The
            // card chosen on level 1 supplies its last four bytes, which completes its seven-byte
            // UID.
            sel.level = 2, sel.bit_count = 0;
            ASSERT_EQ(iso14443_3a_select(h, &sel, &resp, &dev), KOX_DRV_OK);
            EXPECT_EQ(resp.uid_incomplete, 0);
            EXPECT_EQ(Bytes(resp.uid, resp.uid + 4), (Bytes{0x24, 0x25, 0x26, 0x27}));
        });
}

TEST_P(SimCards, Layer4CardIsActivatedAndRunsApdus) {
    // The ATS bytes are what the checks below read back: 05 is the length, the 8 in 78 the frame
    // size code, the 7 in 70 the waiting time code, and 02 says that a CID is supported. The 80
    // offers no higher bit rate.
    run({"t=04112233445566,type=iso14443-4a,ats=0578807002"}, [&] {
        iso14443_3a_Request_response req;
        ASSERT_EQ(iso14443_3a_request(h, 0, &req, &dev), KOX_DRV_OK);
        // A size code and not a byte count: 1 stands for the seven-byte UID, as uid_len confirms
        // after the select.
        EXPECT_EQ(req.uid_size, 1);
        iso14443_3a_Select_response resp;
        ASSERT_EQ(select_any(resp), KOX_DRV_OK);
        EXPECT_EQ(resp.iso14443_4, 1);
        EXPECT_EQ(resp.uid_len, 7);
        uint8_t before[2];
        // A select alone does not open layer 4. The exchange is refused with the layer 4 "no tag"
        // code until the card has answered the RATS below.
        EXPECT_EQ(iso14443_4_exchange_apdu(h, kReadFile.data(), 5, before, nullptr, 2, &dev),
                  KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1601u) << "no RATS yet";
        iso14443_3a_RATSParam rats;
        iso14443_3a_ATS ats;
        ASSERT_EQ(iso14443_3a_request_ats(h, iso14443_3a_init_RATSParam(&rats), &ats, &dev),
                  KOX_DRV_OK);
        EXPECT_EQ(ats.tl, 5);
        EXPECT_EQ(ats.fsci, 8);
        EXPECT_EQ(ats.fwi, 7);
        EXPECT_EQ(ats.cid_supported, 1);
        iso14443_3a_PPS_request pps;
        ASSERT_EQ(iso14443_3a_perform_pps(h, iso14443_3a_init_PPS_request(&pps), &dev), KOX_DRV_OK);
        // The defaults passed just before this. Changing one direction to a higher rate is enough
        // for the refusal, and the card stays usable for the APDUs that follow.
        pps.dsi = 1;
        EXPECT_EQ(iso14443_3a_perform_pps(h, &pps, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1322u) << "TA(1) allows no higher rate";
        iso14443_4_SetupAPDU_request setup;
        ASSERT_EQ(iso14443_4_setup_apdu(h, iso14443_4_init_SetupAPDU_request(&setup), &dev),
                  KOX_DRV_OK);
        // An unknown application gives 6A 82, which is still a successful exchange for the driver:
        // the status word is part of the answer, and apdu() returns it with the data.
        EXPECT_EQ(apdu({0x00, 0xA4, 0x04, 0x00, 0x02, 0xF0, 0x00}), (Bytes{0x6A, 0x82}));
        EXPECT_EQ(apdu(kSelectApp), (Bytes{0x90, 0x00}));
        EXPECT_EQ(apdu(kReadFile), kDemoText);
        // The same write is sent twice. It is refused with 69 82 before the PIN 1234 has been
        // verified and accepted with 90 00 after it.
        EXPECT_EQ(apdu({0x00, 0xD6, 0x00, 0x00, 0x01, 'k'}), (Bytes{0x69, 0x82}));
        EXPECT_EQ(apdu({0x00, 0x20, 0x00, 0x80, 0x04, '1', '2', '3', '4'}), (Bytes{0x90, 0x00}));
        EXPECT_EQ(apdu({0x00, 0xD6, 0x00, 0x00, 0x01, 'k'}), (Bytes{0x90, 0x00}));
        // Eight random bytes and the two status bytes make 10. Their values cannot be foretold, so
        // the size is compared. Without the length byte the same command gives 67 00.
        EXPECT_EQ(apdu({0x00, 0x84, 0x00, 0x00, 0x08}).size(), 10u);
        EXPECT_EQ(apdu({0x00, 0x84, 0x00, 0x00}), (Bytes{0x67, 0x00}));
        // An answer longer than the buffer: cut, and the length left as it was.
        uint8_t small[4];
        uint32_t len = 99;
        EXPECT_EQ(iso14443_4_exchange_apdu(h, kReadFile.data(), 5, small, &len, 4, &dev),
                  KOX_DRV_OK);
        EXPECT_EQ(len, 99u);
        // The first byte was changed from 'K' to 'k' by the write above. Finding it here shows
        // that the write took effect and that the part that fits the buffer is copied.
        EXPECT_EQ(small[0], 'k');
        ASSERT_EQ(iso14443_4_deselect(h, &dev), KOX_DRV_OK);
        // After the deselect the card is back to the state before the RATS for layer 4, with the
        // same status as then.
        EXPECT_EQ(iso14443_4_exchange_apdu(h, kReadFile.data(), 5, small, &len, 4, &dev),
                  KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1601u);
    });
}

TEST_P(SimCards, TransparentFramesCarryRawIsoCommands) {
    run({"u=04A1A2A3A4A5A6,type=iso14443a"}, [&] {
        const uint8_t reqa[1] = {0x26};
        iso14443_3a_Transparent_request raw;
        iso14443_3a_init_Transparent_request(&raw);
        // In bit mode the length counts bits: the request command 0x26 is a short frame of 7 bits
        // taken from one byte.
        raw.bit_mode = 1, raw.length = 7, raw.data = reqa;
        uint8_t data[32];
        iso14443_Transparent_response resp{0, 0, sizeof data, data};
        ASSERT_EQ(iso14443_3a_transparent_cmd(h, &raw, &resp, &dev), KOX_DRV_OK);
        EXPECT_EQ(resp.length, 2);
        // In bit mode the answer's size is given twice, as 2 bytes and as 16 bits. In byte mode
        // further down bit_count is 0.
        EXPECT_EQ(resp.bit_count, 16);
        EXPECT_EQ(data[0], 0x44);
        iso14443_3a_Select_response sel;
        // No request wrapper is called first. The raw frame has already made the card ready, so
        // the select works on it.
        ASSERT_EQ(select_any(sel), KOX_DRV_OK);
        const uint8_t read[2] = {0x30, 0x00};
        // Back in byte mode the length counts bytes. The answer to this read is 16 bytes.
        raw.bit_mode = 0, raw.length = 2, raw.data = read;
        ASSERT_EQ(iso14443_3a_transparent_cmd(h, &raw, &resp, &dev), KOX_DRV_OK);
        EXPECT_EQ(resp.length, 16);
        EXPECT_EQ(resp.bit_count, 0);
        const uint8_t nobody[1] = {0x77};
        // The card does not know this command and stays silent, which the reader reports with the
        // same code as a missing card.
        raw.length = 1, raw.data = nobody, raw.timeout = 20;
        EXPECT_EQ(iso14443_3a_transparent_cmd(h, &raw, &resp, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1301u);
        uint16_t setting = 0x1234, back = 0;
        ASSERT_EQ(iso14443_3a_set_transparent_setting(h, &setting, &dev), KOX_DRV_OK);
        ASSERT_EQ(iso14443_3a_get_transparent_setting(h, &back, &dev), KOX_DRV_OK);
        EXPECT_EQ(back, 0x1234);
        // A value other than the one before, so that a type B read that left back alone would be
        // noticed.
        setting = 0xBEEF;
        ASSERT_EQ(iso14443_3b_set_transparent_setting(h, &setting, &dev), KOX_DRV_OK);
        ASSERT_EQ(iso14443_3b_get_transparent_setting(h, &back, &dev), KOX_DRV_OK);
        EXPECT_EQ(back, 0xBEEF);
    });
}

TEST_P(SimCards, TypeBCardsInSlotsAttribHaltAndApdus) {
    // The slot option fixes the slot each card answers in, which makes both the collision and the
    // order of the list repeatable.
    run({"b1=B0000001,type=iso14443b,slot=0,hlr=C1C2", "b2=B0000002,type=iso14443b,slot=1"}, [&] {
        iso14443_3b_Request_request req;
        iso14443_3b_init_Request_request(&req);
        iso14443_3b_ATQB list[4];
        uint32_t count = 0;
        EXPECT_EQ(iso14443_3b_request(h, &req, list, &count, 4, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1402u) << "one slot for two cards: a collision";
        // The field is a code and not the number of slots: the default asked for one slot, and 1
        // asks for two. Now the cards answer apart, b1 in slot 0 and b2 in slot 1, and the list
        // follows the slots.
        req.slots = 1; // two slots
        ASSERT_EQ(iso14443_3b_request(h, &req, list, &count, 4, &dev), KOX_DRV_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(Bytes(list[0].pupi, list[0].pupi + 4), (Bytes{0xB0, 0, 0, 1}));
        EXPECT_EQ(Bytes(list[1].pupi, list[1].pupi + 4), (Bytes{0xB0, 0, 0, 2}));
        EXPECT_EQ(list[0].protocol_type, 1);
        EXPECT_EQ(list[0].max_frame_size, 8);
        EXPECT_EQ(list[0].cid_supported, 1);
        // Room for one entry with two cards in the field is an error, not a shortened list.
        EXPECT_EQ(iso14443_3b_request(h, &req, list, &count, 1, &dev), KOX_DRV_OUT_OF_MEMORY);

        iso14443_3b_Attrib_request attrib;
        iso14443_3b_init_Attrib_request(&attrib);
        std::memcpy(attrib.pupi, list[0].pupi, 4);
        attrib.cid = 2, attrib.want_a = 1, attrib.want_hlr = 1;
        uint8_t hlr[ISO14443_3B_MAX_HLR] = {};
        iso14443_3b_Attrib_response resp{0, 0, 0, hlr};
        ASSERT_EQ(iso14443_3b_attrib(h, &attrib, &resp, &dev), KOX_DRV_OK);
        // The CID given in the request comes back in the answer.
        EXPECT_EQ(resp.resp_a, 2);
        EXPECT_EQ(resp.hlr_len, 2);
        EXPECT_EQ(Bytes(hlr, hlr + 2), (Bytes{0x02, 0xC1}));
        // The attrib is enough to open layer 4 for type B. There is no RATS or PPS as for type A.
        EXPECT_EQ(apdu(kSelectApp), (Bytes{0x90, 0x00}));
        EXPECT_EQ(apdu(kReadFile), kDemoText);

        // The halt command 0x50 followed by the PUPI of b2, sent as a raw frame. The wrapper's
        // halt below finds the card silent because of it.
        const uint8_t raw_halt[5] = {0x50, 0xB0, 0, 0, 2};
        iso14443_3b_Transparent_request raw;
        iso14443_3b_init_Transparent_request(&raw);
        raw.length = 5, raw.data = raw_halt;
        uint8_t answer[8];
        // A marker in bit_count. The type B call is expected to leave that field alone, unlike the
        // type A call, which sets it to 0 in byte mode.
        iso14443_Transparent_response tr{0, 0xAAAA, sizeof answer, answer};
        ASSERT_EQ(iso14443_3b_transparent_cmd(h, &raw, &tr, &dev), KOX_DRV_OK);
        EXPECT_EQ(tr.length, 1);
        EXPECT_EQ(tr.bit_count, 0xAAAA);
        EXPECT_EQ(iso14443_3b_halt(h, list[1].pupi, &dev), KOX_DRV_READER_STATUS)
            << "halted already";
        EXPECT_EQ(dev, 0x1401u);
        // The wrapper does not refuse a null PUPI itself: the result is a status from the reader
        // and not an invalid parameter.
        EXPECT_EQ(iso14443_3b_halt(h, nullptr, &dev), KOX_DRV_READER_STATUS);
        ASSERT_EQ(iso14443_3b_request(h, &req, list, &count, 4, &dev), KOX_DRV_OK);
        EXPECT_EQ(count, 1u) << "the halted card stays silent";
        // A wake-up also reaches halted cards, so b2 is back in the list and the count is 2 again.
        req.wakeup = 1;
        ASSERT_EQ(iso14443_3b_request(h, &req, list, &count, 4, &dev), KOX_DRV_OK);
        EXPECT_EQ(count, 2u);
    });
}

TEST_P(SimCards, CardTakenAwayMidSequenceAnswersNoTag) {
    // The card stays for 1.5 s: the first steps take a few milliseconds.
    std::vector<std::string> cards{"m=DEADBEEF,type=mifare1k"};
    auto scenario = [&] {
        uint8_t block[16];
        // The ATQA and the SAK are not needed here, and both wrappers take a null pointer for
        // them. The steps below run only while st is good, so st and dev keep the first failure.
        kox_drv_status st = mifcmd_request(h, 0x26, nullptr, &dev);
        if (st == KOX_DRV_OK) st = mifcmd_select(h, 0xDEADBEEF, nullptr, &dev);
        if (st == KOX_DRV_OK) st = mifcmd_auth_user(h, 0x60, 1, kTransportKey, &dev);
        if (st == KOX_DRV_OK) st = mifcmd_read(h, 1, block, &dev);
        if (st == KOX_DRV_READER_STATUS && dev == 0x1001) {
            run_again = true; // gone already: the machine was too slow
            return;
        }
        ASSERT_EQ(st, KOX_DRV_OK);
        // A limit for a card that does not leave: 300 pauses of 100 ms are 30 s, far beyond the
        // 1.5 s stay. Normally the loop ends after about 15 pauses.
        for (int i = 0; i < 300 && st == KOX_DRV_OK; ++i) {
            pause_ms(100);
            // The reads that succeed overwrite the marker, so it is renewed for each pass. After
            // the loop it shows that the last, failing read wrote nothing.
            std::memset(block, 0xEE, sizeof block);
            st = mifcmd_read(h, 1, block, &dev);
        }
        EXPECT_EQ(st, KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x1001u) << "Mif.ErrNoTag";
        EXPECT_EQ(block[0], 0xEE);
        uint32_t again = 0;
        // The stored status can be fetched once more after the failure, and it is the same as the
        // one the read gave through dev.
        EXPECT_EQ(kox_get_response_status(h, &again), KOX_DRV_READER_STATUS);
        EXPECT_EQ(again, 0x1001u);
    };
    present_for_ms = 1500;
    run(cards, scenario);
}

// The in-process model, so that the card can leave at an exact step.
TEST(SimCardRemoved, MidSequenceTheNextCommandFindsNoTag) {
    SimSession sim;
    kox::sim::Card card;
    card.id = "m";
    card.snr = {0xDE, 0xAD, 0xBE, 0xEF};
    kox::sim::Iso14443Card iso;
    // Fills the card's memory and the type A description from the technology and the serial
    // number. The description is a separate result, so it has to be put into the card before the
    // card is added to the reader.
    ASSERT_TRUE(kox::sim::make_iso14443_card(kox::sim::CardTech::MifareClassic1k, card.snr,
                                             card.memory, iso));
    card.iso14443 = iso;
    sim.reader.add_card(card);
    // The card is known to the reader by its ID from here on. Adding it does not yet put it in the
    // field; present() and remove() do that at the time given.
    sim.reader.present("m", sim.now());
    uint32_t dev = 0;
    uint16_t atqa = 0;
    ASSERT_EQ(mifcmd_request(sim.handle(), 0x26, &atqa, &dev), KOX_DRV_OK);
    ASSERT_EQ(mifcmd_select(sim.handle(), 0xDEADBEEF, nullptr, &dev), KOX_DRV_OK);
    ASSERT_EQ(mifcmd_auth_user(sim.handle(), 0x60, 1, kTransportKey, &dev), KOX_DRV_OK);
    uint8_t block[16];
    ASSERT_EQ(mifcmd_read(sim.handle(), 1, block, &dev), KOX_DRV_OK);
    // No time is advanced between the good read and this step, so the removal is the sole reason
    // why the next read fails.
    sim.reader.remove("m", sim.now());
    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(mifcmd_read(sim.handle(), 1, block, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x1001u);
    EXPECT_EQ(block[0], 0xEE);
    uint32_t again = 0;
    EXPECT_EQ(kox_get_response_status(sim.handle(), &again), KOX_DRV_READER_STATUS);
    EXPECT_EQ(again, 0x1001u);
    // Back in the field it has forgotten the selection and the key.
    sim.reader.present("m", sim.now());
    // The serial number is right and the card is in the field, but no request was sent since it
    // came back. It is not ready for a select, so the reader finds no tag.
    EXPECT_EQ(mifcmd_select(sim.handle(), 0xDEADBEEF, nullptr, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x1001u);
}

} // namespace
