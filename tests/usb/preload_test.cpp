// The virtual USB reader outside the tests: kox-sim --usb with the reader
// model on one side, an unmodified program linked against the shared
// library (and so the real hidapi) on the other, joined by the preloadable
// hidapi stand-in.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class VirtualUsbReader : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::path(tmp_.path()) / "usb";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }
    void TearDown() override {
        for (pid_t pid : servers_) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    // Starts kox-sim --usb in a child process and waits for its socket.
    void serve(int64_t serial, unsigned short product_id = 1000) {
        std::string socket = dir_ / (std::to_string(serial) + ".sock");
        std::string serial_text = std::to_string(serial), pid_text = std::to_string(product_id);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            setenv("KOX_SIM_USB_DIR", dir_.c_str(), 1);
            execl(KOX_SIM, KOX_SIM, "--usb", serial_text.c_str(), "--usb-product-id",
                  pid_text.c_str(), "--usb-product", "Virtuel \xc3\xa9",
                  static_cast<char *>(nullptr));
            _exit(4);
        }
        servers_.push_back(pid);
        for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i) // 30 s
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(socket));
    }

    // Runs the probe under the preloaded stand-in; its standard output.
    std::string probe(const std::string &frame_hex) {
        std::string cmd = "KOX_SIM_USB_DIR='" + dir_.string() + "' LD_PRELOAD='" +
                          KOX_HIDSIM_PRELOAD +
                          "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 '" +
                          KOX_USB_PROBE + "' " + frame_hex;
        FILE *out = popen(cmd.c_str(), "r");
        std::string text;
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
        EXPECT_EQ(pclose(out), 0);
        return text;
    }

    kox_test::TempDir tmp_;
    std::filesystem::path dir_;
    std::vector<pid_t> servers_;
};

TEST_F(VirtualUsbReader, UnmodifiedProgramFindsAndUsesIt) {
    serve(912345678);
    // Sys.GetInfo, normal mode: the model answers 04 00 04 <len> <text>.
    std::string out = probe("0C00040000");
    EXPECT_NE(out.find("reader USB/HID 12345678 \"Virtuel ?\" rc=00000000 answer=040004"),
              std::string::npos)
        << out;
}

TEST_F(VirtualUsbReader, SeveralServersAreSeveralReaders) {
    serve(111);
    serve(222, 40000);
    std::string out = probe("0C00040000");
    EXPECT_NE(out.find("reader USB/HID 00000111"), std::string::npos) << out;
    EXPECT_NE(out.find("reader USB/HID 00000222"), std::string::npos) << out;
    EXPECT_EQ(out.find("rc=0400"), std::string::npos) << out;
}

TEST_F(VirtualUsbReader, SocketsInADirectoryOthersCanReachAreIgnored) {
    serve(111);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(probe(""), "");
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    EXPECT_NE(probe("").find("00000111"), std::string::npos);
}

TEST_F(VirtualUsbReader, NoServerNoReader) {
    EXPECT_EQ(probe(""), "");
}

} // namespace
