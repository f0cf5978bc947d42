// Cost of the secure channel per command: kox_exec_cmd round trips through a
// standard stack over the in-process reader, plain, encrypted and MAC-only.
// The encrypted runs authenticate once at opening; every command then goes
// through Sec.Tunnel with the chained initialisation vector, unpacked on the
// reader's side by the reader model's secure session, which hands the inner
// command to the in-process reader.
#include "in_process_reader.h"
#include "owned_stack.h"
#include "ratios/side_by_side.h"

#include "crypto/aes.h"
#include "kox_lib.h"
#include "model/secure_session.h"

#include "support/alloc_guard.h"
#include "support/scripted_transport.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

using namespace kox::crypto;

namespace {

const uint8_t kBenchKey[16] = {0x42, 0x45, 0x4E, 0x43, 0x48, 0x2D, 0x4B, 0x45,
                               0x59, 0x2D, 0x4C, 0x45, 0x56, 0x45, 0x4C, 0x31};

// The Sec commands in front of the in-process reader: served by the reader
// model's secure session, which hands the commands inside them to the
// reader's own answers; every other frame the reader answers itself.
class SecureFront : public kox_bench::Front {
  public:
    // Replay: every Sec frame after the first gets the first one's answer
    // without the session's work, so that a benchmark of the fixed-key
    // form (the same request every time) times the host side alone.
    explicit SecureFront(bool replay) : Front(0x07), replay_(replay) {
        session_.set_key(1, kBenchKey);
    }

    bool answer(kox_bench::InProcessReader &reader, uint16_t code,
                std::span<const uint8_t> params) override {
        if (replay_ && recorded_) {
            reader.replay();
            return true;
        }
        recorded_ = true;
        auto runner = [&reader](uint16_t inner, std::span<const uint8_t> inner_params) {
            if (!reader.answer_own(inner, inner_params)) return kox::sim::Response::error(0x41);
            kox_bench::Reply reply = reader.last_reply();
            return kox::sim::Response{
                reply.status, {reply.payload.begin(), reply.payload.end()}, {}};
        };
        kox::sim::Response resp = session_.handle(code, params, runner);
        return reader.answer(code, resp.status, resp.payload);
    }

  private:
    kox::sim::SecureSession session_;
    bool replay_;
    bool recorded_ = false;
};

enum Channel { Plain, Encrypted, MacOnly };

// An opened standard stack without monitors over the reader above, with or
// without a secure channel at level 1; `replayed`: the channel's fixed-key
// form over the replaying reader.
class SecureStack : public kox_bench::OwnedStack {
  public:
    explicit SecureStack(Channel channel, bool replayed = false) {
        stack_ = kox_create();
        if (!stack_ || kox_suppress_monitoring(stack_) != KOX_OK) return;
        if (kox_set_io(stack_, kox_bench::InProcessReader::create(new SecureFront(replayed))) !=
            KOX_OK)
            return;
        if (channel != Plain) {
            uint32_t flags = channel == MacOnly ? KOX_SECURE_MAC_ONLY : 0;
            if (replayed) flags |= KOX_SECURE_NO_AUTH;
            if (kox_set_crypto(stack_, kox_create_secure_channel(1, kBenchKey, flags)) != KOX_OK)
                return;
        }
        ok_ = kox_open(stack_) == KOX_OK;
    }
};

void BM_SecureExecCmd(benchmark::State &state) {
    SecureStack stack(Channel(state.range(0)));
    uint8_t info[KOX_SYS_INFO_LEN];
    uint32_t len = 0;
    auto command = [&] {
        kox_errcode rc = kox_exec_cmd(stack.get(), 0x0004, nullptr, 0, info, sizeof info, &len, 50);
        benchmark::DoNotOptimize(info);
        return rc;
    };
    if (!stack.get() || command() != KOX_OK || len != sizeof info) {
        state.SkipWithError("stack or first command failed");
        return;
    }
    kox_test::AllocationCounter allocations;
    for (auto _ : state) {
        if (command() != KOX_OK) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.counters["allocs/cmd"] =
        benchmark::Counter(double(allocations.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SecureExecCmd)->ArgName("channel")->Arg(Plain)->Arg(Encrypted)->Arg(MacOnly);

// The reader's share of one protected command, to tell the host's cost
// apart: the secure session unpacking a Sec.Tunnel request and protecting
// the answer (fixed-key form, which costs the same cipher work as the
// chained one but can be replayed).
std::vector<uint8_t> g_captured_request;

void BM_SecureReaderSideOnly(benchmark::State &state) {
    uint32_t flags = KOX_SECURE_NO_AUTH | (state.range(0) == MacOnly ? KOX_SECURE_MAC_ONLY : 0);
    {
        kox_test::ScriptedTransport capture; // records the command frame sent
        kox_open(capture.layer());
        kox_secured_send_frm(capture.layer(), 1, flags, kBenchKey, nullptr, 0x0004, nullptr, 0, 50,
                             0);
        const kox_test::Bytes frame = capture.sent().at(0);
        g_captured_request.assign(frame.begin() + KOX_CMD_FRAME_HEADER_LEN, frame.end());
    }

    kox::sim::SecureSession session;
    session.set_key(1, kBenchKey);
    std::vector<uint8_t> info(41, 0x5A);
    auto runner = [&](uint16_t, std::span<const uint8_t>) { return kox::sim::Response::ok(info); };
    for (auto _ : state) {
        auto answer = session.tunnel(g_captured_request, runner);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SecureReaderSideOnly)->ArgName("channel")->Arg(Encrypted)->Arg(MacOnly);

// The library's own share: AES on the host side for one encrypted command
// (protect the request, check the answer), without reader or framing.
void BM_SecureHostCipherOnly(benchmark::State &state) {
    AesKey *key = aes_key_new(kBenchKey);
    uint8_t request[16] = {0x00, 0x04}, answer[64] = {}, iv[16] = {}, out[64];
    for (auto _ : state) {
        aes_cbc_encrypt(key, request, sizeof request, request, iv);
        aes_cbc_decrypt(key, answer, sizeof answer, out, request);
        benchmark::DoNotOptimize(out);
    }
    aes_key_free(key);
}
BENCHMARK(BM_SecureHostCipherOnly);

} // namespace

namespace {

// The raw crypto floor of one protected Sys.GetInfo: the AES block
// operations it needs, on ECB key schedules made once, chained by hand.
// The request is one block (code and length, zero-filled); the answer is
// status, length and 41 bytes: four blocks with their zero run when
// encrypted, three when MACed.
constexpr uint32_t kRequestBlocks = 1, kEncryptedAnswerBlocks = 4, kMacAnswerBlocks = 3;

class CryptoFloor {
  public:
    CryptoFloor() {
        encrypt_ = make(1);
        decrypt_ = make(0);
    }
    ~CryptoFloor() {
        EVP_CIPHER_CTX_free(encrypt_);
        EVP_CIPHER_CTX_free(decrypt_);
    }
    CryptoFloor(const CryptoFloor &) = delete;
    CryptoFloor &operator=(const CryptoFloor &) = delete;
    bool ok() const { return encrypt_ && decrypt_; }

    // Encrypted form: the request CBC-encrypted, the answer CBC-decrypted.
    bool encrypted_command() {
        return cbc_encrypt(request_, kRequestBlocks) &&
               cbc_decrypt(answer_, plain_, kEncryptedAnswerBlocks, request_);
    }
    // MAC form: the CBC-MAC of the request, then of the answer from it.
    bool mac_command() { return mac(request_, kRequestBlocks) && mac(answer_, kMacAnswerBlocks); }

  private:
    static EVP_CIPHER_CTX *make(int encrypt) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        if (ctx &&
            EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kBenchKey, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
            return ctx;
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    static void mix(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
        uint64_t x[2], y[2];
        std::memcpy(x, a, 16);
        std::memcpy(y, b, 16);
        x[0] ^= y[0];
        x[1] ^= y[1];
        std::memcpy(dst, x, 16);
    }
    bool block(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint8_t *out, uint32_t blocks) {
        int n = 0;
        return EVP_CipherUpdate(ctx, out, &n, in, int(blocks * 16)) == 1;
    }
    bool cbc_encrypt(uint8_t *data, uint32_t blocks) {
        for (uint32_t i = 0; i < blocks; ++i) {
            mix(chain_, chain_, data + 16 * i);
            if (!block(encrypt_, chain_, data + 16 * i, 1)) return false;
            std::memcpy(chain_, data + 16 * i, 16);
        }
        return true;
    }
    bool cbc_decrypt(const uint8_t *in, uint8_t *out, uint32_t blocks, const uint8_t *iv) {
        if (!block(decrypt_, in, out, blocks)) return false;
        mix(out, out, iv);
        for (uint32_t i = 1; i < blocks; ++i) mix(out + 16 * i, out + 16 * i, in + 16 * (i - 1));
        std::memcpy(chain_, in + 16 * (blocks - 1), 16);
        return true;
    }
    bool mac(const uint8_t *data, uint32_t blocks) {
        for (uint32_t i = 0; i < blocks; ++i) {
            mix(chain_, chain_, data + 16 * i);
            if (!block(encrypt_, chain_, chain_, 1)) return false;
        }
        return true;
    }

    EVP_CIPHER_CTX *encrypt_ = nullptr, *decrypt_ = nullptr;
    uint8_t chain_[16] = {};
    uint8_t request_[16 * kRequestBlocks] = {0x00, 0x04};
    uint8_t answer_[16 * kEncryptedAnswerBlocks] = {0x00, 0x00, 41};
    uint8_t plain_[16 * kEncryptedAnswerBlocks] = {};
};

// The library's cipher calls for the same bytes, as the channel makes them.
bool channel_cipher_encrypted(AesKey *key, uint8_t *request, uint8_t *answer, uint8_t *out) {
    return aes_cbc_encrypt(key, request, 16 * kRequestBlocks, request, request) == AesResult::Ok &&
           aes_cbc_decrypt(key, answer, 16 * kEncryptedAnswerBlocks, out, request) == AesResult::Ok;
}
bool channel_cipher_mac(AesKey *key, const uint8_t *request, const uint8_t *answer, uint8_t *mac) {
    return aes_cbc_mac_padded(key, request, 4, mac) == AesResult::Ok &&
           aes_cbc_mac_padded(key, answer, 44, mac) == AesResult::Ok;
}

// Host CPU of a protected command (fixed-key form over the replaying reader,
// so the reader's own cipher work is left out) against a plain command over
// the same reader, and the channel's cipher work against the raw floor,
// side by side in batches.
void BM_SecureHostAgainstPlainAndFloor(benchmark::State &state) {
    SecureStack plain(Plain), encrypted(Encrypted, true), mac(MacOnly, true);
    CryptoFloor floor;
    AesKey *key = aes_key_new(kBenchKey);
    uint8_t info[KOX_SYS_INFO_LEN], request[16] = {0x00, 0x04}, answer[64] = {}, out[64],
                                    chain[16] = {};
    uint32_t len = 0;
    auto command = [&](kox_protocol *stack) {
        return kox_exec_cmd(stack, 0x0004, nullptr, 0, info, sizeof info, &len, 50) == KOX_OK &&
               len == sizeof info;
    };
    kox_protocol *stacks[] = {plain.get(), encrypted.get(), mac.get()};
    for (kox_protocol *stack : stacks) {
        // The second command of each is the first one replayed.
        if (!stack || !command(stack) || !command(stack)) {
            state.SkipWithError("stack or first commands failed");
            aes_key_free(key);
            return;
        }
    }
    if (!floor.ok() || !key) {
        state.SkipWithError("no cipher contexts");
        aes_key_free(key);
        return;
    }
    constexpr int kBatch = 200;
    kox_ratio::Side sides[7];
    for (auto _ : state) {
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i)
            ok = kox_ratio::timed_batch(sides[i], kBatch, [&] { return command(stacks[i]); });
        ok = ok &&
             kox_ratio::timed_batch(sides[3], kBatch, [&] { return floor.encrypted_command(); });
        ok = ok && kox_ratio::timed_batch(sides[4], kBatch, [&] { return floor.mac_command(); });
        ok = ok && kox_ratio::timed_batch(sides[5], kBatch, [&] {
                 return channel_cipher_encrypted(key, request, answer, out);
             });
        ok = ok && kox_ratio::timed_batch(sides[6], kBatch, [&] {
                 return channel_cipher_mac(key, request, answer, chain);
             });
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(chain);
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
    }
    aes_key_free(key);
    double p = sides[0].cpu_per_run(), e = sides[1].cpu_per_run(), m = sides[2].cpu_per_run();
    double fe = sides[3].cpu_per_run(), fm = sides[4].cpu_per_run();
    double ce = sides[5].cpu_per_run(), cm = sides[6].cpu_per_run();
    state.counters["plain_ns"] = p;
    state.counters["enc_ns"] = e;
    state.counters["mac_ns"] = m;
    state.counters["floor_enc_ns"] = fe;
    state.counters["floor_mac_ns"] = fm;
    state.counters["enc/plain"] = kox_ratio::ratio(e, p);
    state.counters["mac/plain"] = kox_ratio::ratio(m, p);
    // The channel's whole host cost (protected minus plain) and its cipher
    // calls alone, each over the floor.
    state.counters["enc_cost/floor"] = kox_ratio::ratio(e - p, fe);
    state.counters["mac_cost/floor"] = kox_ratio::ratio(m - p, fm);
    state.counters["enc_cipher/floor"] = kox_ratio::ratio(ce, fe);
    state.counters["mac_cipher/floor"] = kox_ratio::ratio(cm, fm);
}
BENCHMARK(BM_SecureHostAgainstPlainAndFloor);

} // namespace
