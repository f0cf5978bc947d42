// Fault injection: what can go wrong between the reader and the host.
//
// A fault acts on one reader frame on its way out. Rules name a command (or
// every command) and how many frames they spoil; a random source picks a
// fault for a share of all frames from a seed, so a run can be repeated.
#pragma once

#include "model/handlers.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kox::sim {

enum class FaultKind {
    Delay,    // answer `ms` later
    Drop,     // no answer at all
    Truncate, // only the first `bytes` bytes (default: all but the last)
    Corrupt,  // byte `index` XOR 0xFF (default 1: the command code)
    Extra,    // `bytes` extra bytes after the frame (default 3)
    Split,    // pieces of `size` bytes (default 2), `gap` ms apart (default 100)
    Garbage,  // `bytes` random bytes before the frame (default 4)
    Late,     // the answer after the host gave up: `ms` later (default 1500)
    Double,   // the answer, then the same answer again `ms` later (default 30)
};

// Largest byte count a fault may add (extra, garbage): a frame's worth.
constexpr uint32_t kMaxFaultBytes = 65536;

struct Fault {
    FaultKind kind = FaultKind::Drop;
    std::optional<uint32_t> value; // the kind's main argument (ms or bytes)
    std::optional<uint32_t> size;  // Split: piece size
    std::optional<uint32_t> gap;   // Split: ms between pieces
};

struct FaultRule {
    Fault fault;
    std::optional<uint16_t> code; // none: every command
    int times = 1;                // frames to spoil; negative: every one
};

// Bytes due at a point in time.
struct Chunk {
    Time due{};
    std::vector<uint8_t> bytes;
};

class FaultInjector {
  public:
    void add(FaultRule rule) { rules_.push_back(rule); }
    void clear() { rules_.clear(), rate_ = 0; }
    // Spoils a share `rate` (0..1) of all frames with faults drawn from
    // `kinds` (when empty: every kind but double, as before it existed),
    // reproducibly for one seed.
    void set_random(uint64_t seed, double rate, std::vector<FaultKind> kinds = {});

    // The chunks that carry `frame` of command `code`, due from `due` on.
    std::vector<Chunk> apply(uint16_t code, std::vector<uint8_t> frame, Time due);
    // The fault the next frame of `code` gets, consuming a rule's count.
    std::optional<Fault> pick(uint16_t code);
    size_t injected() const { return injected_; }

  private:
    std::vector<Chunk> shape(const Fault &fault, std::vector<uint8_t> frame, Time due);
    std::vector<uint8_t> random_bytes(size_t n);

    std::vector<FaultRule> rules_;
    std::mt19937_64 rng_{0};
    double rate_ = 0;
    std::vector<FaultKind> kinds_;
    size_t injected_ = 0;
};

// Parses "KIND[=VALUE][,cmd=CODE][,times=N][,size=N][,gap=MS]" as kox-sim
// takes it; CODE is a number or a command name found in `table`. nullopt
// (and `error` set) on a malformed text.
std::optional<FaultRule> parse_fault_rule(const std::string &text, const HandlerTable &table,
                                          std::string &error);
std::optional<FaultKind> fault_kind_of(const std::string &name);
const char *fault_kind_name(FaultKind kind);

} // namespace kox::sim
