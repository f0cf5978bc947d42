// The legacy driver's sessions opened, used and closed from several threads
// at once: serial sessions and crypto sessions over adopted stacks, each
// thread on its own reader, all sharing the driver's session table.
#include "kox_driver.h"
#include "kox_lib.h"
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
constexpr int kRounds = 3;
constexpr int kBaud115200 = 11;
constexpr uint32_t kCryptoMode = 0x40 | 0x10 | 1; // encrypted, authenticated, level 1

std::array<uint8_t, 16> level1_key() {
    std::array<uint8_t, 16> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(0x30 + i);
    return k;
}

// A plain serial session on COM<index + 1>, or a crypto session over an
// adopted stack on the same reader.
bool open_session(int index, const std::string &port, bool crypto, int *handle) {
    if (!crypto) return kox_open_serial_session(handle, index, kBaud115200, 0) == KOX_DRV_OK;
    kox_protocol *stack = kox_create();
    if (!stack || kox_set_io(stack, kox_create_rs232(port.c_str(), 115200, 'N')) != KOX_OK)
        return false;
    int base = -1;
    if (kox_open_koxlib_session(&base, stack) != KOX_DRV_OK) return false;
    const auto key = level1_key();
    return kox_open_crypto_session(handle, base, kCryptoMode, key.data()) == KOX_DRV_OK;
}

void work(int index, const std::string &port, std::atomic<int> &failures) {
    for (int round = 0; round < kRounds; ++round) {
        int h = -1;
        bool ok = open_session(index, port, (index + round) % 2 == 1, &h);
        for (int i = 0; ok && i < 5; ++i) {
            uint8_t resp[128];
            uint32_t len = 0, status = 0;
            ok = kox_exec_command(h, 0x00, 0x04, nullptr, 0, 5000, &status, resp, &len,
                                  sizeof resp) == KOX_DRV_OK &&
                 len > 0;
        }
        if (!ok) ++failures;
        if (h >= 0 && kox_close_session(h) != KOX_DRV_OK) ++failures;
    }
}

TEST(ConcurrentSessions, LegacySessionsOpenAndRunOnSeveralThreadsAtOnce) {
    kox_test::ScopedEnv logs("KOX_LOGS", "disabled");
    kox::sim::SecureKeys keys;
    keys[1] = level1_key();
    std::vector<std::unique_ptr<kox_test::SimThread>> readers;
    std::vector<std::unique_ptr<kox_test::ScopedEnv>> ports;
    for (int i = 0; i < kThreads; ++i) {
        auto sim = std::make_unique<kox_test::SimThread>();
        kox::sim::install_secure_commands(sim->reader, keys);
        sim->start();
        // Set before any thread starts: the driver reads KOX_COM<n> at open.
        ports.push_back(std::make_unique<kox_test::ScopedEnv>(
            ("KOX_COM" + std::to_string(i + 1)).c_str(), sim->path().c_str()));
        readers.push_back(std::move(sim));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back(work, i, readers[i]->path(), std::ref(failures));
    for (auto &t : workers) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (auto &sim : readers) EXPECT_EQ(sim->stop(), 0);
}

} // namespace
