// Bytes on the wire and the receive rules, against a real pseudo-terminal
// whose master side the test drives as the device.
#include "io/rs232.h"
#include "rs232/pty_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kox::rs232::Rs232;
using kox_test::PtyPair;
using namespace std::chrono_literals;

struct Rs232Io : ::testing::Test {
    PtyPair pty;
    kox_protocol *p = nullptr;
    void SetUp() override {
        p = kox_create_rs232(pty.slave_path().c_str(), 115200, 'N');
        ASSERT_EQ(kox_open(p), KOX_OK);
    }
    void TearDown() override { kox_destroy(p); }
    int fd() const { return reinterpret_cast<Rs232 *>(p)->port; }
    std::vector<uint8_t> received() const {
        return {p->recv_frm.data, p->recv_frm.data + p->recv_frm.len};
    }
    // Writes `bytes` from the device side after `delay`, in the background.
    std::thread later(std::chrono::milliseconds delay, const std::vector<uint8_t> &bytes) {
        return std::thread([this, delay, bytes] {
            std::this_thread::sleep_for(delay);
            pty.write(bytes);
        });
    }
};

std::vector<uint8_t> every_byte_value() {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    return all;
}

TEST_F(Rs232Io, SentBytesReachTheWireUnchanged) {
    // XON, XOFF, CR, LF, NUL, ^C, ^Z, DEL and 0xFF are data like any other.
    std::vector<uint8_t> frame{0x0C, 0x11, 0x13, 0x0D, 0x0A, 0x00, 0x03, 0x1A, 0x7F, 0xFF, 0x04};
    kox_frame_write(&p->send_frm, frame.data(), uint32_t(frame.size()));
    ASSERT_EQ(kox_send_frame(p), KOX_OK);
    EXPECT_EQ(pty.read(frame.size()), frame);
    auto all = every_byte_value();
    kox_frame_write(&p->send_frm, all.data(), uint32_t(all.size()));
    ASSERT_EQ(kox_send_frame(p), KOX_OK);
    EXPECT_EQ(pty.read(all.size()), all);
}

TEST_F(Rs232Io, ReceivedBytesArriveUnchanged) {
    auto all = every_byte_value();
    pty.write(all);
    ASSERT_EQ(kox_recv_fix_frame(p, 1000, 256), KOX_OK);
    EXPECT_EQ(received(), all);
}

TEST_F(Rs232Io, SilentLineTimesOutAfterTheReceiveTimeout) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kox_recv_fix_frame(p, 100, 4), KOX_ERR_TIMEOUT);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(p->recv_time, 100u);
    EXPECT_GE(took, 99ms);
    EXPECT_LT(took, 5s);
}

TEST_F(Rs232Io, ReaderThatStallsMidFrameGivesFrameFormat) {
    pty.write({0x84, 0x00, 0x04});
    EXPECT_EQ(kox_recv_fix_frame(p, 1000, 6), KOX_ERR_FRAMEFORMAT);
    EXPECT_LT(p->recv_time, 1000u); // the inter-byte timeout ended it, not the receive timeout
}

TEST_F(Rs232Io, GapsAboveTheInterbyteTimeoutBreakAChunkUntilItIsRaised) {
    for (uint32_t interbyte : {20u, 300u}) {
        ASSERT_EQ(kox_set_rs232_interbyte_timeout(p, interbyte), KOX_OK);
        std::thread device([this] {
            for (uint8_t b : {0x01, 0x02, 0x03}) {
                pty.write({b});
                std::this_thread::sleep_for(100ms);
            }
        });
        kox_errcode rc = kox_recv_fix_frame(p, 1000, 3);
        device.join();
        if (interbyte == 20u) {
            EXPECT_EQ(rc, KOX_ERR_FRAMEFORMAT);
            ASSERT_EQ(kox_flush(p), KOX_OK);
        } else {
            EXPECT_EQ(rc, KOX_OK);
            EXPECT_EQ(received(), (std::vector<uint8_t>{1, 2, 3}));
        }
    }
}

// Asks for one byte, then three more: two chunks.
int one_then_three(kox_frame *frame, void *) {
    if (frame->len == 0) return 1;
    return frame->len < 4 ? int(4 - frame->len) : 0;
}

TEST_F(Rs232Io, LaterChunksWaitOnlyForTheTimeLeft) {
    // First byte after 150 ms, the rest 300 ms later: the second chunk has
    // 2000 - 150 ms of receive time left, so it completes. (The margins are
    // wide so that a late writer thread on a loaded machine changes nothing.)
    std::thread a = later(150ms, {0xA0});
    std::thread b = later(450ms, {0xA1, 0xA2, 0xA3});
    EXPECT_EQ(kox_recv_frame(p, 2000, one_then_three, nullptr), KOX_OK);
    a.join();
    b.join();
    EXPECT_EQ(received(), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_GE(p->recv_time, 440u);
    EXPECT_LE(p->recv_time, 2000u + 100u);

    // With 600 ms, the time is used up before the second chunk begins: the
    // frame began, so this is a format error, not a timeout.
    std::thread c = later(150ms, {0xB0});
    std::thread d = later(1500ms, {0xB1, 0xB2, 0xB3});
    EXPECT_EQ(kox_recv_frame(p, 600, one_then_three, nullptr), KOX_ERR_FRAMEFORMAT);
    c.join();
    d.join();
    EXPECT_GE(p->recv_time, 590u);
}

TEST_F(Rs232Io, BytesAlreadyWaitingAreTakenWhenNoReceiveTimeIsLeft) {
    // With the receive time used up, every chunk still gets the bytes the
    // driver holds; only waiting for more is over.
    pty.write({0xC0, 0xC1, 0xC2, 0xC3});
    ASSERT_TRUE(pty.wait_pending_on(fd(), 4));
    EXPECT_EQ(kox_recv_frame(p, 0, one_then_three, nullptr), KOX_OK);
    EXPECT_EQ(received(), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(kox_recv_frame(p, 0, one_then_three, nullptr), KOX_ERR_TIMEOUT) << "silent line";
    EXPECT_EQ(p->recv_time, 0u);
}

TEST_F(Rs232Io, CheckerThatRefusesGivesPayloadFormat) {
    pty.write({1, 2, 3, 4, 5});
    auto refuse_after_two = [](kox_frame *frame, void *) { return frame->len < 2 ? 2 : -1; };
    EXPECT_EQ(kox_recv_frame(p, 500, refuse_after_two, nullptr), KOX_ERR_PAYLOAD_FORMAT);
}

std::vector<long> g_flush_reads;

TEST_F(Rs232Io, FlushReadsSixteenAtATimeUntilAShortRead) {
    std::vector<uint8_t> waiting(40, 0x5A);
    pty.write(waiting);
    ASSERT_TRUE(pty.wait_pending_on(fd(), 40));
    g_flush_reads.clear();
    kox::rs232::set_flush_observer([](long n) { g_flush_reads.push_back(n); });
    EXPECT_EQ(kox_flush(p), KOX_OK);
    kox::rs232::set_flush_observer(nullptr);
    EXPECT_EQ(g_flush_reads, (std::vector<long>{16, 16, 8}));
    pty.write({0x42});
    ASSERT_EQ(kox_recv_fix_frame(p, 500, 1), KOX_OK);
    EXPECT_EQ(received(), (std::vector<uint8_t>{0x42}));
}

TEST_F(Rs232Io, FlushOfAnEmptyLineReturnsAtOnce) {
    g_flush_reads.clear();
    kox::rs232::set_flush_observer([](long n) { g_flush_reads.push_back(n); });
    EXPECT_EQ(kox_flush(p), KOX_OK);
    kox::rs232::set_flush_observer(nullptr);
    EXPECT_EQ(g_flush_reads, (std::vector<long>{0}));
}

// Writes `bytes` from the device side in pieces of `piece` bytes, `gap`
// apart, until done or stopped.
class PacedWriter {
  public:
    PacedWriter(const PtyPair &pty, const std::vector<uint8_t> &bytes, size_t piece,
                std::chrono::microseconds gap)
        : thread_([this, &pty, bytes, piece, gap] {
              for (size_t at = 0; at < bytes.size() && !stop_; at += piece) {
                  size_t n = std::min(piece, bytes.size() - at);
                  pty.write({bytes.begin() + long(at), bytes.begin() + long(at + n)});
                  std::this_thread::sleep_for(gap);
              }
          }) {}
    ~PacedWriter() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(Rs232Io, TricklingReaderCannotStretchAReceive) {
    // One byte every 15 ms keeps every gap under the inter-byte timeout; the
    // chunk rule alone would let 400 bytes take 6 s. The receive ends after
    // its 100 ms plus twice the line time of 400 bytes plus 20 ms.
    PacedWriter device(pty, std::vector<uint8_t>(400, 0x33), 1, std::chrono::milliseconds(15));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kox_recv_fix_frame(p, 100, 400), KOX_ERR_FRAMEFORMAT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(Rs232Slow, LongAnswerAtALowBitRateStillArrives) {
    // 1000 bytes at 9600 bit/s take 1.04 s on the line, far beyond a 100 ms
    // receive timeout; a reader sending them at 800 bytes/s is served.
    PtyPair pty;
    kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    ASSERT_EQ(kox_open(p), KOX_OK);
    ASSERT_EQ(kox_set_rs232_interbyte_timeout(p, 100), KOX_OK);
    std::vector<uint8_t> answer(1000);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = uint8_t(i * 7);
    {
        PacedWriter device(pty, answer, 20, std::chrono::milliseconds(25));
        ASSERT_EQ(kox_recv_fix_frame(p, 100, uint32_t(answer.size())), KOX_OK);
    }
    EXPECT_EQ(std::vector<uint8_t>(p->recv_frm.data, p->recv_frm.data + p->recv_frm.len), answer);
    EXPECT_GT(p->recv_time, 100u);
    kox_destroy(p);
}

TEST(Rs232Slow, ReaderThatStopsReadingCannotHoldASend) {
    // Nobody reads the device side: the write stalls once the terminal's
    // buffer is full. It may take twice the line time of the frame plus one
    // inter-byte timeout (1.3 s for 256 KiB at 4 Mbit/s), not 10 ms per byte.
    PtyPair pty;
    kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 4000000, 'N');
    ASSERT_EQ(kox_open(p), KOX_OK);
    std::vector<uint8_t> frame(256 * 1024, 0x5A);
    kox_frame_write(&p->send_frm, frame.data(), uint32_t(frame.size()));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kox_send_frame(p), KOX_ERR_WRITE_IO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    kox_destroy(p);
}

TEST_F(Rs232Io, DeviceThatGoesAwayIsAReadFailureNotATimeout) {
    pty.close_master();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kox_recv_fix_frame(p, 3000, 4), KOX_ERR_READ_IO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    kox_frame_write(&p->send_frm, "\x0C", 1);
    EXPECT_EQ(kox_send_frame(p), KOX_ERR_WRITE_IO);
}

} // namespace
