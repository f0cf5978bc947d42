// The serial binding against kox-sim on pseudo-terminals that wine maps to
// COM ports (scripts/test_windows.sh: COM1 a well reader, COM2 one that never
// answers, COM3 one whose answers break off). Without that mapping
// (KOX_WINE_COM_SIM unset) the tests skip: they never open a port they were
// not given.
#include "io/rs232.h"
#include "kox_cmd.h"
#include "kox_io_error.h"
#include "kox_protocol.h"
#include "kox_rs232.h"
#include "wine_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

class WindowsSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("KOX_WINE_COM_SIM")) GTEST_SKIP() << "no simulated readers on COM1..3";
    }
    void TearDown() override {
        if (stack) kox_destroy(stack);
    }
    // The standard stack over `port`, opened.
    kox_errcode open(const char *port, char parity = 'N') {
        stack = kox_create();
        EXPECT_EQ(kox_set_io(stack, kox_create_rs232(port, 115200, parity)), KOX_OK);
        return kox_open(stack);
    }
    kox_protocol *stack = nullptr;
};

TEST_F(WindowsSerial, ExchangesWithTheReaderUnderEveryFormOfItsName) {
    for (const char *name : {"COM1", "com1", "\\\\.\\COM1"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(open(name), KOX_OK);
        const char *kind = nullptr;
        kox_frame id;
        kox_frame_init(&id);
        ASSERT_EQ(kox_get_io_id(stack, &kind, &id), KOX_OK);
        EXPECT_STREQ(reinterpret_cast<const char *>(id.data), "COM1");
        kox_frame_deinit(&id);
        uint8_t info[KOX_SYS_INFO_LEN];
        EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(info), 7), "KOX-SIM");
        kox_destroy(stack);
        stack = nullptr;
    }
}

TEST_F(WindowsSerial, ManyExchangesInARowAllSucceed) {
    ASSERT_EQ(open("COM1"), KOX_OK);
    uint8_t info[KOX_SYS_INFO_LEN];
    int failures = 0;
    for (int i = 0; i < 2000; ++i) failures += kox_exec_Sys_GetInfo(stack, info) != KOX_OK;
    EXPECT_EQ(failures, 0);
}

TEST_F(WindowsSerial, ASilentReaderTimesOutAfterTheCommandTimeout) {
    ASSERT_EQ(open("COM2"), KOX_OK);
    uint8_t info[KOX_SYS_INFO_LEN];
    uint32_t start = kox_get_time();
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_CMD_TIMEOUT);
    EXPECT_GE(kox_get_time() - start, 50u) << "Sys.GetInfo waits 50 ms";
}

TEST_F(WindowsSerial, AnAnswerThatBreaksOffIsAFrameFormatErrorAndTheNextIsStillRead) {
    ASSERT_EQ(open("COM3"), KOX_OK);
    uint8_t info[KOX_SYS_INFO_LEN];
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_FRAMEFORMAT)
        << "the next command gets its own (broken) answer, not the rest of the last";
}

TEST_F(WindowsSerial, AMissingDeviceGivesOpenIoWithItsReason) {
    EXPECT_EQ(open("KOX-NO-SUCH-PORT"), KOX_ERR_OPEN_IO);
    kox_io_error e{};
    ASSERT_EQ(kox_get_io_error(stack, &e), KOX_OK);
    EXPECT_EQ(e.os_error, ENOENT);
    EXPECT_STREQ(e.device, "\\\\.\\KOX-NO-SUCH-PORT");
}

TEST_F(WindowsSerial, AMissingComPortGivesOpenIo) {
    KOX_REAL_WINDOWS_ONLY("under wine an unmapped COM port may lead to a device of the host");
    EXPECT_EQ(open("COM250"), KOX_ERR_OPEN_IO);
    kox_io_error e{};
    ASSERT_EQ(kox_get_io_error(stack, &e), KOX_OK);
    EXPECT_EQ(e.os_error, ENOENT);
}

TEST_F(WindowsSerial, APortIsOpenedExclusively) {
    KOX_REAL_WINDOWS_ONLY("wine shares serial ports");
    ASSERT_EQ(open("COM1"), KOX_OK);
    kox_protocol *second = kox_create_rs232("COM1", 115200, 'N');
    EXPECT_EQ(kox_open(second), KOX_ERR_OPEN_IO);
    kox_io_error e{};
    ASSERT_EQ(kox_get_io_error(second, &e), KOX_OK);
    EXPECT_EQ(e.os_error, EBUSY);
    kox_destroy(second);
}

} // namespace
