#include "kox_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Starts `argv` with stdout and stderr on pipes; returns the pid.
pid_t spawn(const std::vector<std::string> &args, int &out_fd, int &err_fd) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_fd = out[0];
    err_fd = err[0];
    return pid;
}

Outcome koxctl(std::vector<std::string> args) {
    args.insert(args.begin(), KOXCTL_PATH);
    int out_fd, err_fd;
    pid_t pid = spawn(args, out_fd, err_fd);
    Outcome run;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0 && poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(Koxctl, StatusByCodeOrNameShowsNameDescriptionAndPage) {
    for (const char *arg : {"0x02000023", "33554467", "KOX_ERR_TIMEOUT", "kox_err_timeout"}) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"status", arg});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "KOX_ERR_TIMEOUT (0x02000023)")) << run.out;
        EXPECT_TRUE(contains(run.out, "The response to a kox_recv_frame()")) << run.out;
        EXPECT_TRUE(contains(run.out, "/api-docs/c/errorcodes_8h.html")) << run.out;
    }
    Outcome device = koxctl({"status", "KOX_Dbg_DbgErrBusy", "0xFFFF0000"});
    EXPECT_EQ(device.exit_code, 0);
    EXPECT_TRUE(contains(device.out, "KOX_Dbg_DbgErrBusy (0x0001F301)"));
    EXPECT_TRUE(contains(device.out, "/api-docs/c/group__tesmaro__sdk.html"));
    EXPECT_TRUE(contains(device.out, "KOX_ERRMASK_GROUP (0xFFFF0000)"));
}

TEST(Koxctl, UnknownStatusIsExplainedByItsGroup) {
    Outcome device = koxctl({"status", "0x00010010"});
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_TRUE(contains(device.err, "command group 0x00 (Sys), status byte 0x10")) << device.err;
    Outcome library = koxctl({"status", "0x02000123"});
    EXPECT_EQ(library.exit_code, 1);
    EXPECT_TRUE(contains(library.err, "KOX_ERRGRP_COMM_TIMEOUT")) << library.err;
    Outcome name = koxctl({"status", "KOX_ERR_NOPE"});
    EXPECT_EQ(name.exit_code, 1);
    EXPECT_TRUE(contains(name.err, "no status named 'KOX_ERR_NOPE'")) << name.err;
}

TEST(Koxctl, CommandByCodeOrNameShowsNameAndPage) {
    for (const char *arg : {"0x1305", "4869", "Iso14a.RequestATS", "ISO14A.REQUESTATS"}) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"command", arg});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "Iso14a.RequestATS (0x1305)")) << run.out;
        EXPECT_TRUE(contains(run.out, "/refman/cmds/iso14a/requestats.html")) << run.out;
    }
}

TEST(Koxctl, UnknownCommandsFailWithAReason) {
    const std::pair<const char *, const char *> cases[] = {
        {"0x0002", "0x0002 is not in the command catalogue"},
        {"0x10004", "is not a command code (they have 16 bits)"},
        {"Sys.Nope", "no command named 'Sys.Nope'"},
    };
    for (const auto &[arg, reason] : cases) {
        SCOPED_TRACE(arg);
        Outcome run = koxctl({"command", arg});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(contains(run.err, reason)) << run.err;
    }
}

TEST(Koxctl, WrongCommandLinesExitWithTwoAndPointToHelp) {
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
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.back());
        Outcome run = koxctl(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(contains(run.err, "koxctl")) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(Koxctl, HelpListsEverySubcommandAndDescribesOne) {
    Outcome overview = koxctl({"--help"});
    EXPECT_EQ(overview.exit_code, 0);
    for (const char *sub : {"status", "command", "exec", "version"})
        EXPECT_TRUE(contains(overview.out, std::string("  ") + sub)) << sub;
    Outcome one = koxctl({"exec", "--help"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_TRUE(contains(one.out, "Usage: koxctl exec --port")) << one.out;
    EXPECT_EQ(koxctl({"help", "status"}).out, koxctl({"status", "-h"}).out);
}

TEST(Koxctl, VersionNamesTheLibraryItRunsWith) {
    Outcome run = koxctl({"version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains(run.out, std::string("kox_lib ") + kox_get_version())) << run.out;
    EXPECT_EQ(koxctl({"--version"}).out, run.out);
}

// A simulated reader on a pseudo-terminal, for the lifetime of the fixture.
class KoxctlExec : public ::testing::Test {
  protected:
    void start(std::vector<std::string> options) {
        options.insert(options.begin(), KOX_SIM_PATH);
        pid_ = spawn(options, out_fd_, err_fd_);
        std::string line;
        char c;
        pollfd fd{out_fd_, POLLIN, 0};
        while (poll(&fd, 1, 5000) > 0 && read(out_fd_, &c, 1) == 1 && c != '\n') line += c;
        ASSERT_FALSE(line.empty()) << "kox-sim printed no port";
        port_ = line;
    }
    void TearDown() override {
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
    EXPECT_TRUE(contains(run.out, "|koxctl test read")) << run.out;
}

TEST_F(KoxctlExec, SendsTheHexParameters) {
    start({"--ok-without-status", "--config", "0x0102/3=AABB"});
    for (const auto &params :
         std::vector<std::vector<std::string>>{{"01", "02", "03"}, {"010203"}, {"0102", "03"}}) {
        std::vector<std::string> args = {"exec", "--port=" + port_, "--timeout", "500",
                                         "sys.cfggetvalue"};
        args.insert(args.end(), params.begin(), params.end());
        Outcome run = koxctl(args);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "response: 3 bytes")) << run.out;
        EXPECT_TRUE(contains(run.out, "02 AA BB")) << run.out;
    }
}

TEST_F(KoxctlExec, ReaderStatusesAreNamedAndExitWithOne) {
    start({"--ok-without-status", "--deny", "Sys.GetInfo"});
    Outcome denied = koxctl({"exec", "--port", port_, "0x0004"});
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_TRUE(contains(denied.out, "status: KOX_ERR_COMMAND_DENIED (0x01000021)")) << denied.out;
    Outcome no_card = koxctl({"exec", "--port", port_, "VHL.GetSnr"});
    EXPECT_EQ(no_card.exit_code, 1);
    EXPECT_TRUE(contains(no_card.out, "KOX_VHL_ErrCardNotSelected (0x00010102)")) << no_card.out;
    EXPECT_TRUE(contains(no_card.out, "no card is selected")) << no_card.out;
}

TEST(KoxctlExecPort, MissingPortFailsWithTheOpenStatus) {
    Outcome run = koxctl({"exec", "--port", "/dev/koxctl-no-such-port", "Sys.GetInfo"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(contains(run.err, "cannot open /dev/koxctl-no-such-port")) << run.err;
    EXPECT_TRUE(contains(run.err, "KOX_ERR_OPEN_IO")) << run.err;
}

} // namespace
