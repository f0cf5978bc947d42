// Several stacks, each on its own thread and serial line, used at the same
// time: secure channel (both forms), logging into one shared file,
// annotations, the catalogue. The library keeps no shared mutable state
// between stacks; under ThreadSanitizer this test shows it.
#include "kox_lib.h"
#include "model/codes.h"
#include "model/secure_commands.h"
#include "sim/sim_thread.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2;
constexpr int kCommands = 12;
// Generous: a loaded machine under ThreadSanitizer is slow.
constexpr uint32_t kTimeout = 5000;

std::array<uint8_t, 16> level1_key() {
    std::array<uint8_t, 16> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(0xA0 + i);
    return k;
}

// The authentication commands have a fixed 100 ms timeout; a thread that
// was not scheduled in time may miss it, which is not what is tested here.
kox_errcode open_with_retries(kox_protocol *stack) {
    kox_errcode rc = KOX_ERR_INTERNAL;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rc = kox_open(stack);
        if (rc != KOX_ERR_CMD_TIMEOUT && rc != KOX_ERR_TIMEOUT) break;
        kox_close(stack);
    }
    return rc;
}

// One worker: opens a stack on its reader, runs commands inside annotations,
// closes, and does it again. Failures are counted, not asserted, off the
// main thread.
void work(int index, const std::string &port, const std::string &log_file,
          std::atomic<int> &failures) {
    const auto key = level1_key();
    const uint32_t flags = index % 2 ? KOX_SECURE_MAC_ONLY : 0;
    for (int round = 0; round < kRounds; ++round) {
        kox_protocol *stack = kox_create();
        bool ok =
            stack && kox_set_io(stack, kox_create_rs232(port.c_str(), 115200, 'N')) == KOX_OK &&
            kox_set_crypto(stack, kox_create_secure_channel(1, key.data(), flags)) == KOX_OK &&
            kox_set_log_path(stack, log_file.c_str()) == KOX_OK &&
            open_with_retries(stack) == KOX_OK;
        for (int i = 0; ok && i < kCommands; ++i) {
            kox_annotation_start(stack);
            const uint8_t set[] = {0x01, 0x02, uint8_t(index), 2, 0xAB, uint8_t(i)};
            uint8_t resp[64];
            uint32_t len = 0;
            kox_errcode rc = kox_exec_cmd(stack, kox::commands::code_named("Sys.CfgSetValue"), set,
                                          sizeof set, resp, sizeof resp, &len, kTimeout);
            const uint8_t get[] = {0x01, 0x02, uint8_t(index)};
            if (rc == KOX_OK)
                rc = kox_exec_cmd(stack, kox::commands::code_named("Sys.CfgGetValue"), get,
                                  sizeof get, resp, sizeof resp, &len, kTimeout);
            ok = rc == KOX_OK && len == 3 && resp[0] == 2 && resp[2] == uint8_t(i);
            if (ok)
                ok = kox_exec_cmd(stack, kox::commands::code_named("Sys.GetInfo"), nullptr, 0, resp,
                                  sizeof resp, &len, kTimeout) == KOX_OK;
            kox_annotation_end(stack, ok, "round trip");
            ok = ok && kox_map_errcode(KOX_ERR_TIMEOUT) && kox_map_cmdcode(0x0004) &&
                 kox_get_log_path(stack, nullptr);
        }
        if (!ok) ++failures;
        if (stack && kox_destroy(stack) != KOX_OK) ++failures;
    }
}

TEST(ConcurrentStacks, SecureLoggedStacksOnSeveralThreadsAtOnce) {
    kox_test::TempDir dir;
    const std::string log_file = dir.file("shared.html");
    // Read when each stack is created; set before any thread starts.
    kox_test::ScopedEnv logs("KOX_LOGS", "enabled");

    std::vector<std::unique_ptr<kox_test::SimThread>> readers;
    kox::sim::SecureKeys keys;
    keys[1] = level1_key();
    for (int i = 0; i < kThreads; ++i) {
        auto sim = std::make_unique<kox_test::SimThread>();
        kox::sim::install_secure_commands(sim->reader, keys);
        sim->start();
        readers.push_back(std::move(sim));
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back(work, i, readers[i]->path(), log_file, std::ref(failures));
    for (auto &t : workers) t.join();
    EXPECT_EQ(failures.load(), 0);

    // Every stack's commands are in the shared file, in its own sections.
    const std::string log = kox_test::read_file(log_file);
    size_t sections = 0;
    for (size_t at = log.find("round trip"); at != std::string::npos;
         at = log.find("round trip", at + 1))
        ++sections;
    EXPECT_EQ(sections, size_t(kThreads * kRounds * kCommands));
    for (auto &sim : readers) EXPECT_EQ(sim->stop(), 0);
}

} // namespace
