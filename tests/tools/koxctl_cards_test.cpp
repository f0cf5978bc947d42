// koxctl's card subcommands run as programs against kox-sim over a real
// pseudo-terminal: scan, apdu scripts, MIFARE dump and restore, NDEF on
// every tag type, watch's card names, and the plain messages users meet.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kox_test::ChildProcess;
using kox_test::TempDir;

// The exit code stays -1 when the program could not be started or died of a signal, a value no
// normal exit gives (those are 0 to 255).
struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

// A file that does not exist reads as an empty string, so a run that never started shows up as
// empty output and not as an exception.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs koxctl with `args` to its end; stdout and stderr through files.
Outcome koxctl(const std::vector<std::string> &args, const TempDir &dir) {
    // The names are fixed and the files are truncated on opening, so a run replaces the output of
    // the run before it; two runs at once must not share a directory.
    std::string out = dir.file("out"), err = dir.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files, unlike pipes, cannot fill up, so the parent may sit in waitpid without reading while
    // the child writes.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{KOXCTL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(all.size() + 1);
    // argv points into the strings of `all`, which therefore must not change or go away before
    // posix_spawn has returned.
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    Outcome run;
    // Handing over this process's own environ lets a test pass a setting to koxctl with setenv
    // just before the call.
    if (posix_spawn(&pid, KOXCTL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Counts newline characters, so a last line without its line end is not counted; JSON output is
// measured with it at one object per line.
size_t lines(const std::string &text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// kox-sim with `cards` (each a --card or --label value, all present from the start).
class KoxctlCards : public ::testing::Test {
  protected:
    // Turns each pair into the option itself and a --present for the same card:
    // "mc=11223344,type=mifare1k" adds "--present mc@0", the name being what stands before the
    // first '='. `extra` is appended as it is.
    void start(const std::vector<std::pair<std::string, std::string>> &cards,
               std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--ok-without-status"};
        for (const auto &[option, value] : cards) {
            args.push_back(option);
            args.push_back(value);
            args.push_back("--present");
            args.push_back(value.substr(0, value.find('=')) + "@0");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<ChildProcess>(KOX_SIM_PATH, args);
        // The simulator's first output line names its port, so waiting for it also makes sure the
        // port exists before a test uses it.
        port_ = sim_->read_line();
        // A failed ASSERT leaves just this helper, not the test that called it; the test then goes
        // on with an empty port.
        ASSERT_FALSE(port_.empty()) << "kox-sim printed no port";
    }
    // The port goes to the end of the line, behind the operands, so this works for subcommands
    // that take options there. A call that must not name a port uses koxctl() directly.
    Outcome run(std::vector<std::string> args) {
        args.push_back("--port");
        args.push_back(port_);
        return koxctl(args, dir_);
    }
    // The stream is a temporary that is closed at the end of its statement, so the text is on disk
    // before the path is handed out.
    std::string write(const std::string &name, const std::string &text) {
        std::ofstream(dir_.file(name), std::ios::binary) << text;
        return dir_.file(name);
    }
    // Members are destroyed in reverse order: the simulator goes first, then the directory that
    // may hold its files.
    TempDir dir_;
    std::string port_;
    std::unique_ptr<ChildProcess> sim_;
};

// A Type 2 tag's UID pages as a real tag has them (BCC0 = 88 ^ UID0..2).
const std::string kUltralight = "ul=04A1B2C3D4E5F6,type=iso14443a,size=160,data=04A1B29FC3D4E5F6";
// Type 4: the NDEF application with its capability container (MLe 59, MLc
// 52, an NDEF file E104 of 128 bytes) and an empty NDEF file.
const std::string kType4 =
    "t4=08A0A1A2,type=iso14443-4a,aid=D2760000850101,"
    "file=0xE103:000F20003B00340406E10400800000,file=0xE104:0000" +
    std::string(252, '0');

TEST_F(KoxctlCards, ScanShowsEveryCardAndLabelDecoded) {
    start({{"--card", "mc=11223344,type=mifare1k"},
           {"--card", kUltralight},
           {"--card", "t4=08A0A1A2,type=iso14443-4a,ats=0978338002804B4F58"},
           {"--card", "b=A0B0C0D0,type=iso14443b"},
           {"--label", "l1=E004010203040506,dsfid=5,afi=7,ic=2"},
           {"--label", "l2=E0040A0B0C0D0E0F"}});
    Outcome r = run({"scan"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char *part : {"1: ISO/IEC 14443 A, ultralight", "ISO/IEC 14443 A, iso14443-4",
                             "ISO/IEC 14443 A, mifare-classic-1k", "ISO/IEC 14443 B, iso14443-4",
                             "UID:   11 22 33 44", "ATQA:  00 04", "SAK:   08",
                             "ATS:   09 78 33 80 02 80 4B 4F 58", "PUPI:  A0 B0 C0 D0",
                             "UID:   E0 04 0A 0B 0C 0D 0E 0F", "DSFID: 05", "AFI:   07"})
        EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
    r = run({"scan", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Four cards and two labels make six objects, one to a line.
    EXPECT_EQ(lines(r.out), 6u) << r.out;
    EXPECT_TRUE(has(r.out, "{\"technology\":\"iso14443a\",\"kind\":\"mifare-classic-1k\","
                           "\"uid\":\"11223344\",\"atqa\":\"0004\",\"sak\":8,\"ats\":null}"))
        << r.out;
    // The label was given neither a block size nor a block count; 4 and 64 are what the simulator
    // is expected to assume for it.
    EXPECT_TRUE(has(r.out, "\"kind\":\"iso15693\",\"uid\":\"e004010203040506\",\"dsfid\":5,"
                           "\"afi\":7,\"ic_ref\":2,\"block_size\":4,\"block_count\":64}"))
        << r.out;
}

TEST_F(KoxctlCards, EmptyFieldAndNothingToWatchAreSaidPlainly) {
    start({});
    Outcome r = run({"scan"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "no card in the field")) << r.err;
    r = run({"apdu", "00A40400"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "no card in the field")) << r.err;
    // Called without run(), which would append --port and so give watch a reader after all.
    r = koxctl({"watch", "--no-usb"}, dir_);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "nothing to watch")) << r.err;
}

TEST_F(KoxctlCards, ApduScriptRunsOnOneConnectionAndStopsAtAnUnexpectedStatus) {
    start({{"--card", "a=01020304,type=iso14443-4a"}});
    // Four APDUs in four spellings (spaced, with 0x, with colons, bare digits) between a comment
    // and an empty line, which are skipped. The third selects a file that does not exist and is
    // the one that fails.
    std::string script = write("script.apdu", "# the demo application\n"
                                              "00 A4 04 00 05 F0 4B 4F 58 01  # SELECT\n"
                                              "\n"
                                              "0x00B081000D\n"
                                              "00:A4:00:0C:02:09:99\n"
                                              "00B0810001\n");
    Outcome r = run({"apdu", "-f", script});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.out, "> 00 A4 04 00 05 F0 4B 4F 58 01\n< 90 00: Normal processing\n"))
        << r.out;
    // The second APDU asks for 0x0D = 13 bytes, and 13 bytes come back before the status word.
    EXPECT_TRUE(has(r.out, "< 4B 4F 58 20 64 65 6D 6F 20 66 69 6C 65  90 00: Normal processing"))
        << r.out;
    EXPECT_TRUE(has(r.out, "< 6A 82: File or application not found")) << r.out;
    // The 6A 82 of the third APDU ends the script, so the fourth may not even be echoed.
    EXPECT_FALSE(has(r.out, "00 B0 81 00 01")) << "the script went on: " << r.out;
    r = run({"apdu", "-f", script, "--keep-going", "--json"});
    EXPECT_EQ(r.exit_code, 1);
    // With --keep-going each of the four APDUs gets its line, yet the exit code remains 1 because
    // one of them failed.
    EXPECT_EQ(lines(r.out), 4u) << r.out;
    EXPECT_TRUE(has(r.out, "{\"apdu\":\"00b0810001\",\"status\":0,\"status_name\":\"KOX_OK\","
                           "\"response\":\"4b\",\"sw\":\"9000\",\"sw_text\":\"Normal processing\"}"))
        << r.out;
    // A line that is not hex is an input error and exits with 2, unlike a card's refusal, which
    // exits with 1; the message names file and line.
    write("bad.apdu", "00A4 zz\n");
    r = run({"apdu", "-f", dir_.file("bad.apdu")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "bad.apdu:1: not an APDU in hex")) << r.err;
    r = run({"apdu", "00 A4 04 00 05 F0 4B 4F 58 01"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "90 00: Normal processing")) << r.out;
}

TEST_F(KoxctlCards, MifareDumpRestoreOntoAnotherCardAndDumpAgain) {
    // Sector 2 of card A opens only with keys from the key file.
    start({{"--card", "a=11223344,type=mifare1k,key-a=2:A1A2A3A4A5A6,key-b=2:B1B2B3B4B5B6,"
                      "data=11223344440804000000000000000000" + std::string(32, '0') +
                      "4B4F58"},
           {"--card", "b=55667788,type=mifare1k"}});
    // The data given for card a fills block 0 (16 bytes, where 44 is the XOR of the four UID
    // bytes) and block 1 with zeros, then begins block 2.
    std::string a = dir_.file("a.mfd"), b = dir_.file("b.mfd");
    Outcome r = run({"mifare", "dump", a, "--uid", "11223344"});
    EXPECT_EQ(r.exit_code, 1);
    // Without a key file the tool has 4 keys of its own to try; sector 2 refuses them while the
    // other sectors open, hence the check that sector 1 is not blamed.
    EXPECT_TRUE(has(r.err, "sector 2: none of the 4 keys opens it (as key A or B)")) << r.err;
    EXPECT_FALSE(has(r.err, "sector 1:")) << r.err;
    // Plain and colon-separated digits, upper and lower case, and a comment line are all accepted
    // in one key file.
    std::string keys = write("keys.txt", "# door keys\nA1A2A3A4A5A6\nb1:b2:b3:b4:b5:b6\n");
    r = run({"mifare", "dump", a, "--keys", keys, "--uid", "0x11223344", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 16 sectors of 4 blocks of 16 bytes are 1024 bytes.
    EXPECT_TRUE(has(r.out, "\"sectors\":16,\"bytes\":1024,\"failed_sectors\":[]")) << r.out;
    std::string dump_a = slurp(a);
    ASSERT_EQ(dump_a.size(), 1024u);
    EXPECT_EQ(dump_a.substr(48, 6), std::string(6, '\xFF')); // key A of sector 0, filled in
    // Sector 2 ends with block 2 * 4 + 3 = 11, at offset 176; its first six bytes are the key A
    // that the key file supplied.
    EXPECT_EQ(dump_a.substr(11 * 16, 6), "\xA1\xA2\xA3\xA4\xA5\xA6");

    // Writing the trailers also gives card b the keys of card a, so the dump of b that follows
    // needs the same key file.
    r = run({"mifare", "restore", a, "--keys", keys, "--uid", "55667788", "--write-trailers"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"mifare", "dump", b, "--keys", keys, "--uid", "55667788"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string dump_b = slurp(b);
    ASSERT_EQ(dump_b.size(), 1024u);
    // Everything but the manufacturer block, which no restore writes here.
    EXPECT_EQ(dump_b.substr(16), dump_a.substr(16));
    // The first four bytes are the UID, which shows that the second dump really came from the
    // other card.
    EXPECT_NE(dump_b.substr(0, 4), dump_a.substr(0, 4));

    // A dump of the wrong size is refused with both sizes named.
    write("short.mfd", std::string(100, '\0'));
    r = run({"mifare", "restore", dir_.file("short.mfd"), "--uid", "55667788"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "has 100 bytes; this mifare-classic-1k card takes a dump of 1024"))
        << r.err;
}

TEST_F(KoxctlCards, NdefWriteThenReadOnEveryTagType) {
    start({{"--card", kUltralight},
           {"--card", kType4},
           {"--label", "l=E004000000000001,blocks=32"},
           {"--card", "mc=C1C2C3C4,type=mifare1k"}});
    for (const char *uid : {"04A1B2C3D4E5F6", "08A0A1A2", "E004000000000001", "C1C2C3C4"}) {
        SCOPED_TRACE(uid);
        Outcome r = run({"ndef", "read", "--uid", uid});
        // The Type 4 card already carries an empty NDEF file, so it reads as empty with exit code
        // 0 and skips the format step that the other three need.
        bool type4 = std::string(uid) == "08A0A1A2"; // an NDEF application from the start
        EXPECT_EQ(r.exit_code, type4 ? 0 : 1);
        if (type4) {
            EXPECT_EQ(r.out, "empty NDEF message\n");
        }
        if (!type4) {
            EXPECT_TRUE(has(r.err, "KOX_CARD_ERR_NO_NDEF")) << r.err;
            r = run({"ndef", "format", "--uid", uid});
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
        r = run({"ndef", "write", "--uri", "https://www.example.org/kox", "--uid", uid});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "wrote an NDEF message of 20 bytes")) << r.out;
        r = run({"ndef", "read", "--uid", uid});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "1: URI https://www.example.org/kox\n");
        r = run({"ndef", "write", "--text", "Grüße", "--lang", "de", "--uid", uid});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run({"ndef", "read", "--uid", uid, "--json"});
        // In the payload 02 is the length of the language code, 6465 is "de", and the rest is the
        // text in UTF-8, where c3bc is ü and c39f is ß.
        EXPECT_TRUE(has(r.out, "\"type\":\"T\",\"id\":\"\",\"payload\":\"0264654772c3bcc39f65\","
                               "\"lang\":\"de\",\"text\":\"Grüße\",\"utf16\":false}]}"))
            << r.out;
        // Too large for any of them: refused, the text stays.
        std::string big = write("big.bin", std::string(2000, 'x'));
        r = run({"ndef", "write", "--mime", "application/octet-stream", big, "--uid", uid});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has(r.err, "KOX_CARD_ERR_CAPACITY")) << r.err;
        // Reading again proves that the refused write did not destroy the message already on the
        // tag.
        r = run({"ndef", "read", "--uid", uid});
        EXPECT_EQ(r.out, "1: Text (de): Grüße\n");
    }
}

TEST_F(KoxctlCards, WatchNamesEveryCardInTheField) {
    start({{"--card", "mc=11223344,type=mifare1k"}, {"--label", "l=E004000000000002"}});
    ChildProcess watch(KOXCTL_PATH, {"watch", "--json", "--no-usb", "--interval", "100", "--port", port_});
    std::string seen;
    // Three lines are the reader's own event and one for each of the two cards. They are collected
    // first and searched afterwards, so the order of the cards does not matter.
    for (int i = 0; i < 3; ++i) seen += watch.read_line() + "\n";
    EXPECT_TRUE(has(seen, "\"event\":\"card_entered\",\"reader\":\"port:" + port_ +
                              "\",\"snr\":\"11223344\",\"card_type\":\"mifare-classic-1k\","
                              "\"technology\":\"iso14443a\"}"))
        << seen;
    EXPECT_TRUE(has(seen, "\"snr\":\"e004000000000002\",\"card_type\":\"iso15693\"")) << seen;
}

TEST_F(KoxctlCards, SecureChannelOnAReaderWithoutOneIsSaidSo) {
    start({});
    // The key makes the command line complete; without one koxctl would stop with exit code 2
    // before it asked the reader. It is removed again right after the run so that later tests do
    // not inherit it.
    setenv("KOXCTL_KEY", "00112233445566778899AABBCCDDEEFF", 1);
    Outcome r = run({"exec", "--secure", "1", "Sys.GetInfo"});
    unsetenv("KOXCTL_KEY");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "this reader does not offer the secure channel")) << r.err;
}

TEST_F(KoxctlCards, HexArgumentsInEveryUsualForm) {
    start({}, {"--config", "0x0102/3=AABB"});
    // Each form comes down to the bytes 01 02 03: key 0x0102 and value id 3, matching the
    // configured entry. The answer 02 AA BB is the length followed by the value.
    for (const std::vector<std::string> &params :
         {std::vector<std::string>{"0x010203"}, {"01:02:03"}, {"01 02 03"}, {"0x0102", "03"}}) {
        std::vector<std::string> args{"exec", "--timeout", "500", "Sys.CfgGetValue"};
        args.insert(args.end(), params.begin(), params.end());
        Outcome r = run(args);
        EXPECT_EQ(r.exit_code, 0) << params[0] << r.err;
        EXPECT_TRUE(has(r.out, "02 AA BB")) << params[0] << r.out;
    }
    // A prefix without digits and a lone half byte are both refused as bad command lines.
    Outcome r = run({"exec", "Sys.CfgGetValue", "0x"});
    EXPECT_EQ(r.exit_code, 2);
    r = run({"exec", "Sys.CfgGetValue", "01:2"});
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(KoxctlCards, FileSubcommandsAnswerInJsonToo) {
    start({}, {"--file", "a.txt=48656C6C6F"});
    Outcome r = run({"file", "ls", "a.txt", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"name\":\"a.txt\",\"size\":5}\n");
    r = run({"file", "get", "a.txt", dir_.file("got.txt"), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The comparison stops before the number of seconds, which differs from run to run.
    EXPECT_TRUE(has(r.out, "{\"action\":\"get\",\"from\":\"a.txt\",\"to\":\"" + dir_.file("got.txt") +
                           "\",\"bytes\":5,\"seconds\":"))
        << r.out;
}

TEST_F(KoxctlCards, ExecChecksParametersAndRunsCommandFiles) {
    start({}, {"--config", "0x0102/3=AABB"});
    // The parameters need 2 + 1 = 3 bytes; with a single one the command is refused before it is
    // sent, and the message shows the expected layout.
    Outcome r = run({"exec", "Sys.CfgGetValue", "01"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "Sys.CfgGetValue takes the parameters key:u16 value_id:u8; 1 "
                           "parameter byte does not fit"))
        << r.err;
    r = run({"exec", "Sys.GetInfo", "00"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, "Sys.GetInfo takes no parameters")) << r.err;
    // --raw skips that check, so the same short command reaches the reader and fails there: exit
    // code 1 where the checked form gave 2.
    r = run({"exec", "--raw", "Sys.CfgGetValue", "01"});
    EXPECT_EQ(r.exit_code, 1) << "the reader judges an unchecked command: " << r.err;
    // Optional fields and repeated groups fit in each of their forms.
    for (const char *params : {"03 0001 0014 00 60", "03 0001 0014 60"}) {
        // Only the parameter check is tested here. The reader may still fail the command, which is
        // why the test asks for anything but 2.
        r = run({"exec", "Iso14a.TransparentCmd", params});
        EXPECT_NE(r.exit_code, 2) << params << r.err;
    }
    std::string commands = write("commands.txt", "# two commands, one broken line\n"
                                                 "Sys.CfgGetValue 0x0102 03\n"
                                                 "sys.getport\n"
                                                 "Sys.CfgGetValue 01\n"
                                                 "Sys.GetInfo\n");
    r = run({"exec", "-f", commands, "--json"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines(r.out), 2u) << r.out;
    EXPECT_TRUE(has(r.out, "\"command\":\"Sys.CfgGetValue\",\"code\":8,\"stage\":\"command\","
                           "\"status\":0,\"status_name\":\"KOX_OK\",\"response\":\"02aabb\"}"))
        << r.out;
    EXPECT_TRUE(has(r.err, "(line 4 of the command file)")) << r.err;
    // --keep-going passes over the broken line and gets to the last command, but the failure still
    // decides the exit code.
    r = run({"exec", "--file", commands, "--keep-going"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "Sys.GetInfo (0x0004)")) << r.out;
}

} // namespace
