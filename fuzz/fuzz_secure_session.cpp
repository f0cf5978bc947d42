// A logged-in secure channel receiving spoiled answers. The channel has
// authenticated with the simulator's side of the protocol; the input picks
// the protection form and then a run of commands, each with a spoiling of
// the reader's Sec.Tunnel answer (bit flips, truncation, extension,
// overwritten bytes, a replay of an earlier answer, foreign bytes). Every
// answer must end in a status, and what a form promises must hold: with the
// MAC and a session, a spoiled answer is never accepted; without a session,
// only a replay of an earlier answer can be; a clean exchange on a channel in
// step succeeds with the reader's payload.
#include "crypto/command_reader.h"
#include "fuzz_input.h"

#include "kox_secure.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using kox_fuzz::Input;
using kox_test::Bytes;
using kox_test::CommandReader;

const uint8_t kKey[16] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                          0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40};
constexpr int kLevel = 1;

// The ways to spoil an answer; the input picks one per round.
enum class Spoil : uint8_t { None, Flip, Truncate, Extend, Overwrite, Replay, Foreign };
constexpr uint8_t kSpoilKinds = 7;
static_assert(uint8_t(Spoil::Foreign) + 1 == kSpoilKinds, "every kind is picked");

// Applies the spoiling to the answer payload; true when it changed it.
bool spoil(Bytes &answer, Spoil kind, uint8_t a, uint8_t b, const Bytes &earlier, Input &in) {
    const Bytes before = answer;
    switch (kind) {
    case Spoil::Flip:
        if (!answer.empty()) {
            size_t bit = (size_t(a) << 8 | b) % (answer.size() * 8);
            answer[bit / 8] ^= uint8_t(1u << (bit % 8));
        }
        break;
    case Spoil::Truncate:
        if (!answer.empty()) answer.resize(a % answer.size());
        break;
    case Spoil::Extend:
        answer.insert(answer.end(), a % 33 + 1, b);
        break;
    case Spoil::Overwrite:
        if (!answer.empty()) answer[a % answer.size()] = b;
        break;
    case Spoil::Replay:
        answer = earlier;
        break;
    case Spoil::Foreign:
        answer.clear();
        for (int i = a % 64; i > 0 && in.more(); --i) answer.push_back(in.next());
        break;
    default:
        break;
    }
    return answer != before;
}

struct Exchange {
    uint16_t code;
    Bytes params;
    Bytes expected;
    kox_errcode expected_rc;
};

Exchange pick_command(uint8_t which, uint8_t a, uint8_t b) {
    switch (which % 3) {
    case 0: {
        Bytes params(a % 80, b);
        for (size_t i = 0; i < params.size(); ++i) params[i] = uint8_t(params[i] + i);
        return {CommandReader::kEcho, params, params, KOX_OK};
    }
    case 1: {
        const std::string t = CommandReader::kInfoText;
        return {CommandReader::kGetInfo, {}, Bytes(t.begin(), t.end()), KOX_OK};
    }
    default:
        return {CommandReader::kFails05, {}, {0xEE}, KOX_ERR_STATUS(CommandReader::kFails05, 5)};
    }
}

kox_errcode exec(kox_protocol *stack, const Exchange &x, Bytes *payload) {
    kox_errcode rc = kox_test::run_command(stack, x.code, x.params);
    const kox_frame &r = stack->recv_frm;
    if (kox_frame_write_err(&r)) __builtin_trap();
    payload->assign(r.data, r.data + r.len);
    return rc;
}

bool is_status(kox_errcode rc) {
    return rc == KOX_OK || rc == KOX_ERR_CRYPTO_FORMAT || rc == KOX_ERR_FRAMEFORMAT ||
           (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    const uint32_t flags = in.next() & (KOX_SECURE_MAC_ONLY | KOX_SECURE_NO_AUTH);
    const bool mac = flags & KOX_SECURE_MAC_ONLY;
    const bool session = !(flags & KOX_SECURE_NO_AUTH);

    CommandReader reader;
    reader.session.set_key(kLevel, kKey);
    kox_protocol *stack = kox_create_composite();
    if (!stack || kox_set_io(stack, reader.make_layer()) != KOX_OK ||
        kox_set_crypto(stack, kox_create_secure_channel(kLevel, kKey, flags)) != KOX_OK ||
        kox_open(stack) != KOX_OK)
        __builtin_trap();

    Bytes earlier; // the last genuine Sec.Tunnel answer
    for (int round = 0; round < 32 && in.more(); ++round) {
        uint8_t which = in.next(), kind = in.next(), a = in.next(), b = in.next();
        Exchange x = pick_command(which, a, b);
        bool spoiled = false;
        Bytes genuine;
        reader.tamper = [&](Bytes &answer) {
            genuine = answer;
            spoiled = spoil(answer, Spoil(kind % kSpoilKinds), a, b, earlier, in);
        };
        Bytes payload;
        kox_errcode rc = exec(stack, x, &payload);
        if (!is_status(rc)) __builtin_trap();
        bool accepted = rc == x.expected_rc;
        if (spoiled && accepted && payload != x.expected) {
            // A forged or replayed payload came through: only the encrypted
            // form (no integrity) and a replay without a session may let it.
            bool allowed = !mac || (!session && Spoil(kind % kSpoilKinds) == Spoil::Replay);
            if (!allowed) __builtin_trap();
        }
        // Every round starts in step: a clean exchange must succeed.
        if (!spoiled && (!accepted || payload != x.expected)) __builtin_trap();
        if (!genuine.empty()) earlier = genuine;
        if (!accepted || spoiled) {
            // Out of step, or possibly so: authenticate again.
            kox_close(stack);
            if (kox_open(stack) != KOX_OK) __builtin_trap();
        }
    }
    if (kox_destroy(stack) != KOX_OK) __builtin_trap();
    return 0;
}
