// A private, empty home for a benchmark run: HOME points at a fresh
// directory (so the traffic log finds no log directory of the user's), and
// is restored, the directory removed with what the run left in it, at the
// end. KOX_LOGS is unset at the end too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kox_bench {

class PrivateHome {
  public:
    PrivateHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kox-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        if (const char *home = std::getenv("HOME")) old_home_ = home;
        setenv("HOME", path_.c_str(), 1);
    }
    ~PrivateHome() {
        setenv("HOME", old_home_.c_str(), 1);
        unsetenv("KOX_LOGS");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::string old_home_;
};

} // namespace kox_bench
