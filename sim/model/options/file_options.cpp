// kox-sim options of the reader's file store.
#include "model/options/options.h"

#include <fstream>
#include <iterator>

namespace kox::sim {
namespace {

// Opening is checked apart from reading, so a missing or unreadable path fails before data is
// touched. On success data holds the file alone, since assign replaces what was there.
bool read_local_file(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Stream buffer iterators copy each byte as it stands, where >> would skip whitespace. An
    // empty file gives empty data.
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) error = "cannot read " + path;
    return !in.bad();
}

// The contents are decoded or read while the command line is parsed, so a bad path is reported
// before a reader exists.
bool file_option(const std::string &arg, SimSetup &s, std::string &error) {
    auto eq = arg.find('=');
    // The name travels with a one-byte length.
    if (eq == std::string::npos || eq == 0 || eq > 0xFF) {
        error = "expected NAME=HEX or NAME=@PATH (a name of 1 to 255 bytes)";
        return false;
    }
    // The split is at the first '=', so a path may hold more of them: a=@x=1 names file a and
    // reads x=1.
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    std::vector<uint8_t> data;
    if (!value.empty() && value[0] == '@') {
        if (!read_local_file(value.substr(1), data, error)) return false;
    } else if (!parse_hex_bytes(value, data)) {
        error = "the contents of " + name + " are not whole hex bytes";
        return false;
    }
    // The step keeps its own copies of name and data, because arg is gone when configure runs it.
    s.reader_steps.push_back([name, data](Reader &r) { r.state().files.put(name, data); });
    return true;
}

// parse_number checks only the upper bound, so the lower one is tested here.
bool number_setting(const std::string &arg, uint64_t min, uint64_t max, uint64_t &n,
                    std::string &error) {
    if (!parse_number(arg, max, n) || n < min) {
        error = "expected a number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    return true;
}

bool capacity_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint64_t n = 0;
    if (!number_setting(arg, 0, UINT32_MAX, n, error)) return false;
    s.reader_steps.push_back([n](Reader &r) { r.state().files.capacity = size_t(n); });
    return true;
}

bool block_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint64_t n = 0;
    // Zero is refused, and the upper bound makes the uint16_t cast below lossless.
    if (!number_setting(arg, 1, 0xFFFF, n, error)) return false;
    s.reader_steps.push_back([n](Reader &r) { r.state().files.block_size = uint16_t(n); });
    return true;
}

} // namespace

void add_file_options(OptionTable &options) {
    options.add("--file", "NAME=HEX|NAME=@PATH",
                "a file in the reader's file store, given in hex or read from PATH", file_option);
    options.add("--file-capacity", "N",
                "bytes the file store holds (1048576); preloaded files are never refused",
                capacity_option);
    options.add("--file-block", "N",
                "most data bytes per file block, announced on opening for writing (128)",
                block_option);
}

} // namespace kox::sim
