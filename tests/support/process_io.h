// What the kernel counts of this process's input and output.
#pragma once

#include <fstream>
#include <string>

namespace kox_test {

// Write system calls made by this process so far (/proc/self/io), or -1.
inline long long write_calls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

} // namespace kox_test
