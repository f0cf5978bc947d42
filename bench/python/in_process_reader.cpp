// The in-process reader for the Python benchmark (exec_overhead.py), and the
// C loop it is measured against: a small shared library over libkox_lib.so,
// loaded with ctypes into the same process as the kox package.
#include "in_process_reader.h"

#include "kox_lib.h"

#include <cstdint>

#define BENCH_API extern "C" __attribute__((visibility("default")))

// The reader layer (closed) for a stack of the kox package.
BENCH_API kox_protocol *kox_bench_reader(void) {
    return kox_bench::InProcessReader::create();
}

// Runs `command` `n` times on `stack` as Reader.exec does (no parameters,
// the answer into `buffer`); the first failure's status, or KOX_OK.
BENCH_API kox_errcode kox_bench_exec_loop(kox_protocol *stack, uint16_t command, uint32_t n,
                                          uint8_t *buffer, uint32_t size, uint32_t timeout) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t length = 0;
        kox_errcode rc = kox_exec_cmd(stack, command, nullptr, 0, buffer, size, &length, timeout);
        if (rc != KOX_OK) return rc;
    }
    return KOX_OK;
}
