/*
 * Runs a program with its standard output on a pipe. The constructor forks and sets pid_ and out_,
 * which read_line() and stop() then use. Once stop() has reaped the child it sets pid_ to -1, so
 * the destructor's own call does nothing.
 */
#include "support/child_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace kox_test {

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const Env &env) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        for (const auto &[name, value] : env)
            value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; _exit skips the exit handlers inherited from the test.
        _exit(127);
    }
    // While this end stayed open, read_line() would never see the end of output.
    close(out[1]);
    out_ = fdopen(out[0], "r");
}

ChildProcess::~ChildProcess() {
    stop(SIGTERM);
    if (out_) fclose(out_);
}

std::string ChildProcess::read_line() {
    char line[512] = {};
    if (!out_ || !fgets(line, sizeof line, out_)) return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int ChildProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 ? status : -1;
}

} // namespace kox_test
