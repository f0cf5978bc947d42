/*
 * Turns a finished answer frame into the timed chunks that are sent, with or without a fault.
 * apply asks pick for a fault, first from the explicit rules and then by chance, and shape carries
 * it out; an empty chunk list means nothing is sent. Random picks and random filler bytes draw
 * from the same generator, so the order of calls decides what a given seed produces.
 * parse_fault_rule builds a rule from option text.
 */
#include "model/faults.h"

#include "model/text.h"

#include <array>
#include <sstream>

namespace kox::sim {
namespace {

struct KindName {
    FaultKind kind;
    const char *name;
};
// Serves lookups in both directions and the default random choice, so a new kind needs a row here
// and a case in shape.
constexpr std::array<KindName, 9> kKinds{{
    {FaultKind::Delay, "delay"},
    {FaultKind::Drop, "drop"},
    {FaultKind::Truncate, "truncate"},
    {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Extra, "extra"},
    {FaultKind::Split, "split"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Late, "late"},
    {FaultKind::Double, "double"},
}};

std::optional<uint32_t> parse_u32(const std::string &text, uint32_t max = UINT32_MAX) {
    uint64_t v = 0;
    if (!parse_number(text, max, v)) return std::nullopt;
    return uint32_t(v);
}

// Kinds whose value is a number of bytes the reader adds to its answer.
bool adds_bytes(FaultKind kind) {
    return kind == FaultKind::Extra || kind == FaultKind::Garbage;
}

} // namespace

std::optional<FaultKind> fault_kind_of(const std::string &name) {
    for (const auto &k : kKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

const char *fault_kind_name(FaultKind kind) {
    for (const auto &k : kKinds)
        if (kind == k.kind) return k.name;
    return "?";
}

// An empty list selects the kinds of the table except Double. This also keeps kinds_ from being
// empty, which pick relies on when it computes size() - 1.
void FaultInjector::set_random(uint64_t seed, double rate, std::vector<FaultKind> kinds) {
    rng_.seed(seed);
    rate_ = rate;
    kinds_ = std::move(kinds);
    if (kinds_.empty())
        for (const auto &k : kKinds)
            if (k.kind != FaultKind::Double) kinds_.push_back(k.kind);
}

// The first rule that matches wins, and a rule without a code matches any command. A rule with
// times 2 fires twice, reaches 0 and is then passed over; a negative count never runs out.
std::optional<Fault> FaultInjector::pick(uint16_t code) {
    for (auto &rule : rules_) {
        if (rule.times == 0 || (rule.code && *rule.code != code)) continue;
        if (rule.times > 0) --rule.times;
        return rule.fault;
    }
    // With a rate of 0 the generator is not advanced. A random fault carries no value, so shape
    // applies its defaults.
    if (rate_ > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < rate_) {
        Fault f;
        f.kind = kinds_[std::uniform_int_distribution<size_t>(0, kinds_.size() - 1)(rng_)];
        return f;
    }
    return std::nullopt;
}

std::vector<uint8_t> FaultInjector::random_bytes(size_t n) {
    std::vector<uint8_t> out(n);
    for (auto &b : out) b = uint8_t(rng_());
    return out;
}

std::vector<Chunk> FaultInjector::apply(uint16_t code, std::vector<uint8_t> frame, Time due) {
    auto fault = pick(code);
    if (!fault) return {Chunk{due, std::move(frame)}};
    // Counts the faults picked, including one that leaves the frame as it was, such as a corrupt
    // index past its end.
    ++injected_;
    return shape(*fault, std::move(frame), due);
}

std::vector<Chunk> FaultInjector::shape(const Fault &f, std::vector<uint8_t> frame, Time due) {
    switch (f.kind) {
    case FaultKind::Delay:
        return {Chunk{due + Millis(f.value.value_or(500)), std::move(frame)}};
    case FaultKind::Late:
        return {Chunk{due + Millis(f.value.value_or(1500)), std::move(frame)}};
    case FaultKind::Double: {
        Time again = due + Millis(f.value.value_or(30));
        // Braced initialisers are evaluated left to right, so the first chunk copies the frame
        // before the second moves it away.
        return {Chunk{due, frame}, Chunk{again, std::move(frame)}};
    }
    case FaultKind::Drop:
        return {};
    case FaultKind::Truncate: {
        // Without a value only the last byte is lost. For an empty frame the subtraction wraps to
        // a huge number, the resize is skipped and the next check returns no chunks.
        size_t keep = f.value.value_or(uint32_t(frame.size() - 1));
        if (keep < frame.size()) frame.resize(keep);
        if (frame.empty()) return {};
        return {Chunk{due, std::move(frame)}};
    }
    case FaultKind::Corrupt: {
        size_t index = f.value.value_or(1);
        // Flipping all eight bits guarantees that the byte changes.
        if (index < frame.size()) frame[index] ^= 0xFF;
        return {Chunk{due, std::move(frame)}};
    }
    case FaultKind::Extra: {
        auto extra = random_bytes(f.value.value_or(3));
        frame.insert(frame.end(), extra.begin(), extra.end());
        return {Chunk{due, std::move(frame)}};
    }
    case FaultKind::Garbage: {
        auto bytes = random_bytes(f.value.value_or(4));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        return {Chunk{due, std::move(bytes)}};
    }
    case FaultKind::Split: {
        // The size setting wins over the kind's own value. At least 1 is needed, or the loop would
        // not advance. A 5-byte frame with size 2 and gap 100 goes out as 2, 2 and 1 bytes at due,
        // due + 100 ms and due + 200 ms.
        size_t size = std::max<uint32_t>(1, f.size.value_or(f.value.value_or(2)));
        Millis gap(f.gap.value_or(100));
        std::vector<Chunk> out;
        for (size_t at = 0; at < frame.size(); at += size, due += gap)
            out.push_back(Chunk{due,
                                {frame.begin() + long(at),
                                 frame.begin() + long(std::min(frame.size(), at + size))}});
        return out;
    }
    }
    return {Chunk{due, std::move(frame)}};
}

// Text is a kind with an optional value, then settings separated by commas: "truncate=4,times=2"
// keeps 4 bytes of two answers. On failure the result is empty and error says why.
std::optional<FaultRule> parse_fault_rule(const std::string &text, const HandlerTable &table,
                                          std::string &error) {
    FaultRule rule;
    std::stringstream parts(text);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ',')) {
        auto eq = part.find('=');
        std::string key = part.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (first) {
            first = false;
            auto kind = fault_kind_of(key);
            if (!kind) {
                error = "unknown fault kind '" + key + "'";
                return std::nullopt;
            }
            rule.fault.kind = *kind;
            // A kind without "=" keeps its value unset, which leaves the default to shape.
            if (eq != std::string::npos) {
                rule.fault.value =
                    parse_u32(value, adds_bytes(*kind) ? kMaxFaultBytes : UINT32_MAX);
                if (!rule.fault.value) {
                    error = "bad value '" + value + "' of fault " + key;
                    if (adds_bytes(*kind))
                        error += " (at most " + std::to_string(kMaxFaultBytes) + " bytes)";
                    return std::nullopt;
                }
            }
            continue;
        }
        if (key == "cmd") {
            // A number is tried before a command name, and the range check then covers both before
            // the code is narrowed to 16 bits.
            auto code = parse_u32(value);
            if (!code) code = table.code_of(value);
            if (!code || *code > 0xFFFF) {
                error = "unknown command '" + value + "'";
                return std::nullopt;
            }
            rule.code = uint16_t(*code);
            continue;
        }
        // Parsed before the key is known, so an unknown key with a bad value is reported as a bad
        // value. The limit for times keeps the cast to int from turning negative, which would mean
        // no limit.
        auto number = parse_u32(value, key == "times" ? INT32_MAX : UINT32_MAX);
        // "all" is not a number, so it has to be caught before the check for a failed parse.
        if (key == "times" && value == "all") {
            rule.times = -1;
        } else if (!number) {
            error = "bad value '" + value + "' of " + key;
            return std::nullopt;
        } else if (key == "times") {
            rule.times = int(*number);
        } else if (key == "size") {
            rule.fault.size = *number;
        } else if (key == "gap") {
            rule.fault.gap = *number;
        } else {
            error = "unknown fault setting '" + key + "'";
            return std::nullopt;
        }
    }
    // Empty text yields no parts at all, so the loop never ran.
    if (first) {
        error = "empty fault";
        return std::nullopt;
    }
    return rule;
}

} // namespace kox::sim
