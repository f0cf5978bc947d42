// Catalogue look-ups: one bisection over the sorted code column, no allocation.
#include "kox_catalog.h"
#include "kox_device_status.h"

#include <benchmark/benchmark.h>

namespace {

// Times look-ups over a rotating set of codes, one fixed code and a sweep of command codes.
void BM_MapErrcodeFound(benchmark::State &state) {
    const kox_errcode codes[] = {KOX_OK, KOX_Sys_ErrCfgFull, KOX_Desfire_ErrAppNotFound,
                                 KOX_ERR_TIMEOUT, KOX_ERRMASK_GROUP};
    std::size_t i = 0;
    // The 5 must match the length of codes: a larger divisor would read past the array.
    for (auto _ : state) benchmark::DoNotOptimize(kox_map_errcode(codes[i++ % 5]));
}
BENCHMARK(BM_MapErrcodeFound);

void BM_MapErrcodeMissing(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(kox_map_errcode(0x02000024));
}
BENCHMARK(BM_MapErrcodeMissing);

void BM_MapCmdcodeToDocurl(benchmark::State &state) {
    unsigned code = 0;
    // The mask wraps the sweep, so 0xFFFF is followed by 0.
    for (auto _ : state) benchmark::DoNotOptimize(kox_map_cmdcode_to_docurl(code++ & 0xFFFF));
}
BENCHMARK(BM_MapCmdcodeToDocurl);

} // namespace
