/*
 * Gives a test a scratch directory and a changed environment variable, both undone in the
 * destructors, so that nothing leaks into the next test when a scope ends early.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kox_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kox-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights come back first: remove_all cannot empty a directory whose write or search
    // permission a test took away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    // A variable set to an empty string counts as set and is restored as empty, not unset.
    had_old_ = old != nullptr;
    if (old) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_old_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace kox_test
