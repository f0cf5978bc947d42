// The command functions: buffer and length rules, the convenience
// commands' parameters, timeouts and payload checks.
#include "reader_fixture.h"

#include <algorithm>
#include <array>

using kox_test::Bytes;

namespace {

// Runs the command functions on a reader stack over a scripted transport: a test queues wire
// responses, calls a function, then checks the status, the outputs and the frames and timeouts the
// transport recorded. ok_response() builds successful answers, while answers with an error status
// are written out as bytes. sent_params() and waited() look at the recorded traffic of the whole
// test, so their results depend on how many commands ran before.
class Commands : public kox_test::ReaderStack {
  protected:
    // The parameters of the one command sent (the wire frame after its header).
    Bytes sent_params() const {
        // Fits only a test that has sent exactly one command so far, and must be called before the
        // next one.
        auto frames = io.sent();
        EXPECT_EQ(frames.size(), 1u);
        if (frames.empty()) return {};
        // The header is five bytes: in 0C 00 08 03 00 01 02 03 the parameters start at 01.
        return Bytes(frames.back().begin() + 5, frames.back().end());
    }
    // The command timeout the layer waited with (receives run unlimited).
    uint32_t waited() const {
        // Gives the first receive timeout of the test, or 0 if nothing was received yet.
        return io.receive_timeouts().empty() ? 0 : io.receive_timeouts().front();
    }
};

// A wire response to `code` with status bit clear.
Bytes ok_response(uint16_t code, const Bytes &payload) {
    // The header is four bytes: code 0x0501 with payload AA BB becomes 04 05 01 02 AA BB. The
    // length has one byte, so a payload may not exceed 255 bytes.
    Bytes r(4 + payload.size());
    r[0] = 0x04;
    r[1] = uint8_t(code >> 8);
    r[2] = uint8_t(code);
    r[3] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}

} // namespace

TEST_F(Commands, InvalidArgumentsSendNothing) {
    uint8_t buf[4];
    uint32_t len = 0;
    // A null pointer is refused when its length is not zero; this holds for parameters and for the
    // response buffer.
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, nullptr, 3, buf, 4, &len, 100), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, nullptr, 0, nullptr, 4, &len, 100),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_cmd(nullptr, 0x0008, nullptr, 0, buf, 4, &len, 100),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_send_cmd(stack, 0x0008, nullptr, 1, 100, KOX_MODE_NORMAL),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_send_cmd(stack, 0x0008, nullptr, 0, 100, 4), KOX_ERR_INVALID_API_CALL);
    for (uint32_t mode : {0x100u, 0x103u, 0xFFFFFFFFu}) // not to be cut to a mode byte
        EXPECT_EQ(kox_send_cmd(stack, 0x0008, nullptr, 0, 100, mode), KOX_ERR_INVALID_API_CALL)
            << mode;
    EXPECT_EQ(kox_send_cmd(nullptr, 0x0008, nullptr, 0, 100, KOX_MODE_NORMAL),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_break_cmd(nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_recv_cmd(nullptr, buf, 4, &len, 100), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, nullptr), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_Sys_GetInfo(nullptr, buf), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_AR_GetMessage(stack, nullptr, nullptr, 4, &len), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_exec_Sys_CfgSetValue(stack, 1, 2, nullptr, 1), KOX_ERR_INVALID_API_CALL);
    // One byte over the longest value allowed.
    Bytes too_long(KOX_CFG_VALUE_MAX_LEN + 1, 0);
    EXPECT_EQ(kox_exec_Sys_CfgSetValue(stack, 1, 2, too_long.data(), uint32_t(too_long.size())),
              KOX_ERR_INVALID_API_CALL);
    // None of the calls above may have reached the transport.
    EXPECT_TRUE(io.journal().empty());
    EXPECT_EQ(kox_recv_cmd(stack, buf, 4, &len, 100), KOX_ERR_INVALID_API_CALL)
        << "nothing pending";
}

// kox_exec_cmd with a 4-byte buffer, with and without a length pointer.
struct BufferCase {
    size_t payload_len;
    // Without a length pointer the caller could not learn of a short answer, so the payload must
    // fill the buffer exactly.
    bool with_len;
    kox_errcode status;
    // Can be above zero on an error: a payload that is too long still fills the four bytes before
    // the call fails.
    size_t copied; // bytes of the payload that land in the buffer
};

TEST_F(Commands, ExecCopiesThePayloadByTheBufferRules) {
    const BufferCase cases[] = {
        {4, false, KOX_OK, 4},
        {3, false, KOX_ERR_PAYLOAD_FORMAT, 0},
        {5, false, KOX_ERR_PAYLOAD_FORMAT, 4},
        {0, true, KOX_OK, 0},
        {3, true, KOX_OK, 3},
        {4, true, KOX_OK, 4},
        {6, true, KOX_ERR_BUFFER_OVERFLOW, 4},
    };
    for (const BufferCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload_len << (c.with_len ? " with len" : ""));
        Bytes payload;
        // The bytes differ from each other and from zero, so an untouched buffer position can be
        // told from a copied one.
        for (size_t i = 0; i < c.payload_len; ++i) payload.push_back(uint8_t(0xA0 + i));
        io.reply(ok_response(0x1234, payload));
        std::array<uint8_t, 4> buf{};
        uint32_t len = 99;
        EXPECT_EQ(kox_exec_cmd(stack, 0x1234, nullptr, 0, buf.data(), 4,
                               c.with_len ? &len : nullptr, 100),
                  c.status);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(buf[i], i < c.copied ? payload[i] : 0) << i;
        if (c.with_len) {
            // The length reports what was copied, not what arrived: for a 6-byte payload it is 4.
            EXPECT_EQ(len, c.copied);
        }
    }
}

TEST_F(Commands, ExecWithoutBufferAcceptsOnlyAnEmptyPayload) {
    io.reply(ok_response(0x0009, {}));
    EXPECT_EQ(kox_exec_cmd(stack, 0x0009, nullptr, 0, nullptr, 0, nullptr, 100), KOX_OK);
    io.reply(ok_response(0x0009, {0x01}));
    EXPECT_EQ(kox_exec_cmd(stack, 0x0009, nullptr, 0, nullptr, 0, nullptr, 100),
              KOX_ERR_PAYLOAD_FORMAT);
    uint32_t len = 7;
    // With a length pointer the same one-byte payload counts as an overflow instead of a format
    // error, and the length becomes 0 since nothing could be copied.
    io.reply(ok_response(0x0009, {0x01}));
    EXPECT_EQ(kox_exec_cmd(stack, 0x0009, nullptr, 0, nullptr, 0, &len, 100),
              KOX_ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(len, 0u);
}

TEST_F(Commands, ReaderStatusLeavesBufferAndLengthUntouched) {
    // 0x84 is the usual 0x04 with the status bit set. The first payload byte, 0x0A, is the
    // reader's status and shows up in the low byte of the result; only 0xEE is left as payload.
    io.reply({0x84, 0x00, 0x08, 0x02, 0x0A, 0xEE});
    uint8_t buf[4] = {1, 2, 3, 4};
    uint32_t len = 77;
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, nullptr, 0, buf, 4, &len, 100), 0x0001000Au);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(payload(), Bytes{0xEE}) << "the payload stays readable in recv_frm";
}

TEST_F(Commands, CfgGetValueSendsKeyAndValueIdAndChecksTheLengthByte) {
    // The first payload byte must equal the number of bytes after it: 02 AA BB is a two-byte
    // value, while 03 or 01 in front of AA BB is a format error. Without a length pointer the
    // value must have exactly the requested size, and a size of 1 for a two-byte value is reported
    // as an invalid call.
    struct Case {
        Bytes payload;
        uint32_t size;
        bool with_len;
        kox_errcode status;
        Bytes value;
    } cases[] = {
        {{0x02, 0xAA, 0xBB}, 4, true, KOX_OK, {0xAA, 0xBB}},
        {{0x02, 0xAA, 0xBB}, 2, false, KOX_OK, {0xAA, 0xBB}},
        {{0x02, 0xAA, 0xBB}, 4, false, KOX_ERR_PAYLOAD_FORMAT, {}},
        {{0x02, 0xAA, 0xBB}, 1, true, KOX_ERR_INVALID_API_CALL, {}},
        {{0x03, 0xAA, 0xBB}, 4, true, KOX_ERR_PAYLOAD_FORMAT, {}},
        {{0x01, 0xAA, 0xBB}, 4, true, KOX_ERR_PAYLOAD_FORMAT, {}},
        {{}, 4, true, KOX_ERR_PAYLOAD_FORMAT, {}},
        {{0x00}, 0, false, KOX_OK, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload.size() << " bytes, size " << c.size);
        io.reply(ok_response(0x0008, c.payload));
        uint8_t buf[4] = {};
        uint32_t len = 99;
        EXPECT_EQ(
            kox_exec_Sys_CfgGetValue(stack, 0x0102, 0x03, buf, c.size, c.with_len ? &len : nullptr),
            c.status);
        // The key 0x0102 goes out high byte first, followed by the value id 03.
        EXPECT_EQ(io.sent().back(), (Bytes{0x0C, 0x00, 0x08, 0x03, 0x00, 0x01, 0x02, 0x03}));
        EXPECT_EQ(io.receive_timeouts().back(), 100u);
        if (c.status == KOX_OK) {
            EXPECT_EQ(Bytes(buf, buf + c.value.size()), c.value);
            if (c.with_len) {
                EXPECT_EQ(len, c.value.size());
            }
        }
    }
}

TEST_F(Commands, CfgGetValueTakesValuesUpTo128Bytes) {
    // One length byte and 128 value bytes, the largest answer accepted.
    Bytes payload(KOX_CFG_VALUE_MAX_LEN + 1, 0x5C);
    payload[0] = KOX_CFG_VALUE_MAX_LEN;
    Bytes value(KOX_CFG_VALUE_MAX_LEN);
    io.reply(ok_response(0x0008, payload));
    EXPECT_EQ(kox_exec_Sys_CfgGetValue(stack, 1, 1, value.data(), uint32_t(value.size()), nullptr),
              KOX_OK);
    EXPECT_EQ(value, Bytes(KOX_CFG_VALUE_MAX_LEN, 0x5C));

    payload.push_back(0x5C);
    // The length byte agrees with the 129 value bytes, so the answer is well formed and fails for
    // its size alone.
    payload[0] = KOX_CFG_VALUE_MAX_LEN + 1;
    io.reply(ok_response(0x0008, payload));
    uint32_t len = 0;
    EXPECT_EQ(kox_exec_Sys_CfgGetValue(stack, 1, 1, value.data(), uint32_t(value.size()), &len),
              KOX_ERR_BUFFER_OVERFLOW);
}

TEST_F(Commands, CfgSetValueSendsTheValueWithItsLength) {
    const uint8_t value[] = {0xAA, 0xBB};
    io.reply(ok_response(0x0009, {}));
    EXPECT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0102, 0x03, value, 2), KOX_OK);
    // Key, value id, then the length 02 in front of the two value bytes.
    EXPECT_EQ(sent_params(), (Bytes{0x01, 0x02, 0x03, 0x02, 0xAA, 0xBB}));
    EXPECT_EQ(waited(), 2000u);
    // A set command expects an empty answer, so even a single zero byte is a format error. The
    // null value is allowed because its length is 0.
    io.reply(ok_response(0x0009, {0x00}));
    EXPECT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0102, 0x03, nullptr, 0), KOX_ERR_PAYLOAD_FORMAT);
    io.reply({0x84, 0x00, 0x09, 0x01, 0x01});
    EXPECT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0102, 0x03, value, 2), KOX_ERR_STATUS(0x0009, 1));
}

TEST_F(Commands, GetInfoWantsExactly41Bytes) {
    for (size_t n : {40, 41, 42}) {
        SCOPED_TRACE(n);
        io.reply(ok_response(0x0004, Bytes(n, uint8_t(n))));
        std::array<uint8_t, KOX_SYS_INFO_LEN> info{};
        // One byte too few is a format error, one too many an overflow of the 41-byte buffer.
        kox_errcode expected = n == 41  ? KOX_OK
                               : n < 41 ? KOX_ERR_PAYLOAD_FORMAT
                                        : KOX_ERR_BUFFER_OVERFLOW;
        EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info.data()), expected);
        if (n == 41) {
            EXPECT_EQ(Bytes(info.begin(), info.end()), Bytes(41, 41));
        }
    }
    EXPECT_EQ(io.sent().back(), (Bytes{0x0C, 0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(waited(), 50u);
}

TEST_F(Commands, ArGetMessageSplitsTypeLengthAndMessage) {
    // The payload is a type byte, a length byte and the message: 01 02 AA BB is type 1 with two
    // bytes. The length must match what follows exactly, and the message must fit the size given.
    struct Case {
        Bytes payload;
        uint32_t size;
        kox_errcode status;
    } cases[] = {
        {{0x01, 0x02, 0xAA, 0xBB}, 4, KOX_OK},
        {{0x01, 0x02, 0xAA, 0xBB}, 2, KOX_OK},
        {{0x01, 0x02, 0xAA, 0xBB}, 1, KOX_ERR_BUFFER_OVERFLOW},
        {{0x01, 0x03, 0xAA, 0xBB}, 4, KOX_ERR_PAYLOAD_FORMAT},
        {{0x01, 0x01, 0xAA, 0xBB}, 4, KOX_ERR_PAYLOAD_FORMAT},
        {{0x01}, 4, KOX_ERR_PAYLOAD_FORMAT},
        {{}, 4, KOX_ERR_PAYLOAD_FORMAT},
        {{0x07, 0x00}, 0, KOX_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload.size() << " bytes, size " << c.size);
        io.reply(ok_response(0x0501, c.payload));
        // These start values show below that a failed call leaves type and length alone.
        uint8_t type = 0xEE, msg[4] = {};
        uint32_t len = 99;
        EXPECT_EQ(kox_exec_AR_GetMessage(stack, &type, msg, c.size, &len), c.status);
        if (c.status == KOX_OK) {
            EXPECT_EQ(type, c.payload[0]);
            EXPECT_EQ(len, c.payload[1]);
            EXPECT_EQ(Bytes(msg, msg + std::min<uint32_t>(len, sizeof msg)),
                      Bytes(c.payload.begin() + 2, c.payload.end()));
        } else {
            EXPECT_EQ(type, 0xEE);
            EXPECT_EQ(len, 99u);
        }
    }
    EXPECT_EQ(io.sent().back(), (Bytes{0x0C, 0x05, 0x01, 0x00, 0x00}));
    EXPECT_EQ(waited(), 100u);
    io.reply(ok_response(0x0501, {0x01, 0x01, 0xAA}));
    uint8_t msg[1];
    EXPECT_EQ(kox_exec_AR_GetMessage(stack, nullptr, msg, 1, nullptr), KOX_OK)
        << "type, len optional";
}

TEST_F(Commands, RepeatCommandCollectsResponsesUntilBroken) {
    for (uint8_t i = 1; i <= 3; ++i) io.reply(ok_response(0x0501, {i, i}));
    // One command is sent for all three answers; each receive below takes the next one.
    ASSERT_EQ(kox_send_cmd(stack, 0x0501, nullptr, 0, 100, KOX_MODE_REPEAT), KOX_OK);
    for (uint8_t i = 1; i <= 3; ++i) {
        uint8_t buf[2];
        uint32_t len = 0;
        EXPECT_EQ(kox_recv_cmd(stack, buf, sizeof buf, &len, 1000), KOX_OK);
        EXPECT_EQ(Bytes(buf, buf + len), (Bytes{i, i}));
    }
    uint8_t buf[2];
    // No answer is left, so this wait runs out. The repeating command is still active and has to
    // be ended by the break.
    EXPECT_EQ(kox_recv_cmd(stack, buf, 2, nullptr, 300), KOX_ERR_TIMEOUT);
    // No answer is queued for the break command, so success here means it does not wait for one.
    EXPECT_EQ(kox_break_cmd(stack), KOX_OK);
    EXPECT_EQ(io.sent().back(), (Bytes{0x0C, 0xFF, 0xFF, 0x00, 0x00}));
    io.reply(ok_response(0x0004, Bytes(41, 1)));
    uint8_t info[KOX_SYS_INFO_LEN];
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    EXPECT_EQ(io.flushes(), 2) << "before the first command and after the break";
}

TEST_F(Commands, RecvCmdKeepsTheCommandOverItsTimeouts) {
    ASSERT_EQ(kox_send_cmd(stack, 0x0008, nullptr, 0, 1000, KOX_MODE_NORMAL), KOX_OK);
    uint8_t buf[1];
    // Three waits of 300 ms use up 900 of the command's 1000 ms, and each ends as a plain receive
    // timeout with the command still pending. The fourth reaches the command's own limit after
    // another 100 ms and reports that instead.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kox_recv_cmd(stack, buf, 1, nullptr, 300), KOX_ERR_TIMEOUT);
    EXPECT_EQ(kox_recv_cmd(stack, buf, 1, nullptr, 300), KOX_ERR_CMD_TIMEOUT);
    EXPECT_EQ(kox_recv_cmd(stack, nullptr, 1, nullptr, 300), KOX_ERR_INVALID_API_CALL);
}

TEST_F(Commands, ClosedStackIsReportedAsIs) {
    ASSERT_EQ(kox_close(stack), KOX_OK);
    uint8_t info[KOX_SYS_INFO_LEN];
    // A closed stack has its own status, distinct from the one for invalid arguments, and the
    // command function passes it on unchanged.
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_CLOSED);
    EXPECT_EQ(kox_break_cmd(stack), KOX_ERR_CLOSED);
}
