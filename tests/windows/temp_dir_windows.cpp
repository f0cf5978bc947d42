// support/temp_dir.h on Windows: a fresh directory under the user's temporary
// directory (inside the test's wine prefix), and environment changes that the
// library sees (it reads with GetEnvironmentVariableA).
#include "support/temp_dir.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kox_test {
namespace {

void set_variable(const char *name, const char *value) {
    _putenv_s(name, value ? value : "");
    SetEnvironmentVariableA(name, value);
}

} // namespace

TempDir::TempDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            base / ("kox-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_old_ = old != nullptr;
    if (old) old_ = old;
    set_variable(name, value);
}

ScopedEnv::~ScopedEnv() {
    set_variable(name_.c_str(), had_old_ ? old_.c_str() : nullptr);
}

} // namespace kox_test
