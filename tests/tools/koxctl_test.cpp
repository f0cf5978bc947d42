/*
 * Runs the koxctl program as a child process and checks its exit code, stdout and stderr, on its
 * own and against kox-sim. spawn() starts a program on two pipes, run_program() drains them and
 * collects the exit code, and koxctl() puts the program's path in front. The fixtures first start
 * a simulator, on a pseudo-terminal or as virtual USB readers, and must have its port or socket
 * before koxctl is run. The exit codes mean the same throughout: 0 for success, 1 for a failure
 * while working, 2 for a command line that is refused.
 */
#include "kox_host.h"
#include "support/open_failures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace {

// exit_code keeps -1 for a child that was killed by a signal, so a crash or a hang cannot pass for
// one of koxctl's own codes.
struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Environment settings of a child: "NAME=value" replaces NAME, a bare
// "NAME" removes it.
using Env = std::vector<std::string>;

// Copies this process's environment without the names in `changes`, then appends the entries that
// hold a '='. So {"KOXCTL_KEY"} takes the variable away, "KOXCTL_KEY=ab" replaces it, and
// "KOXCTL_KEY=" would leave it set but empty.
std::vector<std::string> environment_with(const Env &changes) {
    std::vector<std::string> env;
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **e = environ; *e; ++e) {
        bool changed = false;
        // Whole names are compared, not prefixes, so changing KOX_LOGS leaves a variable such as
        // KOX_LOGS2 alone.
        for (const auto &c : changes) changed = changed || name_of(c) == name_of(*e);
        if (!changed) env.push_back(*e);
    }
    for (const auto &c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

// Starts `argv` with stdout and stderr on pipes; returns the pid.
pid_t spawn(const std::vector<std::string> &args, int &out_fd, int &err_fd,
            const Env &env_changes = {}) {
    // In each pair index 0 is the end this process reads and index 1 the end the child writes.
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child has no use for the read ends, so they are closed on its side.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    // posix_spawn wants non-const pointers but does not write to the strings. They belong to the
    // caller's vector, which outlives the call.
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so the vector has to be complete before the pointers are
    // taken and stay alive until the child is started.
    std::vector<std::string> env_text = environment_with(env_changes);
    std::vector<char *> envp;
    envp.reserve(env_text.size() + 1);
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] serves as the path as well, and PATH is not searched, so callers give a full path.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, reading would never report the end of the output,
    // and run_program() would wait out its 30 seconds and kill a child that had already finished.
    close(out[1]);
    close(err[1]);
    // The read ends now belong to the caller, who has to close them and to wait for the pid.
    out_fd = out[0];
    err_fd = err[0];
    return pid;
}

// Runs the program args[0] to its end, collecting what it prints.
Outcome run_program(const std::vector<std::string> &args, const Env &env = {}) {
    int out_fd, err_fd;
    pid_t pid = spawn(args, out_fd, err_fd, env);
    Outcome run;
    // Both pipes are watched together. Reading one to its end first could block for good once the
    // child had filled the other.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    // A poll result of 0 (nothing for 30 s) and of -1 (an error) both count as hung. The killed
    // child then ends by a signal, which gives exit code -1.
    bool hung = false;
    while (open_fds > 0 && !hung) {
        // A koxctl that prints nothing for 30 s hangs: it is killed.
        hung = poll(fds, 2, 30000) <= 0;
        if (hung) kill(pid, SIGKILL);
        for (int i = 0; i < 2; ++i) {
            // POLLHUP has to be accepted too: a pipe whose writer is gone may report it without
            // POLLIN, and the read that follows is what finds the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                // A read of 0 or -1 ends this stream. poll passes over negative descriptors, so
                // the loop carries on with the other one alone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    // Descriptors are still open here just after a hang; the normal way out closes both in the
    // loop.
    for (auto &fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    // This wait has no time limit of its own: it relies on the child ending soon after its output
    // does.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Outcome koxctl(std::vector<std::string> args, const Env &env = {}) {
    args.insert(args.begin(), KOXCTL_PATH);
    return run_program(args, env);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The four spellings are one status: 33554467 is 0x02000023 in decimal, and names are matched
// without regard to case.
TEST(Koxctl, StatusByCodeOrNameShowsNameDescriptionAndPage) {
    for (const char *arg : {"0x02000023", "33554467", "KOX_ERR_TIMEOUT", "kox_err_timeout"}) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"status", arg});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "KOX_ERR_TIMEOUT (0x02000023)")) << run.out;
        EXPECT_TRUE(contains(run.out, "The response to a kox_recv_frame()")) << run.out;
        EXPECT_TRUE(contains(run.out, "/api-docs/c/errorcodes_8h.html")) << run.out;
    }
    // One call may ask for several statuses. The second one here is a mask constant from the
    // catalogue, which is looked up like a status.
    Outcome device = koxctl({"status", "KOX_Dbg_DbgErrBusy", "0xFFFF0000"});
    EXPECT_EQ(device.exit_code, 0);
    EXPECT_TRUE(contains(device.out, "KOX_Dbg_DbgErrBusy (0x0001F301)"));
    EXPECT_TRUE(contains(device.out, "/api-docs/c/group__tesmaro__sdk.html"));
    EXPECT_TRUE(contains(device.out, "KOX_ERRMASK_GROUP (0xFFFF0000)"));
}

TEST(Koxctl, UnknownStatusIsExplainedByItsGroup) {
    // In 0x00010010 the low half splits into group 0x00 and status byte 0x10. The group is known
    // although the status is not, so the message can still say something useful.
    Outcome device = koxctl({"status", "0x00010010"});
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_TRUE(contains(device.err, "command group 0x00 (Sys), status byte 0x10")) << device.err;
    // A library status without an entry falls back to the name of its error group.
    Outcome library = koxctl({"status", "0x02000123"});
    EXPECT_EQ(library.exit_code, 1);
    EXPECT_TRUE(contains(library.err, "KOX_ERRGRP_COMM_TIMEOUT")) << library.err;
    Outcome name = koxctl({"status", "KOX_ERR_NOPE"});
    EXPECT_EQ(name.exit_code, 1);
    EXPECT_TRUE(contains(name.err, "no status named 'KOX_ERR_NOPE'")) << name.err;
}

// The statuses the project's own parts return beyond the catalogue: every
// reader status of the legacy file commands that the driver has a text for,
// and every KOX_CARD_ERR_* of libkox_card's headers.
TEST(Koxctl, StatusExplainsTheProjectsOwnStatuses) {
    // `query` is the argument handed to koxctl; both `shown` and `text` must turn up in what it
    // prints.
    struct Case {
        std::string query, shown, text;
    };
    std::vector<Case> cases = {
        {"0x0301", "File.ErrNoSuchFile (0x00010301)", "There is no file of that name!"},
        {"file.errnomemory", "File.ErrNoMemory (0x00010306)", "Reader has no more memory!"},
        {"0x02000103", "KOX_CARD_ERR_NO_CARD (0x02000103)", "Returned by libkox_card."},
    };
    // The expected texts are read from the driver's own table, so a row added there is tested
    // without a change here.
    std::ifstream texts(KOX_SOURCE_DIR "/driver/src/info/status_table.inc");
    std::string line;
    size_t file_rows = 0, card_names = 0;
    while (std::getline(texts, line)) {
        if (line.find("{0x03") == std::string::npos) continue;
        // Six characters from "0x" on are the code, such as 0x0301. The lines of group 0x03 are
        // the ones taken.
        std::string code = line.substr(line.find("0x"), 6);
        std::string text = line.substr(line.find('"') + 1);
        // For 0x0301 the expected form is "(0x0001" + "0301" + ")", that is (0x00010301). The text
        // runs from the first quote to the next one.
        cases.push_back({code, "(0x0001" + code.substr(2) + ")", text.substr(0, text.find('"'))});
        ++file_rows;
    }
    for (const char *header : {"/card/include/kox_card.h", "/card/include/kox_ndef.h"}) {
        std::ifstream in(std::string(KOX_SOURCE_DIR) + header);
        while (std::getline(in, line)) {
            // rfind with position 0 tests whether the line begins with the text, so a mention
            // further along a line does not count.
            if (line.rfind("#define KOX_CARD_ERR_", 0) != 0) continue;
            // Skips the 8 characters of "#define ", which leaves the name and the value as two
            // words.
            std::istringstream words(line.substr(8));
            std::string name, value;
            words >> name >> value;
            // Ten characters are "0x" and eight digits; whatever follows the number in the header
            // is dropped. Each definition makes two cases, one asked by name and one by number.
            cases.push_back({name, name + " (" + value.substr(0, 10) + ")", "libkox_card"});
            cases.push_back({value.substr(0, 10), name + " (", "Returned by libkox_card."});
            ++card_names;
        }
    }
    // If a source file moved or changed its form, the loops above would find nothing and the test
    // would pass without testing them; these two checks prevent that.
    ASSERT_GT(file_rows, 0u);
    ASSERT_GT(card_names, 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        Outcome run = koxctl({"status", c.query});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.out, c.shown)) << run.out;
        EXPECT_TRUE(contains(run.out, c.text)) << run.out;
    }
    // A 16-bit number is a reader status as the legacy interface writes it,
    // also when the catalogue names it; koxctl says how it read it.
    Outcome tag = koxctl({"status", "0x0101"});
    // The note on how the number was read goes to stderr and does not make the call fail, so
    // scripts reading stdout are not disturbed.
    EXPECT_EQ(tag.exit_code, 0) << tag.err;
    EXPECT_TRUE(contains(tag.out, "KOX_VHL_ErrNoTag (0x00010101)")) << tag.out;
    EXPECT_TRUE(contains(tag.err, "0x0101 read as the reader status 0x00010101")) << tag.err;
    Outcome json = koxctl({"--json", "status", "0x0301"});
    // The line break in the description arrives escaped as \n inside the JSON string, which keeps
    // the object on one line.
    EXPECT_TRUE(contains(json.out, "\"name\":\"File.ErrNoSuchFile\",\"description\":\"There is no "
                                   "file of that name!\\nReturned by the reader")) << json.out;
    // A status without a documentation page says null instead of leaving the field out.
    EXPECT_TRUE(contains(json.out, "\"url\":null}")) << json.out;
}

TEST(Koxctl, CommandByCodeOrNameShowsNameAndPage) {
    // 4869 is 0x1305 in decimal; the two names differ in case alone.
    for (const char *arg : {"0x1305", "4869", "Iso14a.RequestATS", "ISO14A.REQUESTATS"}) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"command", arg});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "Iso14a.RequestATS (0x1305)")) << run.out;
        EXPECT_TRUE(contains(run.out, "/refman/cmds/iso14a/requestats.html")) << run.out;
    }
}

TEST(Koxctl, UnknownCommandsFailWithAReason) {
    // Three different reasons: a number that fits 16 bits but is not in the catalogue, a number
    // too large for a code (0x10004 needs 17 bits), and an unknown name.
    const std::pair<const char *, const char *> cases[] = {
        {"0x0002", "0x0002 is not in the command catalogue"},
        {"0x10004", "is not a command code (they have 16 bits)"},
        {"Sys.Nope", "no command named 'Sys.Nope'"},
    };
    for (const auto &[arg, reason] : cases) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"command", arg});
        // For a look-up an unknown command is a result, so it exits with 1. The same unknown name
        // given to exec makes the command line wrong and exits with 2.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, reason)) << run.err;
    }
}

TEST(Koxctl, WrongCommandLinesExitWithTwoAndPointToHelp) {
    // /dev/null is given as the port because these lines must be refused before a port is opened;
    // a failed open would exit with 1 and be caught by the check for 2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status"},
        {"command"},
        {"version", "extra"},
        {"exec", "Sys.GetInfo"},
        {"exec", "--port"},
        {"exec", "--port", "/dev/null"},
        {"exec", "--port", "/dev/null", "--parity", "X", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--speed", "9600", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "Sys.GetInfo", "0"},
        {"exec", "--port", "/dev/null", "Sys.GetInfo", "zz"},
        {"exec", "--port", "/dev/null", "Sys.Nope"},
        {"list", "extra"},
        {"exec", "--usb", "x1", "Sys.GetInfo"},
        {"exec", "--usb", "1.5", "Sys.GetInfo"},
        {"exec", "--usb", "-", "Sys.GetInfo"},
        {"exec", "--usb", "0x10", "Sys.GetInfo"},
        {"exec", "--usb", "99999999999999999999", "Sys.GetInfo"},
        {"exec", "--usb", "1", "--port", "/dev/null", "Sys.GetInfo"},
        {"exec", "--usb", "1", "--baud", "9600", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--secure", "0", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--secure", "4", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--secure", "high", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--key-file", "/dev/null", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--mac-only", "Sys.GetInfo"},
        {"exec", "--port", "/dev/null", "--secure", "2", "Sys.GetInfo"}, // no key anywhere
    };
    for (const auto &args : cases) {
        std::string trace;
        for (const auto &a : args) trace += a + " ";
        SCOPED_TRACE(trace);
        // The bare name removes KOXCTL_KEY from the child's environment. Otherwise the last case
        // would find a key on a machine where the variable is set.
        Outcome run = koxctl(args, {"KOXCTL_KEY"});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(contains(run.err, "koxctl")) << run.err;
        // Usage errors go to stderr alone, so a script that captures stdout never takes them for
        // an answer.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// Two well-formed keys of 32 hex digits. The simulators get this one; the other serves as the
// wrong key.
const char *const kKeyHex = "00112233445566778899aabbccddeeff";
const char *const kOtherKeyHex = "ffeeddccbbaa99887766554433221100";

TEST(Koxctl, KeysOnTheCommandLineAreRefusedWithoutEchoingThem) {
    for (const std::vector<std::string> &key_args : {std::vector<std::string>{"--key", kKeyHex},
                                                     {std::string("--key=") + kKeyHex},
                                                     {std::string("--secret=") + kKeyHex}}) {
        // Cut to six characters, so the key stays out of the test's own output as well.
        SCOPED_TRACE(key_args[0].substr(0, 6));
        std::vector<std::string> args = {"exec", "--port", "/dev/null", "--secure", "1"};
        args.insert(args.end(), key_args.begin(), key_args.end());
        args.push_back("Sys.GetInfo");
        Outcome run = koxctl(args);
        EXPECT_EQ(run.exit_code, 2);
        // The first eight digits are enough to notice a key that is echoed in part.
        EXPECT_FALSE(contains(run.err, "00112233")) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // The refusal also has to say how a key is given instead.
    Outcome run = koxctl({"exec", "--port", "/dev/null", "--key", kKeyHex, "Sys.GetInfo"});
    EXPECT_TRUE(contains(run.err, "never taken from the command line")) << run.err;
    EXPECT_TRUE(contains(run.err, "--key-file")) << run.err;
}

TEST(Koxctl, HelpListsEverySubcommandAndDescribesOne) {
    Outcome overview = koxctl({"--help"});
    EXPECT_EQ(overview.exit_code, 0);
    // The two leading spaces match a subcommand's row in the list and not the mere word in a
    // sentence.
    for (const char *sub : {"status", "command", "list", "exec", "version"})
        EXPECT_TRUE(contains(overview.out, std::string("  ") + sub)) << sub;
    Outcome one = koxctl({"exec", "--help"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_TRUE(contains(one.out, "Usage: koxctl exec (--port <port> | --usb <serial>)"))
        << one.out;
    for (const char *option : {"--secure <level>", "--key-file <path>", "KOXCTL_KEY", "--log"})
        EXPECT_TRUE(contains(one.out, option)) << option;
    EXPECT_TRUE(contains(koxctl({"help", "list"}).out, "70-kox-readers.rules"));
    // Asking for help in either form must print the same text.
    EXPECT_EQ(koxctl({"help", "status"}).out, koxctl({"status", "-h"}).out);
}

TEST(Koxctl, VersionNamesTheLibraryItRunsWith) {
    Outcome run = koxctl({"version"});
    EXPECT_EQ(run.exit_code, 0);
    // kox_get_version() runs in the test process, so the test expects koxctl to be running with
    // the same library version as the test itself.
    EXPECT_TRUE(contains(run.out, std::string("kox_lib ") + kox_get_version())) << run.out;
    EXPECT_EQ(koxctl({"--version"}).out, run.out);
}

TEST(KoxctlJson, LookUpsAnswerOneObjectPerLine) {
    Outcome version = koxctl({"version", "--json"});
    EXPECT_EQ(version.exit_code, 0);
    // The whole output is compared, line end included, so an extra field or a stray line would
    // fail.
    EXPECT_EQ(version.out, std::string("{\"koxctl\":\"") + KOXCTL_VERSION_TEXT +
                               "\",\"kox_lib\":\"" + kox_get_version() + "\"}\n");
    // --json is accepted before the subcommand here and behind it in the calls above and below.
    Outcome status = koxctl({"--json", "status", "KOX_ERR_TIMEOUT", "0x00010003"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    // JSON has no hexadecimal numbers, so the code comes in decimal (33554467) with the hex form
    // beside it as a string.
    EXPECT_TRUE(contains(status.out, "{\"query\":\"KOX_ERR_TIMEOUT\",\"code\":33554467,"
                                     "\"hex\":\"0x02000023\",\"name\":\"KOX_ERR_TIMEOUT\","
                                     "\"description\":\"The response to a kox_recv_frame()"))
        << status.out;
    // Two queries, two lines: a reader can take the output line by line.
    EXPECT_EQ(std::count(status.out.begin(), status.out.end(), '\n'), 2) << status.out;
    Outcome command = koxctl({"command", "sys.getinfo", "--json"});
    EXPECT_EQ(command.exit_code, 0) << command.err;
    EXPECT_TRUE(contains(command.out, "{\"query\":\"sys.getinfo\",\"code\":4,\"hex\":"
                                      "\"0x0004\",\"name\":\"Sys.GetInfo\",\"url\":\"https://"))
        << command.out;
}

TEST(Koxctl, MistypedCommandNamesGetTheClosestNames) {
    Outcome command = koxctl({"command", "Sys.GetInf"});
    EXPECT_EQ(command.exit_code, 1);
    EXPECT_TRUE(contains(command.err, "no command named 'Sys.GetInf'; did you mean Sys.GetInfo"))
        << command.err;
    // exec offers the same suggestions but exits with 2, since nothing has been sent and the
    // command line itself is wrong.
    Outcome exec = koxctl({"exec", "--port", "/dev/null", "vhl.selekt"});
    EXPECT_EQ(exec.exit_code, 2);
    EXPECT_TRUE(contains(exec.err, "did you mean VHL.Select")) << exec.err;
    Outcome subcommand = koxctl({"lsit"});
    EXPECT_EQ(subcommand.exit_code, 2);
    EXPECT_TRUE(contains(subcommand.err, "no subcommand 'lsit'; did you mean list?"))
        << subcommand.err;
    // A name that resembles nothing gets no suggestion, because a far-fetched one would mislead.
    Outcome far = koxctl({"command", "Frobnicate.Everything"});
    EXPECT_FALSE(contains(far.err, "did you mean")) << far.err;
}

// A koxctl that runs until it is interrupted, its output read as it comes.
class Running {
  public:
    // Starts the program and returns at once; its output is collected when wait_for() is called.
    explicit Running(std::vector<std::string> args, const Env &env = {}) {
        args.insert(args.begin(), KOXCTL_PATH);
        pid_ = spawn(args, out_fd_, err_fd_, env);
    }
    // Reached with the child still running when a failed ASSERT leaves the test before
    // interrupt(). The check of pid_ matters: after interrupt() it is -1, and kill with -1 signals
    // every process the user may signal.
    ~Running() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_fd_);
        close(err_fd_);
    }
    // Reads stdout until `text` has come (30 s at most); true when it did.
    bool wait_for(const std::string &text) {
        // The steady clock is not moved by changes of the system time, so the limit is a true 30
        // seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The search covers everything read so far. Text split over two reads is found, and text
        // that came during an earlier call is found without reading again.
        while (!contains(out, text) && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out_fd_, POLLIN, 0};
            // Waiting in steps of 100 ms lets the loop look at its deadline while the child is
            // silent.
            if (poll(&fd, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(out_fd_, buffer, sizeof buffer);
            // The child closed its output or reading failed, so the text cannot come any more and
            // the rest of the 30 seconds is not waited out.
            if (n <= 0) break;
            out.append(buffer, size_t(n));
        }
        return contains(out, text);
    }
    // Ctrl-C; answers the exit code.
    int interrupt() {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        // The child has been collected; the destructor must not signal or wait for this number
        // again, as the system may give it to another process.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Public so that tests can look at the order and the number of events after wait_for(). Output
    // written after the last call is not in it.
    std::string out;

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
};

// A simulated reader on a pseudo-terminal, for the lifetime of the fixture.
class KoxctlExec : public ::testing::Test {
  protected:
    // Starts kox-sim and takes its first output line as the port. The parameters of the simulator
    // differ from test to test, so each test calls this itself before it uses port_.
    void start(std::vector<std::string> options, const Env &env = {}) {
        options.insert(options.begin(), KOX_SIM_PATH);
        pid_ = spawn(options, out_fd_, err_fd_, env);
        // The line is read one byte at a time up to its end. A silent or ended simulator leaves it
        // short or empty after at most 30 s without a byte.
        std::string line;
        char c;
        pollfd fd{out_fd_, POLLIN, 0};
        while (poll(&fd, 1, 30000) > 0 && read(out_fd_, &c, 1) == 1 && c != '\n') line += c;
        // The ASSERT returns from this helper only; the calling test goes on, and its koxctl calls
        // then fail for want of a port.
        ASSERT_FALSE(line.empty()) << "kox-sim printed no port";
        port_ = line;
    }
    void TearDown() override {
        // A test that never called start(), or whose simulator did not start, has nothing to stop.
        // Otherwise the wait makes sure that the simulator is gone before the next test begins.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            close(out_fd_);
            close(err_fd_);
        }
    }
    std::string port_;

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
};

TEST_F(KoxctlExec, PrintsTheAnswerOfASuccessfulCommand) {
    start({"--ok-without-status", "--info", "koxctl test reader"});
    Outcome run = koxctl({"exec", "--port", port_, "Sys.GetInfo"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Sys.GetInfo (0x0004)")) << run.out;
    EXPECT_TRUE(contains(run.out, "status: KOX_OK")) << run.out;
    EXPECT_TRUE(contains(run.out, "response: 41 bytes")) << run.out;
    // The text column of a dump row holds 16 characters, so "koxctl test reader" is cut after
    // "read" and the rest stands in the next row.
    EXPECT_TRUE(contains(run.out, "|koxctl test read")) << run.out;
}

TEST_F(KoxctlExec, ConnectionStringNamesTheReader) {
    start({"--ok-without-status", "--info", "koxctl test reader"});
    // The connection string carries port, speed and parity in one argument and takes the place of
    // --port.
    Outcome run = koxctl({"exec", "--reader", "serial:" + port_ + ":115200:N", "Sys.GetInfo"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "|koxctl test read")) << run.out;
    // "fast" stands where the speed belongs. The string is refused as a usage error although the
    // port itself exists.
    Outcome bad = koxctl({"exec", "--reader", "serial:" + port_ + ":fast", "Sys.GetInfo"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(contains(bad.err, "--reader needs serial:<port>")) << bad.err;
}

TEST_F(KoxctlExec, SendsTheHexParameters) {
    start({"--ok-without-status", "--config", "0x0102/3=AABB"});
    // However the digits are split over arguments, the bytes sent are 01 02 03. The loop also
    // covers the --port= spelling and a command name in lower case.
    for (const auto &params :
         std::vector<std::vector<std::string>>{{"01", "02", "03"}, {"010203"}, {"0102", "03"}}) {
        std::vector<std::string> args = {"exec", "--port=" + port_, "--timeout", "500",
                                         "sys.cfggetvalue"};
        args.insert(args.end(), params.begin(), params.end());
        Outcome run = koxctl(args);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        // Three bytes: the length 2 and the two configured bytes AA BB.
        EXPECT_TRUE(contains(run.out, "response: 3 bytes")) << run.out;
        EXPECT_TRUE(contains(run.out, "02 AA BB")) << run.out;
    }
}

TEST_F(KoxctlExec, ReaderStatusesAreNamedAndExitWithOne) {
    start({"--ok-without-status", "--deny", "Sys.GetInfo"});
    // A status from the reader is a complete answer, so it is printed on stdout with its name,
    // while the exit code tells scripts that the command failed.
    Outcome denied = koxctl({"exec", "--port", port_, "0x0004"});
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_TRUE(contains(denied.out, "status: KOX_ERR_COMMAND_DENIED (0x01000021)")) << denied.out;
    // No card was given to the simulator, so a command that needs a selected card fails with a
    // status of the reader's own, explained in words.
    Outcome no_card = koxctl({"exec", "--port", port_, "VHL.GetSnr"});
    EXPECT_EQ(no_card.exit_code, 1);
    EXPECT_TRUE(contains(no_card.out, "KOX_VHL_ErrCardNotSelected (0x00010102)")) << no_card.out;
    EXPECT_TRUE(contains(no_card.out, "no card is selected")) << no_card.out;
}

// Writes a key file with `mode` into `dir`; its path.
std::string key_file(const kox_test::TempDir &dir, const std::string &name, const std::string &text,
                     mode_t mode = 0600) {
    std::string path = dir.file(name);
    std::ofstream(path) << text;
    // The mode is set explicitly because a file made by a stream gets its mode from the umask,
    // which differs between machines.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

// A FIFO that nobody writes: opening it for reading would wait for a writer.
std::string fifo(const kox_test::TempDir &dir, const std::string &name) {
    std::string path = dir.file(name);
    // A koxctl that simply opened this path would block until run_program() kills it after 30 s;
    // the right answer comes without opening it that way.
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

// Returns the rest of the line after the marker, or an empty string when the run named no log,
// which the tests use to check that none was written.
std::string log_path_of(const Outcome &run) {
    const std::string marker = "traffic log: ";
    size_t at = run.out.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return run.out.substr(at, run.out.find('\n', at) - at);
}

TEST_F(KoxctlExec, SecureChannelWithTheKeyFromTheEnvironmentOrAFile) {
    // The simulator gets its key for level 2 through its environment, the same way koxctl can get
    // its own.
    start({"--secure"}, {std::string("KOX_SIM_SEC_KEY2=") + kKeyHex});
    kox_test::TempDir dir;
    // White space between the digits and a final line end are allowed.
    std::string file = key_file(dir, "level2.key", "00112233 44556677\n8899AABB CCDDEEFF\n");
    // The cases in turn: the key from the environment; a key file that wins over a wrong key in
    // the environment; the file alone, with the '=' spelling and without encryption; and the
    // channel without the authentication step.
    const std::pair<Env, std::vector<std::string>> cases[] = {
        {{std::string("KOXCTL_KEY=") + kKeyHex}, {"--secure", "2"}},
        {{std::string("KOXCTL_KEY=") + kOtherKeyHex}, {"--secure", "2", "--key-file", file}},
        {{"KOXCTL_KEY"}, {"--secure=2", "--key-file=" + file, "--mac-only"}},
        {{std::string("KOXCTL_KEY=") + kKeyHex}, {"--secure", "2", "--no-auth"}},
    };
    for (const auto &[env, options] : cases) {
        std::vector<std::string> args = {"exec", "--port", port_};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("Sys.GetInfo");
        // The last option is a level, a path or a flag, so the trace shows no key.
        SCOPED_TRACE(options.back());
        Outcome run = koxctl(args, env);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "status: KOX_OK")) << run.out;
        EXPECT_TRUE(contains(run.out, "response: 41 bytes")) << run.out;
        // An empty stderr also means that a key file with mode 0600 causes no warning.
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

TEST_F(KoxctlExec, WrongKeysFailClearlyAndAreNeverShown) {
    start({"--secure"}, {std::string("KOX_SIM_SEC_KEY2=") + kKeyHex});
    kox_test::TempDir dir;
    // Written here and used at the very end, after all the failing cases.
    const std::string good = key_file(dir, "good.key", kKeyHex);
    // `reason` may come on stdout or stderr, since a status of the reader is printed on one and
    // koxctl's own messages on the other.
    struct Case {
        Env env;
        std::vector<std::string> options;
        int exit_code;
        std::string reason;
    };
    // The first two cases run the same command to check its explanation and its status name. With
    // --no-auth a wrong key is noticed later, by the first protected command. The key files that
    // follow have 31 and 34 digits instead of 32, do not exist, or are not regular files. A file
    // that others may read is used all the same, hence exit code 0 with a warning.
    const Case cases[] = {
        {{std::string("KOXCTL_KEY=") + kOtherKeyHex},
         {"--secure", "2"},
         1,
         "authentication failed: the reader holds another key for security level 2"},
        {{std::string("KOXCTL_KEY=") + kOtherKeyHex}, {"--secure", "2"}, 1, "KOX_ERR_INVALID_KEY"},
        {{std::string("KOXCTL_KEY=") + kKeyHex},
         {"--secure", "1"},
         1,
         "the reader refused the authentication at security level 1"},
        {{std::string("KOXCTL_KEY=") + kOtherKeyHex},
         {"--secure", "2", "--no-auth"},
         1,
         "KOX_Sec_ErrCrypto"},
        {{"KOXCTL_KEY=00112233zz"}, {"--secure", "2"}, 1, "KOXCTL_KEY must hold the key as 32"},
        {{},
         {"--secure", "2", "--key-file",
          key_file(dir, "short.key", "00112233445566778899aabbccddeef")},
         1,
         "must hold the key as 32 hex digits"},
        {{},
         {"--secure", "2", "--key-file", key_file(dir, "long.key", std::string(kKeyHex) + "00")},
         1,
         "must hold the key as 32 hex digits"},
        {{},
         {"--secure", "2", "--key-file", dir.file("missing.key")},
         1,
         "cannot open the key file"},
        {{}, {"--secure", "2", "--key-file", dir.path()}, 1, "is not a regular file"},
        {{}, {"--secure", "2", "--key-file", fifo(dir, "pipe.key")}, 1, "is not a regular file"},
        {{},
         {"--secure", "2", "--key-file", key_file(dir, "shared.key", kKeyHex, 0644)},
         0,
         "warning: other users may read or change the key file"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"exec", "--port", port_};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("Sys.GetInfo");
        SCOPED_TRACE(c.reason);
        Outcome run = koxctl(args, c.env);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        EXPECT_TRUE(contains(run.out + run.err, c.reason)) << run.out << run.err;
        // Pieces of both keys, in both cases of letters, must not show up in anything printed,
        // including the messages about a malformed key.
        for (const char *secret : {"00112233", "ffeeddcc", "8899aabb", "8899AABB"})
            EXPECT_FALSE(contains(run.out + run.err, secret)) << secret;
    }
    // The refused attempts must not have locked or confused the reader: the right key still opens
    // the channel.
    EXPECT_EQ(
        koxctl({"exec", "--port", port_, "--secure", "2", "--key-file", good, "0x0004"}).exit_code,
        0);
}

TEST_F(KoxctlExec, LogPrintsThePathOfTheTrafficLogItWrote) {
    start({"--secure"}, {std::string("KOX_SIM_SEC_KEY2=") + kKeyHex});
    // HOME points to a scratch directory, so the log is written there and not among the logs of
    // whoever runs the tests.
    kox_test::TempDir home;
    // --log writes the log even where the environment switched it off.
    const Env env = {"HOME=" + home.path(), "KOX_LOGS=disabled",
                     std::string("KOXCTL_KEY=") + kKeyHex};
    Outcome plain = koxctl({"exec", "--log", "--port", port_, "Sys.GetInfo"}, env);
    EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    std::string path = log_path_of(plain);
    // An empty path, meaning that no log was named, fails this check too, before the file is read.
    ASSERT_EQ(path.rfind(home.path() + "/kox-logs/", 0), 0u) << plain.out;
    std::string page = kox_test::read_file(path);
    // A failure prints the size of the page and not the page, which can be long.
    EXPECT_TRUE(contains(page, "Sys.GetInfo")) << page.size();

    Outcome secure =
        koxctl({"exec", "--log", "--port", port_, "--secure", "2", "Sys.GetInfo"}, env);
    EXPECT_EQ(secure.exit_code, 0) << secure.out << secure.err;
    // The second run must name the same file, so reading it again shows the traffic of both runs.
    ASSERT_EQ(log_path_of(secure), path);
    page = kox_test::read_file(path);
    EXPECT_TRUE(contains(page, "Sec.Tunnel"));
    // The key is looked for both as plain digits and as spaced bytes, the form in which dumps are
    // written.
    for (const char *secret : {"00112233", "00 11 22 33"}) EXPECT_FALSE(contains(page, secret));

    // Without --log no path is printed, though the environment is otherwise the same.
    Outcome without = koxctl({"exec", "--port", port_, "Sys.GetInfo"}, env);
    EXPECT_EQ(log_path_of(without), "");

    // A log directory that cannot be made is named, not blamed on the port.
    std::ofstream(home.file("file")) << "not a directory";
    // HOME is a regular file here, so no directory can be made below it.
    Outcome blocked =
        koxctl({"exec", "--log", "--port", port_, "Sys.GetInfo"}, {"HOME=" + home.file("file")});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_TRUE(contains(blocked.err, "cannot create the traffic log directory " +
                                          home.file("file") + "/kox-logs/"))
        << blocked.err;
    // "cannot open" begins the message about a port; the port is fine in this run and must not be
    // named as the cause.
    EXPECT_FALSE(contains(blocked.err, "cannot open")) << blocked.err;
}

// The log directory is the user's own, whatever the umask lets others have,
// also when the transport fails to open and only that failure is logged.
TEST(KoxctlExecLog, LeavesALogDirectoryOnlyTheUserMayEnter) {
    kox_test::TempDir home;
    // With 022 a directory made in the ordinary way would get mode 0755, so the 0700 expected
    // below has to come from koxctl itself. The child inherits the mask from this process.
    mode_t old_mask = umask(022);
    Outcome run = koxctl({"exec", "--log", "--port", "/dev/koxctl-no-such-port", "Sys.GetInfo"},
                         {"HOME=" + home.path()});
    // Restored before the first check, since an ASSERT that leaves the test would otherwise keep
    // the changed mask for the tests after it.
    umask(old_mask);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "cannot open /dev/koxctl-no-such-port")) << run.err;
    // The open failed, yet a log is written and its path printed, because the failure itself is
    // logged.
    std::string path = log_path_of(run);
    ASSERT_EQ(path.rfind(home.path() + "/kox-logs/", 0), 0u) << run.out << run.err;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // Both the log's own directory and the one above it are checked.
    for (const auto &d : {dir.parent_path(), dir}) {
        struct stat st {};
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
}

TEST(KoxctlExecPort, MissingPortFailsWithTheOpenStatus) {
    // The counterpart to the usage errors: the line is well formed, so the failure to open exits
    // with 1 and names the status.
    Outcome run = koxctl({"exec", "--port", "/dev/koxctl-no-such-port", "Sys.GetInfo"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "cannot open /dev/koxctl-no-such-port")) << run.err;
    EXPECT_TRUE(contains(run.err, "KOX_ERR_OPEN_IO")) << run.err;
}

// Each real reason for a port that cannot be opened gets its own message,
// and the status stays KOX_ERR_OPEN_IO.
TEST(KoxctlExecPort, EachOpenFailureSaysWhy) {
    // The failures come from a shared list. Each entry prepares a path in a fresh directory that
    // lasts until its run has been checked, and carries the message koxctl should print.
    for (kox_test::OpenFailure &failure : kox_test::open_failures()) {
        SCOPED_TRACE(failure.name);
        kox_test::TempDir scratch;
        std::string path = failure.prepare(scratch, failure);
        Outcome run = koxctl({"exec", "--port", path, "Sys.GetInfo"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, std::string("koxctl exec: ") + failure.koxctl_says))
            << run.err;
        // The message must name the path, whatever the reason was.
        EXPECT_TRUE(contains(run.err, path)) << run.err;
        EXPECT_TRUE(contains(run.err, "KOX_ERR_OPEN_IO (0x4000000A)")) << run.err;
    }
}

// A user outside the port's group, run with setpriv as users run koxctl.
TEST(KoxctlExecPort, UserWithoutAccessIsToldToJoinThePortsGroup) {
    // Switching to another user needs root, so elsewhere the test is skipped and not failed; the
    // same goes for the tool and the group it depends on.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run koxctl as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    const group *dialout = getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "this system has no dialout group";
    // Clearing the groups matters: the child would otherwise keep the supplementary groups of
    // root's session, which may include the one this test needs the user to lack.
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                "--regid=65534", "--clear-groups", KOXCTL_PATH};
    // A trial run shows whether the other user can execute the program at all. If not, a refusal
    // further down would say nothing about the port.
    std::vector<std::string> version = as_nobody;
    version.push_back("version");
    if (run_program(version).exit_code != 0)
        GTEST_SKIP() << "user nobody cannot run " << KOXCTL_PATH << " (build tree not readable)";
    // A new pseudo-terminal plays the serial port. O_NOCTTY keeps it from becoming the controlling
    // terminal of the test process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt comes before the chown and chmod below because it may set owner and mode itself; the
    // port cannot be opened by anyone until unlockpt has been called.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname answers from a static buffer, so the name is copied at once.
    std::string port = ptsname(master);
    // Owner root, group dialout and mode 0660 are how a serial port usually looks, which leaves
    // the child's user without access.
    ASSERT_EQ(chown(port.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(port.c_str(), 0660), 0);
    std::vector<std::string> exec = as_nobody;
    exec.insert(exec.end(), {"exec", "--port", port, "Sys.GetInfo"});
    Outcome run = run_program(exec);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "koxctl exec: permission denied on " + port +
                                      ": add the user to the dialout group"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "KOX_ERR_OPEN_IO")) << run.err;
    // Kept open until here, since closing the master would take the port away during the run.
    close(master);
}

TEST(Koxctl, CatalogueMarkupIsPrintedAsPlainText) {
    // Two entries whose catalogue text carries markup. Their output is checked for the words and
    // then, together, for leftover signs of italics, bold and references.
    Outcome italic = koxctl({"status", "KOX_Sys_ErrCfgNotFound"});
    EXPECT_TRUE(contains(italic.out, "* Read access: The desired key/value")) << italic.out;
    Outcome bold = koxctl({"status", "KOX_ERR_TIMEOUT"});
    EXPECT_TRUE(contains(bold.out, "Attention: Must not be intermixed with\n  KOX_ERR_CMD_TIMEOUT"))
        << bold.out;
    for (const std::string &out : {italic.out, bold.out}) {
        EXPECT_FALSE(contains(out, "**")) << out;
        // The space before the underscore limits this to the start of an italic passage; a plain
        // search for '_' would hit names such as KOX_ERR_TIMEOUT.
        EXPECT_FALSE(contains(out, " _")) << out;
        EXPECT_FALSE(contains(out, "#KOX")) << out;
    }
    // Underscores inside names stay.
    EXPECT_TRUE(contains(bold.out, "kox_recv_any_frame()")) << bold.out;
}

TEST_F(KoxctlExec, JsonAnswerWithOptionsAfterTheCommand) {
    start({"--ok-without-status", "--config", "0x0102/3=AABB", "--deny", "Sys.GetInfo"});
    // The option stands between two parameters and the port behind them; what is left over, 01 and
    // 0203, is still put together as 01 02 03.
    Outcome run = koxctl({"exec", "sys.cfggetvalue", "01", "--json", "0203", "--port", port_});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Comparing the whole output shows that nothing but the one object is printed, with the
    // command name in its catalogue spelling.
    EXPECT_EQ(run.out, "{\"command\":\"Sys.CfgGetValue\",\"code\":8,\"stage\":\"command\","
                       "\"status\":0,\"status_name\":\"KOX_OK\",\"response\":\"02aabb\"}\n");
    Outcome denied = koxctl({"--json", "exec", "--port", port_, "Sys.GetInfo"});
    EXPECT_EQ(denied.exit_code, 1);
    // 16777249 is 0x01000021 in decimal. A status without data still has a response field, which
    // is empty.
    EXPECT_TRUE(contains(denied.out, "\"status\":16777249,\"status_name\":"
                                     "\"KOX_ERR_COMMAND_DENIED\",\"response\":\"\"}"))
        << denied.out;
    Outcome missing = koxctl({"exec", "--json", "--port", "/dev/kox-no-such-port", "Sys.GetInfo"});
    EXPECT_EQ(missing.exit_code, 1);
    // "stage" tells a port that did not open from a command that failed, where it says "command".
    EXPECT_TRUE(contains(missing.out, "\"stage\":\"open\",\"status\":")) << missing.out;
}

TEST_F(KoxctlExec, TraceShowsEveryFrameDecodedOnStderr) {
    start({"--ok-without-status", "--config", "0x0102/3=AABB"});
    Outcome run = koxctl({"--trace", "exec", "--port", port_, "Sys.CfgGetValue", "010203"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // No --timeout was given, so the trace also shows the default of 2000 ms.
    EXPECT_TRUE(contains(run.err, "> Sys.CfgGetValue (0x0008) mode normal, timeout 2000 ms, "
                                  "params 3 bytes: 01 02 03\n"))
        << run.err;
    // The text ends before the measured time, which differs from run to run.
    EXPECT_TRUE(contains(run.err, "< Sys.CfgGetValue (0x0008): KOX_OK (0x00000000) after "))
        << run.err;
    EXPECT_TRUE(contains(run.err, "payload 3 bytes: 02 AA BB\n")) << run.err;
    // Each line starts with a timestamp; the answer on stdout is unchanged.
    EXPECT_EQ(run.err[2], ':') << run.err;
    // With a time such as 12:00:00.123 at the start of the line, the first colon is at index 2 and
    // the point at index 8.
    EXPECT_EQ(run.err[8], '.') << run.err;
    EXPECT_TRUE(contains(run.out, "02 AA BB")) << run.out;
    // The same command without --trace prints nothing on stderr, so the lines above come from the
    // option.
    Outcome quiet = koxctl({"exec", "--port", port_, "Sys.CfgGetValue", "010203"});
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

TEST(Koxctl, CommandShowsTheLayoutOfItsParametersAndAnswer) {
    Outcome select = koxctl({"command", "VHL.Select"});
    EXPECT_EQ(select.exit_code, 0) << select.err;
    // Both layouts are lists of name and type in the order of the bytes on the wire.
    EXPECT_TRUE(contains(select.out, "  Parameters: card_types:u16 flag_a:u8 flag_b:u8\n"
                                     "  Answer:     card_type:u8\n"))
        << select.out;
    Outcome json = koxctl({"command", "--json", "Sys.CfgGetValue"});
    // "bytes[length]" refers to the field before it: an answer of 02 AA BB is the length 2 and two
    // bytes of value.
    EXPECT_TRUE(contains(json.out, "\"params\":\"key:u16 value_id:u8\","
                                   "\"answer\":\"length:u8 value:bytes[length]\"}\n"))
        << json.out;
}

TEST(Koxctl, CommandListBrowsesTheCatalogueByGroup) {
    // The group name may stand before or after --list, as the last call of this test shows.
    Outcome ar = koxctl({"command", "AR", "--list"});
    EXPECT_EQ(ar.exit_code, 0) << ar.err;
    EXPECT_TRUE(contains(ar.out, "0x0501  AR.GetMessage")) << ar.out;
    // The AR group must not bring commands of another group with it.
    EXPECT_FALSE(contains(ar.out, "Sys.")) << ar.out;
    Outcome all = koxctl({"command", "--list"});
    EXPECT_TRUE(contains(all.out, "0x0004  Sys.GetInfo")) << all.out;
    EXPECT_TRUE(contains(all.out, "0x1305  Iso14a.RequestATS")) << all.out;
    Outcome none = koxctl({"command", "--list", "Nope"});
    // An unknown group is an error; an empty list with exit code 0 would look like a group without
    // commands.
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_TRUE(contains(none.err, "no command group 'Nope'")) << none.err;
}

TEST_F(KoxctlExec, WatchShowsACardEnteringAndLeavingTheField) {
    // The card is not there from the start, as with @0, but comes later and goes again, so the
    // watch sees both changes.
    start({"--ok-without-status", "--card", "c1=04A1B2C3", "--present", "c1@1000+3000"});
    Running watch({"watch", "--json", "--no-usb", "--interval", "100", "--port", port_});
    // Leaving is the last of the three events, so once it has come the two before it are in the
    // text as well.
    ASSERT_TRUE(watch.wait_for("\"event\":\"card_left\"")) << watch.out;
    // An interrupt is the normal way to end a watch and therefore counts as success.
    EXPECT_EQ(watch.interrupt(), 0);
    size_t added = watch.out.find("\"event\":\"reader_added\",\"reader\":\"port:" + port_);
    size_t entered = watch.out.find("\"event\":\"card_entered\",\"reader\":\"port:" + port_ +
                                    "\",\"snr\":\"04a1b2c3\",\"card_type\":");
    size_t left = watch.out.find("\"event\":\"card_left\"");
    ASSERT_NE(added, std::string::npos) << watch.out;
    ASSERT_NE(entered, std::string::npos) << watch.out;
    // The positions in the output stand for the order of the events: reader, card in, card out.
    EXPECT_LT(added, entered);
    EXPECT_LT(entered, left);
    // Checks that the output begins with a time field, not just that one occurs somewhere.
    EXPECT_EQ(watch.out.rfind("{\"time\":\"", 0), 0u) << watch.out;
}

#ifdef KOX_HIDSIM_PRELOAD
// Virtual USB readers of kox-sim --usb; koxctl runs under LD_PRELOAD of the
// hidapi stand-in, as any application would.
class KoxctlUsb : public ::testing::Test {
  protected:
    // The directory where the servers put their sockets has to exist before the first of them
    // starts.
    void SetUp() override { ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0); }
    void TearDown() override { stop_servers(); }
    // Also called by tests that want the readers to disappear. The list is emptied so that
    // TearDown does not signal processes that were already collected.
    void stop_servers() {
        for (const auto &server : servers_) {
            kill(server.pid, SIGTERM);
            waitpid(server.pid, nullptr, 0);
            close(server.out_fd);
            close(server.err_fd);
        }
        servers_.clear();
    }

    // Starts one virtual reader and returns when its socket exists. A test may call this several
    // times for several readers, each with its own serial number.
    void serve(int64_t serial, const std::string &product,
               const std::vector<std::string> &options = {}, Env env = {}) {
        Server server;
        std::vector<std::string> args = {KOX_SIM_PATH,    "--usb", std::to_string(serial),
                                         "--usb-product", product, "--ok-without-status"};
        args.insert(args.end(), options.begin(), options.end());
        env.push_back("KOX_SIM_USB_DIR=" + dir_);
        server.pid = spawn(args, server.out_fd, server.err_fd, env);
        // Entered in the list before the wait, so that TearDown stops the process even if its
        // socket never appears.
        servers_.push_back(server);
        std::string socket = dir_ + "/" + std::to_string(serial) + ".sock";
        for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i) // 30 s
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Fails when the loop above gave up after 3000 steps of 10 ms.
        ASSERT_TRUE(std::filesystem::exists(socket));
    }

    Outcome run(const std::vector<std::string> &args, Env env = {}) {
        return koxctl(args, with_virtual_usb(std::move(env)));
    }
    // Points koxctl at the socket directory and loads the replacement library into it. The last
    // setting matters in builds with AddressSanitizer, which would otherwise refuse to start
    // behind a preloaded library. Programs started without run() need these settings too.
    Env with_virtual_usb(Env env) {
        env.insert(env.end(),
                   {"KOX_SIM_USB_DIR=" + dir_, std::string("LD_PRELOAD=") + KOX_HIDSIM_PRELOAD,
                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
        return env;
    }

  private:
    // Holds what one simulator leaves open; stop_servers() ends the process and closes both pipes.
    struct Server {
        pid_t pid;
        int out_fd, err_fd;
    };
    // Must stay above dir_, whose initial value is made from it.
    kox_test::TempDir tmp_;
    std::string dir_ = tmp_.file("usb");
    std::vector<Server> servers_;
};

TEST_F(KoxctlUsb, NoReaderIsSaidPlainly) {
    // No reader has been started, so the socket directory is empty. An empty list counts as a
    // failure with a message, and stdout stays empty for scripts.
    Outcome list = run({"list"});
    EXPECT_EQ(list.exit_code, 1);
    EXPECT_TRUE(list.out.empty()) << list.out;
    EXPECT_TRUE(contains(list.err, "koxctl list: no reader found")) << list.err;
    // The serial number 0 stands for the only reader there is, and here there is none.
    Outcome exec = run({"exec", "--usb", "0", "Sys.GetInfo"});
    EXPECT_EQ(exec.exit_code, 1);
    EXPECT_TRUE(contains(exec.err, "no USB reader is connected")) << exec.err;
}

TEST_F(KoxctlUsb, ListedReadersPasteBackIntoExec) {
    serve(111, "Desk reader");
    // A serial number beyond eight digits, and a product string that would
    // drive the terminal.
    serve(912345678, "Door \x1b[31mreader");
    Outcome list = run({"list"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_TRUE(contains(list.out, "--usb 111  \"Desk reader\"  7a3c:03e8  kox-sim:")) << list.out;
    // The ESC is shown as '?'; what is left of the sequence, "[31m", is ordinary text without it.
    EXPECT_TRUE(contains(list.out, "--usb 912345678  \"Door ?[31mreader\"  7a3c:03e8  kox-sim:"))
        << list.out;
    EXPECT_TRUE(list.err.empty()) << list.err;

    // The list is taken apart as a user would copy it: the first two words of a line go into exec
    // unchanged.
    std::istringstream lines(list.out);
    std::string option, serial, rest;
    int readers = 0;
    // getline takes the rest of the line, so the next round starts at the option of the next
    // reader.
    while (lines >> option >> serial && std::getline(lines, rest)) {
        SCOPED_TRACE(serial);
        ++readers;
        Outcome exec = run({"exec", option, serial, "Sys.GetInfo"});
        EXPECT_EQ(exec.exit_code, 0) << exec.out << exec.err;
        EXPECT_TRUE(contains(exec.out, "status: KOX_OK")) << exec.out;
        EXPECT_TRUE(contains(exec.out, "response: 41 bytes")) << exec.out;
    }
    // Without this count a list in another layout would end the loop at once and the test would
    // pass untested.
    EXPECT_EQ(readers, 2);
    EXPECT_EQ(run({"exec", "--usb=912345678", "Sys.GetInfo"}).exit_code, 0);
}

// Several readers, two of them alike in their last eight digits: each line
// names its reader by the whole serial number, with product, ids and path.
TEST_F(KoxctlUsb, ListShowsEveryReaderWholeAndVerboseAddsTheDetails) {
    // Both numbers end in 00000111, so the last eight digits cannot tell these two readers apart.
    serve(100000111, "Reader A");
    serve(200000111, "Reader B");
    // 40001 is 0x9c41, the product id expected in this reader's line.
    serve(40123, "Single", {"--usb-product-id", "40001"});
    Outcome list = run({"list"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    const std::pair<const char *, const char *> readers[] = {
        {"--usb 100000111  \"Reader A\"  7a3c:03e8  kox-sim:", "100000111.sock\n"},
        {"--usb 200000111  \"Reader B\"  7a3c:03e8  kox-sim:", "200000111.sock\n"},
        {"--usb 40123  \"Single\"  7a3c:9c41  kox-sim:", "40123.sock\n"},
    };
    for (const auto &[line_start, line_end] : readers) {
        size_t at = list.out.find(line_start);
        ASSERT_NE(at, std::string::npos) << list.out;
        size_t end = list.out.find('\n', at);
        // The last place where line_end occurs must be the very end of the reader's line. That
        // checks the tail of the path without knowing the directory in front of it.
        EXPECT_EQ(list.out.substr(0, end + 1).rfind(line_end), end + 1 - strlen(line_end))
            << list.out;
    }
    Outcome verbose = run({"list", "-v"});
    EXPECT_EQ(verbose.exit_code, 0) << verbose.err;
    // The short identifier has eight digits: 100000111 loses its first digit, and 40123 is filled
    // up to 00040123.
    EXPECT_TRUE(contains(verbose.out, "    identifier: USB/HID 00000111\n")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "    identifier: USB/HID 00040123\n")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "    reports: one report of 230 bytes\n")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "    access: can be opened\n")) << verbose.out;
    // Each whole serial number pastes back into exec.
    for (const char *serial : {"100000111", "200000111", "40123"})
        EXPECT_EQ(run({"exec", "--usb", serial, "Sys.GetInfo"}).exit_code, 0) << serial;
    EXPECT_EQ(run({"list", "--bogus"}).exit_code, 2);
}

TEST_F(KoxctlUsb, SerialNumberZeroIsTheOnlyReader) {
    serve(111, "One");
    // With a single reader 0 needs no choice. The second reader below makes the same command
    // ambiguous.
    Outcome one = run({"exec", "--usb", "0", "Sys.GetInfo"});
    EXPECT_EQ(one.exit_code, 0) << one.out << one.err;
    serve(222, "Two");
    // Two ways to miss: 0 with two readers to choose from, and a number that neither of them has.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"--usb", "0"}, "several USB readers are connected: choose one with --usb"},
        {{"--usb", "333"}, "no USB reader with serial number 333 is connected"},
    };
    for (const auto &[options, reason] : cases) {
        std::vector<std::string> args = {"exec"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("Sys.GetInfo");
        Outcome run_out = run(args);
        EXPECT_EQ(run_out.exit_code, 1);
        EXPECT_TRUE(contains(run_out.err, reason)) << run_out.err;
    }
    // Naming one of the two resolves the choice.
    EXPECT_EQ(run({"exec", "--usb", "222", "Sys.GetInfo"}).exit_code, 0);
}

TEST_F(KoxctlUsb, EightDigitsSharedByTwoReadersAskForTheWholeSerialNumber) {
    serve(100000111, "A");
    serve(200000111, "B");
    // Eight digits are compared with the end of the serial numbers, and here two readers match.
    // koxctl asks for more digits and does not pick one.
    Outcome run_out = run({"exec", "--usb", "00000111", "Sys.GetInfo"});
    EXPECT_EQ(run_out.exit_code, 1);
    EXPECT_TRUE(contains(run_out.err, "several readers have serial numbers ending in 00000111"))
        << run_out.err;
    EXPECT_EQ(run({"exec", "--usb", "200000111", "Sys.GetInfo"}).exit_code, 0);
}

TEST_F(KoxctlUsb, SecureChannelOverUsb) {
    serve(111, "Secure", {"--secure"}, {std::string("KOX_SIM_SEC_KEY3=") + kKeyHex});
    // Runs the level 3 channel over USB to show that it does not depend on the serial line.
    Outcome good = run({"exec", "--usb", "111", "--secure", "3", "Sys.GetInfo"},
                       {std::string("KOXCTL_KEY=") + kKeyHex});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
    EXPECT_TRUE(contains(good.out, "response: 41 bytes")) << good.out;
    // The same command with the other key: the message must name the level and the reason, as it
    // does on a serial port.
    Outcome wrong = run({"exec", "--usb", "111", "--secure", "3", "Sys.GetInfo"},
                        {std::string("KOXCTL_KEY=") + kOtherKeyHex});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_TRUE(contains(wrong.err, "the reader holds another key for security level 3"))
        << wrong.err;
}
TEST_F(KoxctlUsb, WatchShowsAVirtualReaderAppearingAndDisappearing) {
    // Started before there is a reader, so the reader has to be noticed as a change. Running does
    // not go through run(), hence the explicit environment.
    Running watch({"watch", "--interval", "100", "--json"}, with_virtual_usb({}));
    serve(912345678, "Desk reader");
    ASSERT_TRUE(watch.wait_for("\"event\":\"reader_added\",\"reader\":\"usb:912345678\","
                               "\"product\":\"Desk reader\""))
        << watch.out;
    // Ends the simulator, which for koxctl is like pulling the plug.
    stop_servers();
    ASSERT_TRUE(watch.wait_for("\"event\":\"reader_removed\",\"reader\":\"usb:912345678\""))
        << watch.out;
    EXPECT_EQ(watch.interrupt(), 0);
}

// A product string holding ESC, BEL and a newline can neither set the
// terminal's title nor forge a second event line: watch and list show each
// control character as '?', JSON escapes it.
TEST_F(KoxctlUsb, ProductStringsCannotDriveTheTerminal) {
    const std::string product = "Evil\x1b]0;owned\x07\n" "12:00:00 reader_removed usb:1";
    Running watch({"watch", "--interval", "100"}, with_virtual_usb({}));
    serve(912345678, product);
    ASSERT_TRUE(watch.wait_for("reader_added usb:912345678 \"Evil?]0;owned??12:00:00 "
                               "reader_removed usb:1\" "))
        << watch.out;
    EXPECT_EQ(watch.interrupt(), 0);
    // Exactly one line end: the newline inside the product string did not start a second line.
    EXPECT_EQ(std::count(watch.out.begin(), watch.out.end(), '\n'), 1) << watch.out;
    EXPECT_FALSE(contains(watch.out, "\x1b")) << watch.out;
    EXPECT_FALSE(contains(watch.out, "\x07")) << watch.out;

    Outcome list = run({"list", "-v"});
    EXPECT_TRUE(contains(list.out, "\"Evil?]0;owned??12:00:00 reader_removed usb:1\"")) << list.out;
    Outcome json = run({"list", "--json"});
    // JSON can carry the string unharmed, so here the control characters are escaped and not
    // replaced.
    EXPECT_TRUE(contains(json.out, "\"product\":\"Evil\\u001b]0;owned\\u0007\\n12:00:00"))
        << json.out;
}

TEST_F(KoxctlUsb, ListAsJsonAndTheTraceOfTheSecureChannel) {
    serve(111, "Secure", {"--secure"}, {std::string("KOX_SIM_SEC_KEY3=") + kKeyHex});
    Outcome list = run({"list", "--json"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    // The serial number is a JSON number, while the eight-digit form is a string that keeps its
    // leading zeros.
    EXPECT_TRUE(contains(list.out, "{\"serial_number\":111,\"id\":\"00000111\",\"product\":"
                                   "\"Secure\",\"vendor_id\":"))
        << list.out;
    // The result of opening the reader is part of the list, as a flag, a number and a name.
    EXPECT_TRUE(contains(list.out, "\"openable\":true,\"open_status\":0,\"open_status_name\":"
                                   "\"KOX_OK\"}\n"))
        << list.out;
    Outcome traced = run({"exec", "--usb", "111", "--secure", "3", "Sys.GetInfo", "--trace"},
                         {std::string("KOXCTL_KEY=") + kKeyHex});
    EXPECT_EQ(traced.exit_code, 0) << traced.err;
    // The trace sits below the secure channel: it shows what the reader gets.
    EXPECT_TRUE(contains(traced.err, "> Sec.AuthPhase1 (0x0704) mode normal")) << traced.err;
    EXPECT_TRUE(contains(traced.err, "> Sec.Tunnel (0x0706)")) << traced.err;
    // The command travels inside Sec.Tunnel, so its own name must not appear as a frame.
    EXPECT_FALSE(contains(traced.err, "> Sys.GetInfo")) << traced.err;
    // 4294967295 is the largest unsigned 32-bit number, what -1 turns into; it must not be shown
    // as an elapsed time.
    EXPECT_FALSE(contains(traced.err, "after 4294967295 ms")) << traced.err;
}

TEST_F(KoxctlUsb, FilesCopyToAndFromAUsbReader) {
    serve(111, "Files", {"--file", "greeting=48656C6C6F"});
    kox_test::TempDir dir;
    Outcome got = run({"file", "get", "--usb", "111", "greeting", dir.file("g")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    // 48656C6C6F is "Hello" in ASCII.
    EXPECT_EQ(kox_test::read_file(dir.file("g")), "Hello");
    std::ofstream(dir.file("up")) << std::string(3000, 'u');
    // No name for the reader's side is given, so the file is stored under its local name without
    // the directory, as the listing below shows.
    Outcome put = run({"file", "put", "--usb", "111", dir.file("up")});
    EXPECT_EQ(put.exit_code, 0) << put.err;
    Outcome ls = run({"file", "ls", "--usb", "111", "up", "greeting"});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    // Sizes are set to the right in ten columns, and the files come in the order in which they
    // were asked for.
    EXPECT_TRUE(contains(ls.out, "      3000  up\n         5  greeting\n")) << ls.out;
}
#endif

// ---- koxctl file against kox-sim on a pseudo-terminal ---------------------

std::string random_text(size_t n) {
    std::string out(n, '\0');
    uint32_t seed = 5;
    for (auto &c : out) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps.
        c = char(seed >> 16);
    }
    return out;
}

using KoxctlFile = KoxctlExec;

TEST_F(KoxctlFile, PutAndGetRoundTripWithLostAnswers) {
    // Lost answers leave koxctl unsure whether a block arrived, so it has to repeat the request.
    // The comparisons below would show a block that was doubled or skipped.
    start({"--fault", "drop,cmd=File.WriteBlock", "--fault", "drop,cmd=File.ReadBlock"});
    kox_test::TempDir dir;
    std::string data = random_text(64 * 1024);
    std::ofstream(dir.file("big.bin"), std::ios::binary) << data;
    Outcome put = koxctl({"file", "put", "--port", port_, dir.file("big.bin")});
    EXPECT_EQ(put.exit_code, 0) << put.err;
    EXPECT_TRUE(contains(put.out, "big.bin -> big.bin: 65536 bytes in")) << put.out;
    // stderr is a pipe here and not a terminal, so a progress bar would only litter the output of
    // scripts.
    EXPECT_TRUE(put.err.empty()) << "no progress bar off a terminal: " << put.err;
    Outcome get = koxctl({"file", "get", "--port=" + port_, "big.bin", dir.file("back.bin")});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(kox_test::read_file(dir.file("back.bin")), data);
    // "-" sends the content to stdout. Comparing it byte for byte also proves that no message is
    // mixed into it.
    Outcome out = koxctl({"file", "get", "--port", port_, "big.bin", "-"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, data) << "the summary goes to stderr";
}

TEST_F(KoxctlFile, FailuresNameTheFileAndTheReadersStatus) {
    start({"--file-capacity", "1000", "--file", "old=00"});
    kox_test::TempDir dir;
    // A local file of that name already exists, to show that a get does not empty its target
    // before it has something to put there.
    std::ofstream(dir.file("keep")) << "mine";
    Outcome missing = koxctl({"file", "get", "--port", port_, "nope", dir.file("keep")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "koxctl file get: cannot open nope on the reader: There is "
                                      "no file of that name! (reader status 0x0301)"))
        << missing.err;
    EXPECT_EQ(kox_test::read_file(dir.file("keep")), "mine") << "the local file is left alone";

    // 5000 bytes do not fit into the 1000 the simulator was given, so the transfer fails part of
    // the way through.
    std::ofstream(dir.file("large")) << std::string(5000, 'x');
    Outcome full = koxctl({"file", "put", "--port", port_, dir.file("large")});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_TRUE(contains(full.err, "writing large to the reader failed: Reader has no more "
                                   "memory! (reader status 0x0306)"))
        << full.err;
    // One known and one unknown name: the known one is still listed, while the exit code reports
    // the other.
    Outcome ls = koxctl({"file", "ls", "--port", port_, "old", "large"});
    EXPECT_EQ(ls.exit_code, 1) << "the incomplete file was not kept";
    EXPECT_TRUE(contains(ls.out, "         1  old")) << ls.out;
    EXPECT_TRUE(contains(ls.err, "koxctl file ls: large: There is no file of that name!"))
        << ls.err;

    // Fails on the local side, and the message names the local path, not the reader.
    Outcome no_local = koxctl({"file", "put", "--port", port_, dir.file("absent")});
    EXPECT_EQ(no_local.exit_code, 1);
    EXPECT_TRUE(contains(no_local.err, "cannot read " + dir.file("absent"))) << no_local.err;
}

// Every bit of `data` as the hex text kox-sim's --file takes.
std::string hex_of(const std::string &data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // The loop variable is unsigned for this line: with a signed char, a byte from 0x80 on would
    // shift to a negative index.
    for (unsigned char c : data) hex += {kDigits[c >> 4], kDigits[c & 15]};
    return hex;
}

// Files in `dir` whose name holds the temporary file's mark.
int temporary_files(const kox_test::TempDir &dir) {
    // Used to show that a finished or failed get leaves nothing behind, and that a running one has
    // begun to write.
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        n += e.path().filename().string().find(".koxctl-") != std::string::npos;
    return n;
}

// The first File.ReadBlock answer comes after the block's 3023 ms timeout;
// the request is repeated and answered at once. The copy is exact (the late
// answer is never taken for the repeat's) or the get fails and saves nothing.
TEST_F(KoxctlFile, LateFirstBlockIsNeverSavedTwice) {
    std::string data = random_text(1000);
    // 3300 ms is 277 ms past the timeout, so the late answer arrives after the request has been
    // given up. The block it holds would be saved twice if it were taken for the answer to a later
    // request.
    start({"--file", "data=" + hex_of(data), "--fault", "late=3300,cmd=File.ReadBlock"});
    kox_test::TempDir dir;
    Outcome get = koxctl({"file", "get", "--port", port_, "data", dir.file("data")});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(kox_test::read_file(dir.file("data")), data);
    EXPECT_EQ(temporary_files(dir), 0);
}

TEST_F(KoxctlFile, SavedFilesGetTheUmasksModeOrKeepTheReplacedFilesMode) {
    start({"--file", "f=414243"});
    kox_test::TempDir dir;
    // A new file then gets 0666 without the bits of 027, which is 0640.
    mode_t saved_mask = umask(027);
    Outcome fresh = koxctl({"file", "get", "--port", port_, "f", dir.file("new")});
    std::ofstream(dir.file("old")) << "old";
    // Mode 0604 could not result from this umask, so finding it afterwards proves that the old
    // file's mode was carried over.
    chmod(dir.file("old").c_str(), 0604);
    Outcome replaced = koxctl({"file", "get", "--port", port_, "f", dir.file("old")});
    // Restored before the checks, because an ASSERT may leave the test at once.
    umask(saved_mask);
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(dir.file("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The mode is the old one but the content is the new one: the file was replaced.
    EXPECT_EQ(kox_test::read_file(dir.file("old")), "ABC");
}

TEST_F(KoxctlFile, FailuresSayWhyTheLocalFileOrTheCloseFailed) {
    // With times=all no close is ever answered, so repeating does not help. The first get fails
    // earlier, at the local path.
    start({"--file", "f=414243", "--fault", "drop,cmd=File.Close,times=all"});
    kox_test::TempDir dir;
    // The directory does not exist, and the system's own reason has to be part of the message.
    Outcome nowhere = koxctl({"file", "get", "--port", port_, "f", dir.file("no/such/dir")});
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_TRUE(contains(nowhere.err, "cannot write " + dir.file("no/such/dir") +
                                          ": No such file or directory"))
        << nowhere.err;

    std::ofstream(dir.file("up")) << std::string(300, 'u');
    Outcome put = koxctl({"file", "put", "--port", port_, dir.file("up")});
    EXPECT_EQ(put.exit_code, 1);
    // All the data went out, but without a confirmed close koxctl cannot tell whether the reader
    // kept the file, so it reports a failure and says how far it came.
    EXPECT_TRUE(contains(put.err, "all 300 bytes were sent, but closing up on the reader failed"))
        << put.err;
}

TEST_F(KoxctlFile, UnconfirmedCloseMakesAGetFailAndSaveNothing) {
    start({"--file", "f=414243", "--fault", "drop,cmd=File.Close"});
    kox_test::TempDir dir;
    Outcome get = koxctl({"file", "get", "--port", port_, "f", dir.file("f")});
    // All 3 bytes were read, yet the get fails: neither the target nor the temporary file may
    // remain, so an unconfirmed copy cannot be mistaken for a good one.
    EXPECT_EQ(get.exit_code, 1);
    EXPECT_TRUE(contains(get.err, "closing f from the reader failed after 3 bytes")) << get.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("f")));
    EXPECT_EQ(temporary_files(dir), 0);
}

TEST_F(KoxctlFile, RetriesCoverOpeningAndCreating) {
    // Two answers are lost for each kind of open; --retries 3 leaves enough tries for both to get
    // through.
    start({"--file", "f=414243", "--fault", "drop,cmd=File.OpenRead,times=2", "--fault",
           "drop,cmd=File.OpenWrite,times=2"});
    kox_test::TempDir dir;
    std::ofstream(dir.file("up")) << "up";
    Outcome put = koxctl({"file", "put", "--retries", "3", "--port", port_, dir.file("up")});
    EXPECT_EQ(put.exit_code, 0) << put.err;
    Outcome get = koxctl({"file", "get", "--retries", "3", "--port", port_, "f", dir.file("f")});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(kox_test::read_file(dir.file("f")), "ABC");
}

// A get paced at 9600 bit/s takes about a minute for 64 KiB: each signal
// ends it early, and its temporary file goes with it.
TEST_F(KoxctlFile, SignalsDuringAGetRemoveItsTemporaryFile) {
    // The source lies in a directory of its own, so whatever is found in `dir` was put there by
    // the get.
    kox_test::TempDir dir, store;
    std::ofstream(store.file("big"), std::ios::binary) << random_text(64 * 1024);
    start({"--pace", "--file", "big=@" + store.file("big")});
    // One simulator serves the three rounds, so an interrupted get must also leave the reader
    // ready for the next one.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int out_fd = -1, err_fd = -1;
        // spawn() is used directly because the test needs the pid to send a signal while koxctl is
        // still at work.
        pid_t pid = spawn({KOXCTL_PATH, "file", "get", "--port", port_, "--baud", "9600", "big",
                           dir.file("big")},
                          out_fd, err_fd);
        // Before the temporary file exists a signal would have nothing to remove and the test
        // would prove nothing, hence the wait of up to 20 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (temporary_files(dir) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(temporary_files(dir), 1) << "the get began writing";
        // A little longer, so that the signal falls into the transfer and not into the moment the
        // file is created.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out_fd);
        close(err_fd);
        // koxctl has to die of the signal itself and not exit with a code; a shell can then tell
        // that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_EQ(temporary_files(dir), 0) << sig;
        // The target must not exist either: a partial copy under the real name would look
        // complete.
        EXPECT_FALSE(std::filesystem::exists(dir.file("big"))) << sig;
    }
}

TEST(KoxctlFileUsage, WrongCommandLinesExitWithTwo) {
    // The port "x" does not exist. Exit code 2 shows that each line is refused before koxctl tries
    // to open it.
    const std::vector<std::vector<std::string>> lines = {
        {"file"},
        {"file", "copy", "--port", "x", "a"},
        {"file", "get", "a"},
        {"file", "get", "--port", "x", "--usb", "1", "a"},
        {"file", "get", "--port", "x"},
        {"file", "put", "--port", "x", "a", "b", "c"},
        {"file", "get", "--port", "x", "--retries", "0", "a"},
        {"file", "get", "--port", "x", "--colour", "a"},
        {"file", "get", "--usb", "1", "--baud", "9600", "a"},
    };
    for (const auto &line : lines) {
        Outcome run = koxctl(line);
        EXPECT_EQ(run.exit_code, 2) << line.size() << ": " << run.err;
        // The hint names the help of the file subcommand, not the general one.
        EXPECT_TRUE(contains(run.err, "Try 'koxctl file --help'")) << run.err;
    }
}

TEST_F(KoxctlFile, NamesLongerThan128CharactersAreRefusedBeforeSending) {
    start({});
    // 129 characters are one more than allowed. Exit code 2 tells this refusal from a reader that
    // does not know the file.
    Outcome run = koxctl({"file", "get", "--port", port_, std::string(129, 'n')});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(contains(run.err, "names on the reader have 1 to 128 characters")) << run.err;
}

TEST_F(KoxctlFile, ATerminalShowsAProgressBar) {
    start({});
    kox_test::TempDir dir;
    std::ofstream(dir.file("f")) << std::string(20000, 'p');
    int master = -1, slave = -1;
    // run_program() gives the child pipes, on which no bar is drawn, so this test starts koxctl
    // itself with stderr on a terminal.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The child needs the slave side alone, as its stderr.
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> args = {KOXCTL_PATH, "file", "put", "--port", port_, dir.file("f")};
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Must be closed here: while this process holds the slave, the master would not report the end
    // after koxctl has exited, and the loop would wait out its 30 s.
    close(slave);
    std::string bar;
    char buf[4096];
    pollfd fd{master, POLLIN, 0};
    while (poll(&fd, 1, 30000) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        // When the last user of the slave is gone, Linux answers the read with an error and not
        // with 0; both mean the end of the output.
        if (n <= 0) break;
        bar.append(buf, size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The carriage return takes the cursor back to the start of the line, so each update of the
    // bar overwrites the one before.
    EXPECT_TRUE(contains(bar, "\rput f [")) << bar;
    EXPECT_TRUE(contains(bar, "/20000 bytes")) << bar;
    EXPECT_TRUE(contains(bar, "ETA")) << bar;
}

} // namespace
