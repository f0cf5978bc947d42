/*
 * Tests the simulator at three levels: a reader model served from a background thread, the command
 * line options, and the finished executable in a child process. In the first and last, RawPort
 * sends a host frame through the RS232 transport to a pseudo-terminal, waits until the completion
 * checker has a whole answer, and decodes it. The option tests need no terminal: they parse into a
 * SimSetup, apply it to a Reader and look at the state it leaves. A SimThread's reader must have
 * its cards before start(), because the thread owns it from then on.
 */
#include "sim_thread.h"

#include "io/rs232.h"
#include "model/codes.h"
#include "model/wire.h"
#include "model/options/options.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace kox::sim;
using kox_test::SimThread;

// Completion checker for one reader wire frame (control, code, length, body).
int reader_frame_checker(kox_frame *f, void *) {
    // The result is the number of bytes still missing, 0 for a complete frame, or -1 for too many.
    // The control byte must be there before its length flag can be tested, so an empty frame asks
    // for one byte.
    if (f->len == 0) return 1;
    // Bit 0x08 of the control byte announces a two-byte length, which makes the header 5 bytes
    // instead of 4; 0x0C has it set.
    uint32_t header = (f->data[0] & 0x08) ? 5 : 4;
    if (f->len < header) return int(header - f->len);
    // The low byte comes first: 00 03 is 0x0300, or 768 bytes of body.
    uint32_t len = f->data[3] | (header == 5 ? uint32_t(f->data[4]) << 8 : 0);
    if (f->len < header + len) return int(header + len - f->len);
    return f->len == header + len ? 0 : -1;
}

// Owns one RS232 transport, opened in the constructor and destroyed with the object. It works
// below the command layer, so tests see the control byte and payload as they were sent.
struct RawPort {
    kox_protocol *p;
    explicit RawPort(const std::string &path) : p(kox_create_rs232(path.c_str(), 115200, 'N')) {
        EXPECT_EQ(kox_open(p), KOX_OK);
    }
    ~RawPort() { kox_destroy(p); }
    // Sends one frame and waits for one answer. A failed send and a failed receive both give
    // nullopt, so callers check the result before they use it.
    std::optional<ReaderFrame> exchange(Mode mode, uint16_t code,
                                        std::vector<uint8_t> params = {}) {
        auto frame = encode_host_frame(mode, code, params);
        kox_frame_write(&p->send_frm, frame.data(), uint32_t(frame.size()));
        if (kox_send_frame(p) != KOX_OK) return std::nullopt;
        return receive();
    }
    std::optional<ReaderFrame> receive(uint32_t timeout = 1000) {
        if (kox_recv_frame(p, timeout, reader_frame_checker, nullptr) != KOX_OK)
            return std::nullopt;
        // The span views the receive buffer of the transport; nothing is copied to build it.
        return decode_reader_frame(std::span(p->recv_frm.data, p->recv_frm.len));
    }
};

TEST(SimServer, AnswersOverARealPseudoTerminal) {
    SimThread sim;
    Card card;
    card.id = "a";
    card.snr = {0x04, 0xAA};
    sim.reader.add_card(card);
    // Present from the model's start time, so the card is already in the field when VHL.Select
    // comes.
    sim.reader.present("a", sim.reader.start_time());
    sim.start();
    RawPort port(sim.path());
    auto info = port.exchange(Mode::Normal, code_named("Sys.GetInfo"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->payload.size(), 41u);
    // A long answer: two-byte length field through the pseudo-terminal.
    ASSERT_TRUE(port.exchange(Mode::Normal, code_named("VHL.Select"), {0, 0, 0, 0}));
    // After the first byte come the offset and the length, high byte first: offset 0, length
    // 0x0300 = 768. That is more than one length byte can express.
    auto big = port.exchange(Mode::Normal, code_named("VHL.Read"), {0, 0, 0, 0x03, 0x00});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->control, 0x0C);
    EXPECT_EQ(big->payload.size(), 768u);
    // Joins the server thread and returns its result. The destructor of SimThread calls stop()
    // again, which then finds no thread to join.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimServer, HostCanCloseAndOpenAgain) {
    SimThread sim;
    sim.start();
    for (int i = 0; i < 3; ++i) {
        // The port is closed at the end of each pass, so the server has to survive a hang-up and
        // answer the next host.
        RawPort port(sim.path());
        auto f = port.exchange(Mode::Normal, code_named("Sys.GetPort"));
        ASSERT_TRUE(f) << i;
        EXPECT_FALSE(f->status);
    }
}

TEST(SimServerOptions, ReaderOptionsConfigureTheModel) {
    OptionTable options;
    install_reader_options(options);
    // Covers both ways to give a value, as the next argument and after an equals sign, and repeats
    // --config and --deny to show that the values add up.
    const char *argv[] = {"kox-sim",
                          "--card",
                          "a=04A1B2,type=0x20,size=64,data=CAFE,message=hello",
                          "--present=a@100+50",
                          "--config",
                          "0x0102/3=AABB",
                          "--config",
                          "7/0=",
                          "--info",
                          "SIM TEXT",
                          "--port",
                          "0x1234",
                          "--boot-status",
                          "99",
                          "--deny",
                          "Sys.CfgSetValue",
                          "--deny",
                          "0x0100",
                          "--fault",
                          "drop,cmd=Sys.GetInfo",
                          "--status-byte-on-success",
                          "--link",
                          "/tmp/x"};
    SimSetup setup;
    std::string error;
    // Starts as true so that the check below proves the parser clears it.
    bool help = true;
    ASSERT_TRUE(parse_command_line(options, int(std::size(argv)), const_cast<char **>(argv), setup,
                                   error, help))
        << error;
    EXPECT_FALSE(help);
    EXPECT_EQ(setup.link, "/tmp/x");
    Time t0 = Clock::now();
    // The model starts at t0, so the presentation times of the options can be checked against t0.
    Reader r(t0);
    setup.configure(r);
    const Card *a = r.state().card("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->snr, (std::vector<uint8_t>{0x04, 0xA1, 0xB2}));
    EXPECT_EQ(a->type, 0x20);
    EXPECT_EQ(a->memory.size(), 64u);
    // The data fills the memory from offset 0: CA, then FE.
    EXPECT_EQ(a->memory[1], 0xFE);
    EXPECT_EQ(a->message, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(*r.state().config.get(0x0102, 3), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_TRUE(r.state().config.get(7, 0)->empty());
    EXPECT_EQ(r.state().info[0], 'S');
    // The text has 8 characters; the rest of the 41 bytes is filled with spaces, up to index 40.
    EXPECT_EQ(r.state().info[40], ' ');
    EXPECT_EQ(r.state().port, 0x1234);
    EXPECT_EQ(r.state().boot_status, 99u);
    // --deny takes a name or a number: Sys.CfgSetValue became 0x0009.
    EXPECT_EQ(r.state().denied, (std::set<uint16_t>{0x0009, 0x0100}));
    EXPECT_TRUE(r.state().status_byte_on_success);
    EXPECT_EQ(r.faults().pick(code_named("Sys.GetPort")), std::nullopt);
    EXPECT_TRUE(r.faults().pick(code_named("Sys.GetInfo")));
    // a@100+50 puts the card in the field from 100 ms for 50 ms. At 120 ms it is there; at 150 ms
    // it has gone, so the end time itself is excluded.
    r.take_output(t0 + Millis(120));
    EXPECT_EQ(r.state().field, (std::vector<std::string>{"a"}));
    r.take_output(t0 + Millis(150));
    EXPECT_TRUE(r.state().field.empty());
}

TEST(SimServerOptions, BadCommandLinesAreRefusedWithAReason) {
    OptionTable options;
    install_reader_options(options);
    // Among these are values that are well formed but do not fit together: three data bytes for a
    // size of 2, sector 16 on a card whose sectors run from 0 to 15, an ATS whose first byte says
    // 5 but which has 2 bytes, and a port above 65535.
    const std::vector<std::vector<const char *>> lines = {
        {"--nope"},
        {"--card"},
        {"--card", "a"},
        {"--card", "a=XYZ"},
        {"--card", "a=01,colour=red"},
        {"--card", "a=01,size=2,data=010203"},
        {"--card", "a=01,type=mifare1k"},
        {"--card", "a=01020304,key-a=1:FFFFFFFFFFFF"},
        {"--card", "a=01020304,type=iso14443a,key-a=1:FFFFFFFFFFFF"},
        {"--card", "a=01020304,type=mifare1k,key-a=16:FFFFFFFFFFFF"},
        {"--card", "a=01020304,type=iso14443-4a,ats=0578"},
        {"--card", "a=0102030405,type=iso14443b"},
        {"--present", "a@soon"},
        {"--config", "1=AA"},
        {"--config", "0x10000/1=AA"},
        {"--deny", "Sys.Nothing"},
        {"--fault", "explode"},
        {"--random-faults", "1,2"},
        {"--random-faults", "1,0.5,drop+boom"},
        {"--port", "70000"},
        {"--verbose=yes"},
    };
    for (const auto &line : lines) {
        // The parser expects the program name first, as in main().
        std::vector<char *> argv{const_cast<char *>("kox-sim")};
        for (const char *a : line) argv.push_back(const_cast<char *>(a));
        SimSetup setup;
        std::string error;
        bool help = false;
        EXPECT_FALSE(parse_command_line(options, int(argv.size()), argv.data(), setup, error, help))
            << line[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimServerOptions, Iso14443CardsTakeTheirTechnologyAndSettings) {
    OptionTable options;
    install_reader_options(options);
    const char *argv[] = {
        "kox-sim",
        "--card",
        "m=DEADBEEF,type=mifare1k,key-a=1:A0A1A2A3A4A5,key-b=2:B0B1B2B3B4B5",
        "--card",
        "t=01020304050607,type=iso14443-4a,ats=0578807002,aid=A000,file=0103:CAFE",
        "--card",
        "b=B1B2B3B4,type=iso14443b,afi=0x12,slot=3,hlr=ABCD"};
    SimSetup setup;
    std::string error;
    bool help = false;
    ASSERT_TRUE(parse_command_line(options, int(std::size(argv)), const_cast<char **>(argv), setup,
                                   error, help))
        << error;
    Reader r;
    setup.configure(r);
    const Card *m = r.state().card("m");
    ASSERT_TRUE(m && m->iso14443);
    EXPECT_TRUE(m->iso14443->mifare_classic());
    // Sector 1 ends with block 1 * 4 + 3 = 7, its trailer, and key A is at the start of it.
    EXPECT_EQ(m->memory[7 * 16], 0xA0);
    // The trailer of sector 2 is block 11; key B fills its last six bytes, so byte 15 is the last
    // key byte.
    EXPECT_EQ(m->memory[11 * 16 + 15], 0xB5);
    // The check byte after the four serial number bytes is their XOR, here 0x22.
    EXPECT_EQ(m->memory[4], 0xDE ^ 0xAD ^ 0xBE ^ 0xEF);
    const Card *t = r.state().card("t");
    ASSERT_TRUE(t && t->iso14443 && t->iso14443->app);
    // Bit 0x40 tells of a seven-byte serial number.
    EXPECT_EQ(t->iso14443->atqa[0], 0x44);
    EXPECT_EQ(t->iso14443->ats, (std::vector<uint8_t>{0x05, 0x78, 0x80, 0x70, 0x02}));
    EXPECT_EQ(t->iso14443->app->aid, (std::vector<uint8_t>{0xA0, 0x00}));
    EXPECT_EQ(t->iso14443->app->files.back().data, (std::vector<uint8_t>{0xCA, 0xFE}));
    const Card *b = r.state().card("b");
    ASSERT_TRUE(b && b->iso14443);
    EXPECT_TRUE(b->iso14443->type_b());
    EXPECT_EQ(b->iso14443->afi, 0x12);
    EXPECT_EQ(b->iso14443->slot, 3);
    EXPECT_EQ(b->iso14443->hlr, (std::vector<uint8_t>{0xAB, 0xCD}));
}

// The executable: prints the path, serves it through the symlink, and ends
// cleanly on SIGTERM and SIGINT, removing the symlink.
TEST(KoxSimExecutable, ServesUntilSignalledAndCleansUp) {
    for (int sig : {SIGTERM, SIGINT}) {
        kox_test::TempDir dir;
        std::string link = dir.file("reader");
        kox_test::ChildProcess sim(KOX_SIM_PATH, {"--link", link, "--config", "1/2=C0DE"});
        std::string path = sim.read_line();
        ASSERT_FALSE(path.empty());
        // readlink() adds no terminator; the zeroed array and the byte held back supply it.
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(path, target);
        {
            RawPort port(link);
            // Asks for key 0x0001, id 2. The answer starts with the length of the value, hence the
            // 2 before C0 DE.
            auto f = port.exchange(Mode::Normal, code_named("Sys.CfgGetValue"), {0, 1, 2});
            ASSERT_TRUE(f);
            EXPECT_EQ(f->payload, (std::vector<uint8_t>{2, 0xC0, 0xDE}));
        }
        int status = sim.stop(sig);
        ASSERT_NE(status, -1);
        // A process killed by the signal would not count as exited, so this proves that the signal
        // was handled.
        EXPECT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat st {};
        // lstat() looks at the link itself. stat() would follow it and also fail for a dangling
        // link that was left behind.
        EXPECT_NE(lstat(link.c_str(), &st), 0) << "symlink left behind";
    }
}

TEST(KoxSimExecutable, RefusesToReplaceAFileWithItsSymlink) {
    kox_test::TempDir dir;
    std::string file = dir.file("precious");
    FILE *f = fopen(file.c_str(), "w");
    fputs("keep", f);
    fclose(f);
    std::string cmd = std::string(KOX_SIM_PATH) + " --link " + file + " >/dev/null 2>&1";
    // system() returns a wait status, so the exit code has to be unpacked.
    int status = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(kox_test::read_file(file), "keep");
}

} // namespace
