/*
 * Tests the wire format and the reader model behind it: encoding and parsing of frames, system
 * values, configuration, cards, autoread messages, reset and added handlers. The wire tests call
 * the encoders and the parser directly. The model tests send host frames through ModelHarness,
 * which feeds the reader on a virtual clock and decodes its answers. State builds up within a
 * harness, so the order of commands inside a test matters, while separate tests share nothing.
 */
#include "model_harness.h"

#include <random>

namespace {

using namespace kox_test;

TEST(SimWire, LengthFieldGrowsToTwoBytesAbove255) {
    struct Case {
        size_t payload;
        bool status;
        uint8_t control;
        size_t header;
    };
    // The status byte counts towards the length: 254 + 1 = 255 still fits one byte, but 255 + 1 =
    // 256 needs two and sets 0x08 in the control byte. 65534 + 1 = 65535 is the largest length two
    // bytes can hold.
    for (const Case &c :
         {Case{0, false, 0x04, 4}, Case{255, false, 0x04, 4}, Case{254, true, 0x84, 4},
          Case{255, true, 0x8C, 5}, Case{256, false, 0x0C, 5}, Case{65534, true, 0x8C, 5}}) {
        std::vector<uint8_t> payload(c.payload, 0xA5);
        auto f = encode_reader_frame(0x0102, 0, c.status, 0x00, payload);
        ASSERT_EQ(f.size(), c.header + c.payload + (c.status ? 1 : 0)) << c.payload;
        EXPECT_EQ(f[0], c.control) << c.payload;
        // The length is sent low byte first, unlike the command code.
        size_t len = f[3] | (c.header == 5 ? size_t(f[4]) << 8 : 0);
        EXPECT_EQ(len, c.payload + (c.status ? 1 : 0));
        auto d = decode_reader_frame(f);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->payload, payload);
    }
}

TEST(SimWire, HostFramesAsTheLibraryWritesThem) {
    // Host frames use the two-byte length even for no parameters. The low bits of the control byte
    // give the mode: 0x0C is Normal, 0x0D Repeat and 0x0E Continuous. A break is an empty Normal
    // frame with code 0xFFFF.
    EXPECT_EQ(encode_host_frame(Mode::Normal, 0x0004, {}),
              (std::vector<uint8_t>{0x0C, 0, 4, 0, 0}));
    std::vector<uint8_t> p{0, 1, 2};
    EXPECT_EQ(encode_host_frame(Mode::Continuous, 0x0008, p)[0], 0x0E);
    EXPECT_EQ(encode_host_frame(Mode::Repeat, 0x0008, p),
              (std::vector<uint8_t>{0x0D, 0, 8, 3, 0, 0, 1, 2}));
    EXPECT_EQ(encode_break(), (std::vector<uint8_t>{0x0C, 0xFF, 0xFF, 0, 0}));
}

TEST(SimWire, ParserSkipsGarbageAndWaitsForTheRest) {
    HostFrameParser parser;
    // The first three bytes cannot start a frame and are skipped. 0C 00 08 03 is a good start, but
    // the high byte of the length is still to come, so the parser has to hold these four bytes
    // until the next push.
    std::vector<uint8_t> bytes{0x00, 0xFF, 0x13, 0x0C, 0x00, 0x08, 0x03};
    parser.push(bytes);
    EXPECT_FALSE(parser.next());
    EXPECT_EQ(parser.skipped(), 3u);
    std::vector<uint8_t> rest{0x00, 0x01, 0x02, 0x03, 0x0C, 0xFF, 0xFF, 0x00, 0x00};
    parser.push(rest);
    auto f = parser.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->code, 0x0008);
    EXPECT_EQ(f->params, (std::vector<uint8_t>{1, 2, 3}));
    // The second push also carried a whole break frame, which must wait in the parser for its own
    // next() call.
    auto b = parser.next();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->is_break());
    EXPECT_FALSE(parser.next());
}

TEST(SimModel, SystemValues) {
    ModelHarness h;
    h.reader.state().boot_status = 0x12345678;
    auto info = h.exec(code_named("Sys.GetInfo"));
    EXPECT_EQ(info.control, 0x04); // success: no status byte
    EXPECT_EQ(info.code, code_named("Sys.GetInfo"));
    EXPECT_FALSE(info.status);
    EXPECT_EQ(info.payload.size(), 41u);
    // Multi-byte values in a payload go high byte first, as the boot status 0x12345678 shows
    // below.
    EXPECT_EQ(h.exec(code_named("Sys.GetBufferSize")).payload,
              (std::vector<uint8_t>{0x04, 0x00, 0x04, 0x00, 0x08, 0x00}));
    EXPECT_EQ(h.exec(code_named("Sys.GetBootStatus")).payload,
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(h.exec(code_named("Sys.SetPort"), {0xAB, 0xCD}).status.value_or(0), 0);
    EXPECT_EQ(h.exec(code_named("Sys.GetPort")).payload, (std::vector<uint8_t>{0xAB, 0xCD}));
    // The port takes exactly two bytes; a single byte is refused.
    EXPECT_EQ(h.exec(code_named("Sys.SetPort"), {0xAB}).status, st::SysErrInvalidCfgBlock);
}

TEST(SimModel, UnknownCommandsAnswer41AndDeniedOnes42) {
    ModelHarness h;
    auto unknown = h.exec(0x3300);
    EXPECT_EQ(unknown.status, st::Unsupported);
    EXPECT_EQ(unknown.code, 0x3300);
    h.reader.state().denied.insert(code_named("Sys.CfgSetValue"));
    EXPECT_EQ(h.exec(code_named("Sys.CfgSetValue"), {0, 1, 2, 1, 9}).status, st::Denied);
    // The refusal comes before the handler runs: key 0x0001 has no value 2 afterwards.
    EXPECT_EQ(h.reader.state().config.get(1, 2), nullptr);
}

TEST(SimModel, StatusByteOnSuccessWhenConfigured) {
    ModelHarness h;
    // No card is selected, so this is an error, and its 0x84 is there before the option is set.
    // With the option on, a success looks the same except that its status is 0.
    EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).control, 0x84); // errors always carry their status
    h.reader.state().status_byte_on_success = true;
    auto f = h.exec(code_named("Sys.GetPort"));
    EXPECT_EQ(f.control, 0x84);
    EXPECT_EQ(f.status, 0);
}

TEST(SimModel, ConfigurationStore) {
    ModelHarness h;
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValue"), {0x01, 0x02, 0x03}).status,
              st::SysErrCfgNotFound);
    // The parameters are the key in two bytes, the value number, the data length and the data.
    EXPECT_EQ(h.exec(code_named("Sys.CfgSetValue"), {0x01, 0x02, 0x03, 0x02, 0xAA, 0xBB})
                  .status.value_or(0),
              0);
    // An empty value is stored like any other: reading it later gives length 0, not
    // SysErrCfgNotFound.
    EXPECT_EQ(h.exec(code_named("Sys.CfgSetValue"), {0x01, 0x02, 0x07, 0x00}).status.value_or(0),
              0);
    EXPECT_EQ(
        h.exec(code_named("Sys.CfgSetValue"), {0x00, 0x10, 0x01, 0x01, 0x55}).status.value_or(0),
        0);
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValue"), {0x01, 0x02, 0x03}).payload,
              (std::vector<uint8_t>{0x02, 0xAA, 0xBB}));
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValue"), {0x01, 0x02, 0x07}).payload,
              (std::vector<uint8_t>{0}));
    // A count comes first, then the keys in ascending order: 0x0010 is listed before 0x0102
    // although it was written later.
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetKeyList")).payload,
              (std::vector<uint8_t>{0x02, 0x00, 0x10, 0x01, 0x02}));
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValueList"), {0x01, 0x02}).payload,
              (std::vector<uint8_t>{0x02, 0x03, 0x07}));
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValueList"), {0x09, 0x09}).status,
              st::SysErrCfgNotFound);
    EXPECT_EQ(h.exec(code_named("Sys.CfgDelValues"), {0x01, 0x02, 0x03}).status.value_or(0), 0);
    EXPECT_EQ(h.exec(code_named("Sys.CfgDelValues"), {0x01, 0x02, 0x03}).status,
              st::SysErrCfgNotFound);
    // FF FF FF removes everything that is left, here value 7 of key 0x0102 and value 1 of key
    // 0x0010. Deleting a single value that does not exist is an error, as the line before shows.
    EXPECT_EQ(h.exec(code_named("Sys.CfgDelValues"), {0xFF, 0xFF, 0xFF}).status.value_or(0), 0);
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetKeyList")).payload, (std::vector<uint8_t>{0}));
}

TEST(SimModel, ConfigurationRefusesMalformedAndOverfullWrites) {
    ModelHarness h;
    h.reader.state().config.capacity = 4;
    struct Case {
        std::vector<uint8_t> params;
        uint8_t status;
    };
    // The length byte matches the 129 data bytes, so only the size is wrong. It gets
    // SysErrInvalidCfgBlock and not SysErrCfgFull despite the capacity of 4, so the form is
    // checked before the space.
    std::vector<uint8_t> too_long{0, 1, 2, 129};
    too_long.resize(4 + 129, 0);
    // All cases write to the same store, so the accepted one has to come last. Its 4 bytes fill
    // the capacity exactly, which also shows that the refused writes used none of it.
    for (const Case &c :
         {Case{{0, 1, 2, 3, 0xAA}, st::SysErrInvalidCfgBlock}, // length says 3
          Case{{0, 1, 2, 1, 0xAA, 0xBB}, st::SysErrInvalidCfgBlock},
          Case{{0, 1}, st::SysErrInvalidCfgBlock}, Case{too_long, st::SysErrInvalidCfgBlock},
          Case{{0, 1, 2, 5, 1, 2, 3, 4, 5}, st::SysErrCfgFull},
          Case{{0, 1, 2, 4, 1, 2, 3, 4}, 0}}) {
        EXPECT_EQ(h.exec(code_named("Sys.CfgSetValue"), c.params).status.value_or(0), c.status)
            << c.params.size();
    }
}

TEST(SimModel, CardsInTheFieldAreSelectedReadAndWritten) {
    ModelHarness h;
    h.add_card("a", {0x04, 0x11, 0x22, 0x33});
    std::vector<uint8_t> sel{0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(h.exec(code_named("VHL.Select"), sel).status, st::VhlErrNoTag);
    EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).status, st::VhlErrCardNotSelected);
    // The card can be selected from 100 ms on and is gone at 300 ms itself, so the end time is not
    // part of its stay.
    h.reader.present("a", h.t0 + Millis(100), h.t0 + Millis(300));
    h.at(50);
    EXPECT_EQ(h.exec(code_named("VHL.Select"), sel).status, st::VhlErrNoTag);
    h.at(100);
    auto s = h.exec(code_named("VHL.Select"), sel);
    EXPECT_EQ(s.status.value_or(0), 0);
    EXPECT_EQ(s.payload, (std::vector<uint8_t>{0x10}));
    EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).payload,
              (std::vector<uint8_t>{0x04, 0x11, 0x22, 0x33}));
    // After the leading 0 come the address and the length, two bytes each and high byte first: 2
    // bytes at 0x0100.
    EXPECT_EQ(
        h.exec(code_named("VHL.Write"), {0, 0x01, 0x00, 0x00, 0x02, 0xCA, 0xFE}).status.value_or(0),
        0);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0x01, 0x00, 0x00, 0x02}).payload,
              (std::vector<uint8_t>{0xCA, 0xFE}));
    // Two bytes from 0x03FF would include address 0x0400, and both reading and writing refuse
    // that.
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0x03, 0xFF, 0x00, 0x02}).status, st::VhlErrRead);
    EXPECT_EQ(h.exec(code_named("VHL.Write"), {0, 0x03, 0xFF, 0x00, 0x02, 1, 2}).status,
              st::VhlErrWrite);
    // The length says 2 but one data byte follows, which is a format error and not a failed write.
    EXPECT_EQ(h.exec(code_named("VHL.Write"), {0, 0, 0, 0, 0x02, 1}).status, st::VhlErrFormat);
    auto big = h.exec(code_named("VHL.Read"), {0, 0, 0, 0x01, 0x2C}); // 300 bytes
    EXPECT_EQ(big.control, 0x0C);
    EXPECT_EQ(big.payload.size(), 300u);
    EXPECT_EQ(h.exec(code_named("VHL.IsSelected")).status.value_or(0), 0);
    // Nobody deselects the card; its leaving the field is enough to end the selection, and the
    // read after it fails for the same reason.
    h.at(300);
    EXPECT_EQ(h.exec(code_named("VHL.IsSelected")).status, st::VhlErrCardNotSelected);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 0, 0, 1}).status, st::VhlErrCardNotSelected);
}

TEST(SimModel, EveryPresentationLeavesOneAutoreadMessage) {
    ModelHarness h;
    h.add_card("a", {0x04, 0xA1});
    Card b;
    b.id = "b";
    b.snr = {0x09};
    b.message = {'h', 'i'};
    b.message_type = 0x02;
    h.reader.add_card(b);
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).status, st::ArErrNoMessage);
    h.reader.present("a", h.t0 + Millis(10), h.t0 + Millis(20));
    h.reader.present("b", h.t0 + Millis(30));
    h.reader.present("a", h.t0 + Millis(40));
    // One jump past all the scheduled times must still handle every arrival in order. The first
    // stay of "a" is over by now, yet its message waits to be fetched.
    h.at(50);
    // A card without a message of its own reports its serial number as hexadecimal text: 04 A1
    // becomes the 4 characters "04A1" behind type 1 and length 4. Card "b" sends its own type 2
    // and text.
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).payload,
              (std::vector<uint8_t>{1, 4, '0', '4', 'A', '1'}));
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).payload, (std::vector<uint8_t>{2, 2, 'h', 'i'}));
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).payload,
              (std::vector<uint8_t>{1, 4, '0', '4', 'A', '1'}));
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).status, st::ArErrNoMessage);
    // The field keeps the order of arrival, so "a", which left and came back at 40 ms, stands
    // behind "b".
    EXPECT_EQ(h.reader.state().field, (std::vector<std::string>{"b", "a"}));
}

TEST(SimModel, ResetDropsSelectionAndMessagesButKeepsConfiguration) {
    ModelHarness h;
    h.add_card("a", {1, 2});
    // Without an end time the card stays in the field across the reset, which must neither select
    // it again nor queue a new message for it.
    h.reader.present("a", h.t0);
    int hooks = 0;
    h.reader.on_reset([&hooks] { ++hooks; });
    h.exec(code_named("Sys.CfgSetValue"), {0, 1, 2, 1, 0x55});
    EXPECT_EQ(h.exec(code_named("VHL.Select"), {0, 0, 0, 0}).status.value_or(0), 0);
    EXPECT_EQ(h.exec(code_named("Sys.Reset")).status.value_or(0), 0);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(h.exec(code_named("VHL.IsSelected")).status, st::VhlErrCardNotSelected);
    EXPECT_EQ(h.exec(code_named("AR.GetMessage")).status, st::ArErrNoMessage);
    EXPECT_EQ(h.exec(code_named("Sys.CfgGetValue"), {0, 1, 2}).payload,
              (std::vector<uint8_t>{1, 0x55}));
}

TEST(SimModel, HandlersCanBeAddedAndTunnelThroughExecute) {
    ModelHarness h;
    // A toy tunnel: its parameters are an inner code and parameters; it
    // answers the inner status byte followed by the inner payload.
    h.reader.handlers().add(0x0706, "Sec.Tunnel", [](Reader &r, const Command &c) {
        Params p(c.params);
        auto inner = p.u16();
        if (!inner) return Response::error(0x02);
        // Takes exactly what is left after the inner code, so the length cannot be too large; no
        // inner parameters give an empty rest.
        auto rest = *p.take(p.left());
        // The inner command runs inside the outer one with the same mode and time, and its result
        // comes back as a value instead of a frame of its own.
        Response in = r.execute(Command{*inner, c.mode, rest, c.now});
        std::vector<uint8_t> out{in.status};
        out.insert(out.end(), in.payload.begin(), in.payload.end());
        return Response::ok(std::move(out));
    });
    EXPECT_EQ(h.reader.handlers().code_of("Sec.Tunnel"), 0x0706);
    // 0x0006 is Sys.GetPort: inner status 0, then port bytes 00 00. An unknown inner code appears
    // only in the payload, while the outer command still succeeds.
    auto f = h.exec(0x0706, {0x00, 0x06});
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(h.exec(0x0706, {0x77, 0x01}).payload, (std::vector<uint8_t>{st::Unsupported}));
}

TEST(SimModel, IncompleteHostFrameIsDroppedAfterSilence) {
    ModelHarness h;
    // Were these two bytes kept, the next frame would complete them to 0C 00 0C 00 06, which is
    // code 0x000C with a length of 0x0600 = 1536, and the reader would wait for parameters instead
    // of answering.
    std::vector<uint8_t> half{0x0C, 0x00};
    h.reader.feed(half, h.now);
    h.at(500);
    h.send(code_named("Sys.GetPort"));
    h.run_until(500);
    auto f = h.frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, code_named("Sys.GetPort"));
}

} // namespace

namespace {

using namespace kox_test;

// Any byte stream from the host: the model never fails, and a clean command
// after a pause is answered as usual.
TEST(SimModel, ArbitraryHostBytesNeverDerailTheModel) {
    ModelHarness h;
    h.add_card("a", {1, 2, 3});
    h.reader.present("a", h.t0);
    // The fixed seed feeds the same bytes on every run of a build, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 200; ++round) {
        bytes.resize(rng() % 64);
        for (auto &b : bytes) b = uint8_t(rng());
        // Now and then a well-formed frame of a known command, random parameters.
        if (round % 3 == 0) {
            static const uint16_t kCodes[] = {0x0000, 0x0003, 0x0004, 0x0007, 0x0008, 0x0009,
                                              0x000A, 0x000B, 0x000C, 0x0100, 0x0101, 0x0102,
                                              0x0103, 0x0104, 0x0501, 0xFFFF};
            auto frame = encode_host_frame(Mode(rng() % 3), kCodes[rng() % 16], bytes);
            bytes = frame;
        }
        // The clock moves only 10 ms per round, so a frame cut off in one round may be continued
        // by the bytes of the next.
        h.reader.feed(bytes, h.now);
        h.at(round * 10);
        h.reader.take_output(h.now);
    }
    // Random frames may have started a Continuous or Repeat command, whose answers would mix with
    // the last check; the break is there to end it.
    h.send_break();
    // The long pause lets an unfinished frame expire, and the output due until then is thrown away
    // because exec below expects exactly one frame.
    h.at(5000);
    h.reader.take_output(h.now);
    h.stream.clear();
    h.at(6000);
    auto f = h.exec(code_named("Sys.GetPort"));
    EXPECT_EQ(f.code, code_named("Sys.GetPort"));
    EXPECT_FALSE(f.status);
}

} // namespace
