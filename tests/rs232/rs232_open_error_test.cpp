// The operating system's reason for a port that cannot be opened reaches the
// caller through kox_get_io_error, while kox_open keeps answering
// KOX_ERR_OPEN_IO.
#include "kox_io_error.h"
#include "kox_lib.h"
#include "rs232/pty_pair.h"
#include "support/open_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kox_test::OpenFailure;
using kox_test::PtyPair;
using kox_test::TempDir;

// Provokes failing opens and checks that the system error number, its text and the device path can
// be read afterwards, both from a whole stack and from the transport alone. The helper fetches the
// record for the tests, which also cover its reset by a successful open, objects that never failed
// and null arguments. The permission case runs in a child process that gives up root and reports
// through its exit code.
kox_io_error io_error_of(kox_protocol *p) {
    kox_io_error e;
    // A nonzero fill, so a field that the call leaves unwritten cannot pass for 0 or an empty
    // string.
    memset(&e, 0x55, sizeof e);
    EXPECT_EQ(kox_get_io_error(p, &e), KOX_OK);
    return e;
}

TEST(Rs232OpenError, EachReasonIsKeptWithTheDeviceAndTheStatusStaysOpenIo) {
    for (OpenFailure &failure : kox_test::open_failures()) {
        SCOPED_TRACE(failure.name);
        // A new directory for each case keeps one failure's files away from the next.
        TempDir scratch;
        std::string path = failure.prepare(scratch, failure);
        // Through the standard stack, as applications use it.
        kox_protocol *stack = kox_create();
        ASSERT_EQ(kox_set_io(stack, kox_create_rs232(path.c_str(), 115200, 'N')), KOX_OK);
        // The status is the same for each reason; only the record read next tells them apart.
        EXPECT_EQ(kox_open(stack), KOX_ERR_OPEN_IO);
        kox_io_error e = io_error_of(stack);
        EXPECT_EQ(e.os_error, failure.os_error) << strerror(e.os_error);
        // strerrordesc_np gives the untranslated description, so the expected text does not depend
        // on the locale.
        EXPECT_STREQ(e.text, strerrordesc_np(failure.os_error));
        EXPECT_EQ(std::string(e.device), path);
        // The transport itself answers the same.
        EXPECT_EQ(io_error_of(kox_get_layer(stack, KOX_LAYER_IO)).os_error, failure.os_error);
        kox_destroy(stack);
    }
}

TEST(Rs232OpenError, ASuccessfulOpenForgetsTheLastReason) {
    PtyPair pty;
    kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    {
        // The block bounds the holder's lifetime: the lock has to be gone before the second
        // kox_open below.
        kox_test::FlockHolder holder(pty.slave_path());
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(kox_open(p), KOX_ERR_OPEN_IO);
        // A lock held elsewhere is reported as EBUSY, the same number the kernel gives for an
        // exclusive terminal.
        EXPECT_EQ(io_error_of(p).os_error, EBUSY);
    }
    // The same object is opened again, since a new one would have no earlier reason to forget.
    EXPECT_EQ(kox_open(p), KOX_OK);
    kox_io_error e = io_error_of(p);
    EXPECT_EQ(e.os_error, 0);
    EXPECT_STREQ(e.text, "");
    EXPECT_STREQ(e.device, "");
    kox_destroy(p);
}

TEST(Rs232OpenError, NothingIsRecordedForOtherObjectsAndNullIsRefused) {
    kox_protocol *stack = kox_create(); // placeholder at layer 1
    EXPECT_EQ(io_error_of(stack).os_error, 0);
    // Never opened, so the test does not depend on such a device being present.
    kox_protocol *fresh = kox_create_rs232("ttyS0", 9600, 'N');
    EXPECT_EQ(io_error_of(fresh).os_error, 0);
    kox_io_error e;
    EXPECT_EQ(kox_get_io_error(nullptr, &e), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_get_io_error(stack, nullptr), KOX_ERR_INVALID_API_CALL);
    kox_destroy(fresh);
    kox_destroy(stack);
}

// A user without access to the device node: the pseudo-terminal belongs to
// root with mode 0600, opened by nobody.
TEST(Rs232OpenError, UnprivilegedUserGetsPermissionDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    PtyPair pty;
    ASSERT_EQ(chmod(pty.slave_path().c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
        // Each step has its own exit code, so the parent's failure message shows which one went
        // wrong: 3 the status, 4 the recorded reason, 5 the device path.
        if (kox_open(p) != KOX_ERR_OPEN_IO) _exit(3);
        kox_io_error e;
        if (kox_get_io_error(p, &e) != KOX_OK || e.os_error != EACCES) _exit(4);
        _exit(strcmp(e.device, pty.slave_path().c_str()) == 0 ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, hence the fatal check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

namespace {

// A transport is told by its own record, never by a protocol id: an
// application's object that carries a transport's id is not read as one.
TEST(TransportRecords, AnApplicationObjectWithATransportsIdIsNotTakenForIt) {
    for (uint32_t id : {uint32_t(KOX_PROTOCOL_RS232), uint32_t(KOX_PROTOCOL_USB_HID)}) {
        kox_protocol *custom = kox_create_custom(1);
        ASSERT_NE(custom, nullptr);
        custom->protocol_id = id;
        kox_io_error e{};
        EXPECT_EQ(kox_get_io_error(custom, &e), KOX_OK) << id;
        EXPECT_EQ(e.os_error, 0) << id;
        EXPECT_EQ(kox_set_rs232_interbyte_timeout(custom, 5), KOX_ERR_INVALID_API_CALL) << id;
        kox_usb_hid_info info{};
        EXPECT_EQ(kox_get_usb_hid_info(custom, &info), KOX_ERR_INVALID_API_CALL) << id;
        custom->protocol_id = KOX_PROTOCOL_CUSTOM + 1;
        kox_destroy(custom);
    }
}

} // namespace
