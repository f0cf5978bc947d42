// What the ISO 14443 test program sees of every kox_exec_command call: it
// is linked with --wrap=kox_exec_command, and exec_seam.cpp counts the
// calls, keeps the last response size asked for and counts timeouts.
#pragma once

#include <cstdint>

namespace kox_drv_test {

struct ExecSeen {
    int calls = 0;
    uint32_t resp_size = 0;
    int timeouts = 0; // results KOX_DRV_TIMEOUT
};
extern ExecSeen g_exec_seen;

} // namespace kox_drv_test
