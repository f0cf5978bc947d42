/*
 * Returns a file's raw bytes; a path that cannot be opened gives "".
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

namespace kox_test {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace kox_test
