// The reader protocol layer, driven through a standard stack over a
// scripted reader connection: wire bytes, decoded statuses, state.
#include "reader_fixture.h"

#include <string>

using kox_test::Bytes;
using kox_test::ScriptedTransport;
using Event = kox_test::ScriptedTransport::Event;

namespace {

// Expected journal entries. The scripted connection logs flushes and sends in one list, so
// comparing whole event vectors checks their order as well as their number.
const Event kFlush{Event::Flush, {}};
Event sent(Bytes b) {
    return {Event::Send, std::move(b)};
}

class ReaderLayer : public kox_test::ReaderStack {};

// The same stack, but each scripted reply arrives as one whole packet instead of a byte stream.
// The end of the packet is then known, so a wrong length field is detected at once rather than by
// waiting.
class PacketReaderLayer : public kox_test::ReaderStack {
  protected:
    PacketReaderLayer() : ReaderStack(ScriptedTransport::Delivery::Packet) {}
};

} // namespace

// The control byte is 0x0C for a normal command, 0x0E for continuous and 0x0D for repeat. The code
// follows high byte first, but the length low byte first: code 0xA1B2 with the single parameter 9
// goes out as 0C A1 B2 01 00 09.
TEST_F(ReaderLayer, CommandsGoOnTheWireWithControlByteCodeAndLittleEndianLength) {
    struct Case {
        uint32_t mode;
        uint16_t code;
        Bytes params;
        Bytes wire;
    } cases[] = {
        {KOX_MODE_NORMAL, 0x0004, {}, {0x0C, 0x00, 0x04, 0x00, 0x00}},
        {KOX_MODE_NORMAL, 0x0008, {0, 1, 2}, {0x0C, 0x00, 0x08, 0x03, 0x00, 0, 1, 2}},
        {KOX_MODE_CONTINUOUS, 0x0008, {0, 1, 2}, {0x0E, 0x00, 0x08, 0x03, 0x00, 0, 1, 2}},
        {KOX_MODE_REPEAT, 0x0008, {0, 1, 2}, {0x0D, 0x00, 0x08, 0x03, 0x00, 0, 1, 2}},
        {KOX_MODE_NORMAL, 0xA1B2, {9}, {0x0C, 0xA1, 0xB2, 0x01, 0x00, 9}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(send_frame(c.mode, c.code, 50, c.params), KOX_OK);
        EXPECT_EQ(io.sent().back(), c.wire);
        // The layer holds one pending command at a time, so each case has to end idle. A break
        // does that for continuous and repeat mode but is refused for normal mode, which needs the
        // reply below. The wire bytes are compared before this call because a break is itself a
        // sent frame.
        ASSERT_EQ(kox_break_cmd(stack),
                  c.mode == KOX_MODE_NORMAL ? KOX_ERR_INVALID_API_CALL : KOX_OK);
        if (c.mode == KOX_MODE_NORMAL) {
            io.reply({0x04, static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code), 0});
            ASSERT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
        }
    }
}

// 300 is 0x012C, so the length field reads 2C 01, and the five header bytes bring the frame to 305
// bytes.
TEST_F(ReaderLayer, LongParameterBlockHasTwoByteLength) {
    Bytes params(300, 0x5A);
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 50, params), KOX_OK);
    Bytes wire = io.sent().back();
    ASSERT_EQ(wire.size(), 305u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{0x0C, 0x00, 0x08, 0x2C, 0x01}));

    Bytes largest(KOX_CMD_PARAMS_MAX_LEN, 1);
    // Answers the 300-byte command. Without this the second send would be refused because the
    // first is still pending.
    io.reply({0x04, 0x00, 0x08, 0x00});
    ASSERT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 50, largest), KOX_OK);
    EXPECT_EQ(io.sent().back().size(), 5u + KOX_CMD_PARAMS_MAX_LEN);
    // The largest parameter block fills both length bytes, so one more byte could not be expressed
    // on the wire.
    EXPECT_EQ(io.sent().back()[3], 0xFF);
    EXPECT_EQ(io.sent().back()[4], 0xFF);
}

TEST_F(ReaderLayer, ParametersBeyondTheLengthFieldAreRefusedAndNothingIsSent) {
    // Builds the frame that the layer takes from above by hand: one mode byte, the code in two
    // bytes, the timeout of 50 in four bytes high byte first, then parameters one byte over the
    // limit. Sending it with kox_send_frame tests the refusal on the raw frame, which has its own
    // error code.
    Bytes frame = {KOX_MODE_NORMAL, 0x00, 0x08, 0, 0, 0, 50};
    frame.resize(frame.size() + KOX_CMD_PARAMS_MAX_LEN + 1, 0xEE);
    kox_frame_write(&stack->send_frm, frame.data(), uint32_t(frame.size()));
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_CALLED_INVALID_FRAME);
    EXPECT_TRUE(io.journal().empty()) << "neither flushed nor sent";

    // The same excess given to kox_exec_cmd is reported as a wrong API call instead of an invalid
    // frame, and it also leaves the connection untouched.
    Bytes params(KOX_CMD_PARAMS_MAX_LEN + 1, 0xEE);
    EXPECT_EQ(kox_exec_cmd(stack, 0x0008, params.data(), uint32_t(params.size()), nullptr, 0,
                           nullptr, 100),
              KOX_ERR_INVALID_API_CALL);
    EXPECT_TRUE(io.journal().empty());
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK) << "layer still idle";
}

TEST_F(ReaderLayer, ShortCommandFrameAndModeAboveBreakAreRefused) {
    // Six bytes are one short of the seven that mode, code and timeout take up.
    kox_frame_write(&stack->send_frm, "\x00\x00\x04\x00\x00\x00", 6);
    EXPECT_EQ(kox_send_frame(stack), KOX_ERR_CALLED_INVALID_FRAME);
    EXPECT_EQ(send_frame(4, 0x0004, 50), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(send_frame(0xFF, 0x0004, 50), KOX_ERR_INVALID_API_CALL);
    EXPECT_TRUE(io.journal().empty());
}

// The preloaded bytes would be read as the start of the first response if the first command did
// not flush. The third reply carries code 0x0005 for command 0x0004; after such a mismatch the
// position in the stream is unknown, so the fourth command flushes again. The second and third
// follow clean exchanges and go out without one.
TEST_F(ReaderLayer, FirstCommandFlushesFirstAndLaterOnesOnlyAfterAFailure) {
    io.preload({0x99, 0x98}); // stale bytes from before the connection was ours
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x02, 0xAB, 0xCD}), KOX_OK);
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x05, 0x00}), KOX_ERR_UNEXPECTED_FRAME);
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    Bytes cmd = {0x0C, 0x00, 0x04, 0x00, 0x00};
    EXPECT_EQ(io.journal(),
              (std::vector<Event>{kFlush, sent(cmd), sent(cmd), sent(cmd), kFlush, sent(cmd)}));
}

// A break goes out as an ordinary frame with code 0xFFFF and no parameters. It skips the flush
// even as the very first frame and leaves it to the following command, which also clears whatever
// a broken command may still have sent.
TEST_F(ReaderLayer, BreakIsSentWithoutFlushAndTheNextCommandFlushes) {
    ASSERT_EQ(kox_break_cmd(stack), KOX_OK) << "a break needs no pending command";
    EXPECT_EQ(receive(100), KOX_ERR_INVALID_API_CALL) << "nothing pending after a break";
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    EXPECT_EQ(io.journal(), (std::vector<Event>{sent({0x0C, 0xFF, 0xFF, 0x00, 0x00}), kFlush,
                                                sent({0x0C, 0x00, 0x04, 0x00, 0x00})}));
}

// Each response answers command 0x0008 (or 0x0004 where noted), received
// whole in stream delivery.
struct ResponseCase {
    const char *what;
    uint16_t code;
    Bytes response;
    // What the receive call returns. A status byte of 0x41 or 0x42 has an error code of its own;
    // the other device statuses listed are wrapped together with the command code by
    // KOX_ERR_STATUS.
    kox_errcode status;
    // The data left once header and status byte are removed.
    Bytes payload;
    bool flush_next; // the next command is preceded by a flush
};

// In the control byte 0x04 has to be set, 0x08 selects a two-byte length, 0x80 announces a status
// byte, 0x01 and 0x02 are the mode bits, and 0x10 and 0x20 have to be clear. The status byte
// counts towards the length: 84 00 08 02 0A EE has length 2, which is status 0x0A plus the one
// payload byte EE. That is why the status flag with length 0 is a format error.
const ResponseCase kResponses[] = {
    {"plain payload", 0x0004, {0x04, 0x00, 0x04, 0x02, 0xAB, 0xCD}, KOX_OK, {0xAB, 0xCD}, false},
    {"two-byte length, status 0x42",
     0x0008,
     {0x8C, 0x00, 0x08, 0x01, 0x00, 0x42},
     KOX_ERR_COMMAND_DENIED,
     {},
     false},
    {"device status with payload",
     0x0008,
     {0x84, 0x00, 0x08, 0x02, 0x0A, 0xEE},
     KOX_ERR_STATUS(0x0008, 0x0A),
     {0xEE},
     false},
    {"status 0x41", 0x4A05, {0x84, 0x4A, 0x05, 0x01, 0x41}, KOX_ERR_UNSUPPORTED_COMMAND, {}, false},
    {"status byte 0 is a device status",
     0x0008,
     {0x84, 0x00, 0x08, 0x01, 0x00},
     KOX_ERR_STATUS(0x0008, 0x00),
     {},
     false},
    {"two-byte length payload",
     0x0008,
     {0x0C, 0x00, 0x08, 0x02, 0x00, 0xAA, 0xBB},
     KOX_OK,
     {0xAA, 0xBB},
     false},
    {"both mode bits mean none", 0x0008, {0x07, 0x00, 0x08, 0x01, 0x11}, KOX_OK, {0x11}, false},
    {"other command code", 0x0004, {0x04, 0x00, 0x05, 0x00}, KOX_ERR_UNEXPECTED_FRAME, {}, true},
    {"continuous bits to a normal command",
     0x0008,
     {0x06, 0x00, 0x08, 0x00},
     KOX_ERR_UNEXPECTED_FRAME,
     {},
     true},
    {"repeat bits to a normal command",
     0x0008,
     {0x05, 0x00, 0x08, 0x00},
     KOX_ERR_UNEXPECTED_FRAME,
     {},
     true},
    {"intermediate response to a normal command",
     0x0008,
     {0x84, 0x00, 0x08, 0x01, 0x40},
     KOX_ERR_UNEXPECTED_FRAME,
     {},
     true},
    {"protocol bit clear", 0x0008, {0x00, 0x00, 0x08, 0x00}, KOX_ERR_FRAMEFORMAT, {}, true},
    {"reserved bit 4 set", 0x0008, {0x14, 0x00, 0x08, 0x00}, KOX_ERR_FRAMEFORMAT, {}, true},
    {"reserved bit 5 set", 0x0008, {0x24, 0x00, 0x08, 0x00}, KOX_ERR_FRAMEFORMAT, {}, true},
    {"status flag without status byte",
     0x0008,
     {0x84, 0x00, 0x08, 0x00},
     KOX_ERR_FRAMEFORMAT,
     {},
     true},
};

TEST_F(ReaderLayer, ResponsesDecodeToStatusAndPayload) {
    // Uses up the flush that precedes the first command, so that the flushes counted below come
    // from the cases alone.
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    for (const ResponseCase &c : kResponses) {
        SCOPED_TRACE(c.what);
        int flushes_before = io.flushes();
        EXPECT_EQ(exchange(c.code, c.response), c.status);
        // After a refused frame the contents of the receive buffer are not part of the contract,
        // so the payload is compared only for accepted responses.
        if (c.status != KOX_ERR_UNEXPECTED_FRAME && c.status != KOX_ERR_FRAMEFORMAT) {
            EXPECT_EQ(payload(), c.payload);
        }
        EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK) << "idle again";
        // A bad response does not flush by itself; it makes the next command do so. The count is
        // therefore taken after the follow-up exchange, which also proves that the layer went
        // idle.
        EXPECT_EQ(io.flushes() - flushes_before, c.flush_next ? 1 : 0);
    }
}

// Runs the table without a follow-up exchange, so each case starts in the state the previous one
// left. A refused response must not spill over into the next case.
TEST_F(PacketReaderLayer, ResponsesDecodeTheSameWhenEachArrivesAsOnePacket) {
    for (const ResponseCase &c : kResponses) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(c.code, c.response), c.status);
        if (c.status == KOX_OK) {
            EXPECT_EQ(payload(), c.payload);
        }
    }
}

// The first packet has three bytes after a length of 2, the second two bytes after a length of 3.
// The third sets the two-byte length flag but carries only one length byte. An empty packet is a
// format error too, not a timeout.
TEST_F(PacketReaderLayer, PacketLongerOrShorterThanItsLengthIsAFormatError) {
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x02, 0xAB, 0xCD, 0x99}), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x03, 0xAB, 0xCD}), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(exchange(0x0004, {0x0C, 0x00, 0x04, 0x00}), KOX_ERR_FRAMEFORMAT)
        << "two-byte length field cut short";
    EXPECT_EQ(exchange(0x0004, {}), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    EXPECT_EQ(io.flushes(), 5) << "first command, then after each format error";
}

TEST_F(ReaderLayer, ResponseArrivingInPiecesIsAssembledAndItsTimeCharged) {
    Bytes response = {0x8C, 0x00, 0x08, 0x03, 0x00, 0x11, 0xAA, 0xBB};
    for (const std::vector<size_t> &pieces :
         {std::vector<size_t>{1, 1, 1, 1, 1, 1, 1}, {3, 2}, {4}, {6}}) {
        SCOPED_TRACE(pieces.size());
        io.reply_in_pieces(response, pieces, 10);
        ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 1000), KOX_OK);
        EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_ERR_STATUS(0x0008, 0x11));
        EXPECT_EQ(payload(), (Bytes{0xAA, 0xBB}));
        EXPECT_EQ(stack->recv_time, 10 * pieces.size());
        EXPECT_EQ(io.unread_input(), 0u);
    }
}

TEST_F(ReaderLayer, LongResponseUsesTheTwoByteLengthField) {
    // The length 0x012D is 301: one status byte and 300 payload bytes. The payload therefore
    // starts at offset 6, after five header bytes and the status.
    Bytes response = {0x8C, 0x00, 0x08, 0x2D, 0x01, 0x00};
    for (int i = 0; i < 300; ++i) response.push_back(uint8_t(i));
    io.reply_in_pieces(response, {5, 100, 100});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 1000), KOX_OK);
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_ERR_STATUS(0x0008, 0x00));
    EXPECT_EQ(payload(), Bytes(response.begin() + 6, response.end()));
}

// The header announces 65535 bytes but two arrive. In a stream the layer cannot tell a wrong
// length from a slow reader, so it waits until the command's 200 ms are used up. The exchange at
// the end works because the next command flushes the remains.
TEST_F(ReaderLayer, LengthFieldBeyondWhatArrivesEndsInTheCommandTimeout) {
    io.reply({0x0C, 0x00, 0x08, 0xFF, 0xFF, 0x01, 0x02});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 200), KOX_OK);
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_ERR_CMD_TIMEOUT);
    EXPECT_EQ(stack->recv_time, 200u);
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
}

TEST_F(ReaderLayer, BytesBeyondTheFrameStayInTheStreamForTheNextReceive) {
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x01, 0xAB, 0x99}), KOX_OK);
    EXPECT_EQ(payload(), (Bytes{0xAB}));
    EXPECT_EQ(io.unread_input(), 1u) << "the checker asked for exactly one frame";
    // The leftover 0x99 is taken as the control byte of this response. It has 0x04 clear and 0x10
    // set, so the frame is refused. A successful exchange causes no flush, which is why the byte
    // was still there.
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK)
        << "the flush after the format error cleared the stream";
}

// Three calls of 300 ms use 900 of the command's 1000, so the fourth is cut to the remaining 100
// and ends the command. Until then a timeout leaves the command pending, and the refused sends in
// between do not change its time budget.
TEST_F(ReaderLayer, ReceiveTimeoutsAddUpToTheCommandTimeout) {
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 1000), KOX_OK);
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(receive(300), KOX_ERR_TIMEOUT) << call;
        EXPECT_EQ(stack->recv_time, 300u);
        EXPECT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_ERR_INVALID_API_CALL)
            << "the command is still pending";
    }
    EXPECT_EQ(receive(300), KOX_ERR_CMD_TIMEOUT);
    EXPECT_EQ(stack->recv_time, 100u);
    EXPECT_EQ(io.receive_timeouts(), (std::vector<uint32_t>{300, 300, 300, 100}));
    EXPECT_EQ(receive(300), KOX_ERR_INVALID_API_CALL) << "abandoned";
    int flushes = io.flushes();
    EXPECT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_OK);
    EXPECT_EQ(io.flushes(), flushes + 1);
}

TEST_F(ReaderLayer, ResponseAfterAReceiveTimeoutIsStillTaken) {
    io.silence(400);
    io.reply({0x04, 0x00, 0x08, 0x01, 0x77});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0008, 1000), KOX_OK);
    EXPECT_EQ(receive(300), KOX_ERR_TIMEOUT);
    // An unlimited receive is still bounded by the command: 1000 minus the 300 already spent gives
    // the 700 asked of the transport. The reply comes 100 ms into it, when the 400 ms of silence
    // end.
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(payload(), (Bytes{0x77}));
    EXPECT_EQ(stack->recv_time, 100u);
    EXPECT_EQ(io.receive_timeouts(), (std::vector<uint32_t>{300, 700}));
    EXPECT_EQ(io.flushes(), 1) << "only before the first command";
}

TEST_F(ReaderLayer, SlowPiecesRunOutTheCommandTimeWithinOneReceive) {
    // Five bytes in pieces of 2, 2 and 1 have two gaps of 60 ms. The 120 ms exceed the command's
    // 100, although each gap alone would fit.
    io.reply_in_pieces({0x04, 0x00, 0x04, 0x01, 0x55}, {2, 2}, 60);
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 100), KOX_OK);
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_ERR_CMD_TIMEOUT);
    EXPECT_EQ(stack->recv_time, 100u);
}

TEST_F(ReaderLayer, ReceiveWithTimeoutZeroReadsNothingAndKeepsTheCommand) {
    io.reply({0x04, 0x00, 0x04, 0x00});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 100), KOX_OK);
    EXPECT_EQ(receive(0), KOX_ERR_TIMEOUT);
    EXPECT_EQ(stack->recv_time, 0u);
    EXPECT_TRUE(io.receive_timeouts().empty()) << "no lower receive";
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);

    // With both timeouts at 0 the command's own limit takes precedence, so the command is
    // abandoned rather than kept. The one lower receive counted below belongs to the previous
    // exchange.
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 0), KOX_OK);
    EXPECT_EQ(receive(0), KOX_ERR_CMD_TIMEOUT) << "a command timeout of 0 leaves no time";
    EXPECT_EQ(io.receive_timeouts().size(), 1u);
}

// The timeout of 10 passed with these modes is not applied: an unlimited receive reaches the
// transport unlimited, and five receives of 300 ms do not end the repeat command.
TEST_F(ReaderLayer, ContinuousAndRepeatCommandsHaveNoCommandTimeout) {
    io.reply({0x06, 0x00, 0x08, 0x00});
    ASSERT_EQ(send_frame(KOX_MODE_CONTINUOUS, 0x0008, 10), KOX_OK);
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(io.receive_timeouts().back(), KOX_TIMEOUT_INFINITE);
    ASSERT_EQ(send_frame(KOX_MODE_REPEAT, 0x0008, 10), KOX_OK);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(receive(300), KOX_ERR_TIMEOUT) << "never abandoned";
}

// Responses without mode bits leave a repeat command running, so each receive returns one of them
// and the layer stays busy until the break. The break goes out without a flush, and the command
// after it flushes.
TEST_F(ReaderLayer, RepeatModeDeliversOneResponsePerCallUntilBroken) {
    for (uint8_t i = 1; i <= 3; ++i) io.reply({0x04, 0x00, 0x08, 0x01, i});
    ASSERT_EQ(send_frame(KOX_MODE_REPEAT, 0x0008, 50, {1}), KOX_OK);
    for (uint8_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(receive(500), KOX_OK);
        EXPECT_EQ(payload(), Bytes{i});
    }
    EXPECT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(receive(500), KOX_ERR_TIMEOUT) << "still pending";
    ASSERT_EQ(kox_break_cmd(stack), KOX_OK);
    EXPECT_EQ(receive(500), KOX_ERR_INVALID_API_CALL) << "idle after the break";
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    EXPECT_EQ(io.journal(), (std::vector<Event>{kFlush, sent({0x0D, 0x00, 0x08, 0x01, 0x00, 0x01}),
                                                sent({0x0C, 0xFF, 0xFF, 0x00, 0x00}), kFlush,
                                                sent({0x0C, 0x00, 0x04, 0x00, 0x00})}));
}

// Repeat bits (0x05) mark the last response: it is delivered normally and the command is over.
// Continuous bits (0x06) do not belong to this command, so the response is refused and the command
// abandoned. Both paths end idle, but only the first returns data.
TEST_F(ReaderLayer, RepeatResponseWithModeBitsEndsTheCommand) {
    ASSERT_EQ(send_frame(KOX_MODE_REPEAT, 0x0008, 50), KOX_OK);
    io.reply({0x05, 0x00, 0x08, 0x00});
    EXPECT_EQ(receive(500), KOX_OK);
    EXPECT_EQ(receive(500), KOX_ERR_INVALID_API_CALL);

    ASSERT_EQ(send_frame(KOX_MODE_REPEAT, 0x0008, 50), KOX_OK);
    io.reply({0x06, 0x00, 0x08, 0x00});
    EXPECT_EQ(receive(500), KOX_ERR_UNEXPECTED_FRAME) << "continuous bits";
    EXPECT_EQ(receive(500), KOX_ERR_INVALID_API_CALL);
}

// A device status is returned as an error code, yet it does not end a repeat command; a caller has
// to go on receiving or break it.
TEST_F(ReaderLayer, ReaderStatusInRepeatModeKeepsTheCommandRunning) {
    ASSERT_EQ(send_frame(KOX_MODE_REPEAT, 0x0008, 50), KOX_OK);
    io.reply({0x84, 0x00, 0x08, 0x02, 0x0A, 0xEE});
    EXPECT_EQ(receive(500), KOX_ERR_STATUS(0x0008, 0x0A));
    EXPECT_EQ(payload(), Bytes{0xEE});
    io.reply({0x04, 0x00, 0x08, 0x00});
    EXPECT_EQ(receive(500), KOX_OK);
}

// Status 0x40 marks an intermediate response. The call drops it and receives again, so two
// intermediates and the final answer take three lower receives. The final one ends the continuous
// command.
TEST_F(ReaderLayer, IntermediateResponsesAreSkippedWhileTheCallHasTime) {
    const Bytes intermediate = {0x86, 0x00, 0x08, 0x02, 0x40, 0x01};
    io.reply(intermediate);
    io.reply(intermediate);
    io.reply({0x06, 0x00, 0x08, 0x01, 0xAA});
    ASSERT_EQ(send_frame(KOX_MODE_CONTINUOUS, 0x0008, 50), KOX_OK);
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(payload(), Bytes{0xAA});
    EXPECT_EQ(io.receive_timeouts().size(), 3u);
    EXPECT_EQ(receive(100), KOX_ERR_INVALID_API_CALL) << "continuous command done";
}

TEST_F(ReaderLayer, IntermediateResponseIsTheResultWhenTheCallsTimeRunsOut) {
    const kox_errcode still_running = KOX_ERR_STATUS(0x0008, 0x40);
    ASSERT_EQ(send_frame(KOX_MODE_CONTINUOUS, 0x0008, 50), KOX_OK);

    // The intermediate response arrives after 30 ms, which leaves 70 of the call's 100 for another
    // try. The following silence of 80 ms outlasts that, so the intermediate is returned with its
    // payload instead of a timeout, and the command stays pending.
    io.silence(30);
    io.reply({0x86, 0x00, 0x08, 0x02, 0x40, 0x01});
    io.silence(80);
    EXPECT_EQ(receive(100), still_running) << "nothing more within the call";
    EXPECT_EQ(payload(), Bytes{0x01});
    EXPECT_EQ(stack->recv_time, 100u);
    EXPECT_EQ(io.receive_timeouts(), (std::vector<uint32_t>{100, 70}));

    io.reply({0x86, 0x00, 0x08, 0x02, 0x40, 0x02});
    io.silence(200);
    EXPECT_EQ(receive(200), still_running) << "the command is still running";
    EXPECT_EQ(payload(), Bytes{0x02});

    io.reply({0x06, 0x00, 0x08, 0x01, 0xAA});
    EXPECT_EQ(receive(200), KOX_OK);
    EXPECT_EQ(payload(), Bytes{0xAA});
}

// The expected length given to kox_recv_fix_frame applies to the decoded payload, not to the six
// bytes on the wire: 2 matches AB CD, while 3 is refused.
TEST_F(ReaderLayer, CheckerGivenFromAboveSeesThePayloadOnce) {
    io.reply({0x04, 0x00, 0x04, 0x02, 0xAB, 0xCD});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 100), KOX_OK);
    EXPECT_EQ(kox_recv_fix_frame(stack, KOX_TIMEOUT_INFINITE, 2), KOX_OK);
    EXPECT_EQ(payload(), (Bytes{0xAB, 0xCD}));

    io.reply({0x04, 0x00, 0x04, 0x02, 0xAB, 0xCD});
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 100), KOX_OK);
    EXPECT_EQ(kox_recv_fix_frame(stack, KOX_TIMEOUT_INFINITE, 3), KOX_ERR_PAYLOAD_FORMAT);
}

TEST_F(ReaderLayer, BreakOfANormalCommandIsRefusedAndTheCommandStaysPending) {
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 500), KOX_OK);
    EXPECT_EQ(kox_break_cmd(stack), KOX_ERR_INVALID_API_CALL);
    io.reply({0x04, 0x00, 0x04, 0x00});
    EXPECT_EQ(receive(KOX_TIMEOUT_INFINITE), KOX_OK);
    // One frame in total, so the refused break never reached the wire.
    EXPECT_EQ(io.sent().size(), 1u);
}

TEST_F(ReaderLayer, FailedSendLeavesTheLayerIdleAndFlushesBeforeTheNext) {
    // Uses up the initial flush, so the one counted at the end can only come from the failed send.
    ASSERT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    io.send_result = KOX_ERR_WRITE_IO;
    EXPECT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_ERR_WRITE_IO);
    EXPECT_EQ(receive(100), KOX_ERR_INVALID_API_CALL);
    io.send_result = KOX_OK;
    int flushes = io.flushes();
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    EXPECT_EQ(io.flushes(), flushes + 1);
}

TEST_F(ReaderLayer, FailedFlushSendsNothingAndIsRetriedWithTheNextCommand) {
    io.flush_result = KOX_ERR_READ_IO;
    EXPECT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_ERR_READ_IO);
    EXPECT_TRUE(io.sent().empty());
    io.flush_result = KOX_OK;
    EXPECT_EQ(exchange(0x0004, {0x04, 0x00, 0x04, 0x00}), KOX_OK);
    // The failed attempt counts as well. It left the flush outstanding, so the next command tries
    // again before sending.
    EXPECT_EQ(io.flushes(), 2);
}

// A transport error ends the command, unlike a receive timeout, and the 5 ms that passed before it
// are still reported.
TEST_F(ReaderLayer, TransportFailureDuringReceiveAbandonsTheCommand) {
    io.silence(5);
    io.reply({}, KOX_ERR_READ_IO);
    ASSERT_EQ(send_frame(KOX_MODE_NORMAL, 0x0004, 50), KOX_OK);
    EXPECT_EQ(receive(100), KOX_ERR_READ_IO);
    EXPECT_EQ(stack->recv_time, 5u);
    EXPECT_EQ(receive(100), KOX_ERR_INVALID_API_CALL);
}

// A layer can be opened without a lower layer, but sending and receiving then fail as wrong API
// calls. Before opening, the closed state is reported instead.
TEST(ReaderLayerObject, NewLayerIsClosedAndRefusesWithoutABase) {
    kox_protocol *k = kox_create_kox();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->protocol_id, KOX_PROTOCOL_KOX);
    EXPECT_EQ(k->opened, 0);
    EXPECT_EQ(kox_recv_any_frame(k, 10), KOX_ERR_CLOSED);
    ASSERT_EQ(kox_open(k), KOX_OK);
    EXPECT_EQ(kox_send_cmd(k, 0x0004, nullptr, 0, 50, KOX_MODE_NORMAL), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_recv_any_frame(k, 10), KOX_ERR_INVALID_API_CALL);
    EXPECT_EQ(kox_destroy(k), KOX_OK);
}

TEST(ReaderLayerObject, WorksDirectlyOnTopOfATransport) {
    kox_test::ScriptedTransport io;
    kox_protocol *k = kox_create_kox();
    // Sets the lower layer by hand, since no composite stack is involved here.
    k->base = io.layer();
    ASSERT_EQ(kox_open(k), KOX_OK);
    io.reply({0x04, 0x00, 0x04, 0x01, 0x42});
    uint8_t b = 0;
    EXPECT_EQ(kox_exec_cmd(k, 0x0004, nullptr, 0, &b, 1, nullptr, 50), KOX_OK);
    EXPECT_EQ(b, 0x42);
    EXPECT_EQ(kox_destroy(k), KOX_OK); // the transport stays io's
}
