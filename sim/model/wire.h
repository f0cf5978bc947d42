// The reader protocol's wire frames, as the reader sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

enum class Mode : uint8_t { Normal = 0, Continuous = 1, Repeat = 2 };

// Control byte bits.
inline constexpr uint8_t CtrlRepeat = 0x01;
inline constexpr uint8_t CtrlContinuous = 0x02;
inline constexpr uint8_t CtrlFrame = 0x04;
inline constexpr uint8_t CtrlLongLength = 0x08;
inline constexpr uint8_t CtrlStatus = 0x80;

// Code of a break frame: it stops a continuous or repeated command.
inline constexpr uint16_t BreakCode = 0xFFFF;

// The mode bits a response carries for a command of `mode`.
uint8_t mode_bits(Mode mode);

// One frame from the host: a command, or a break (code 0xFFFF).
struct HostFrame {
    uint8_t control = 0;
    uint16_t code = 0;
    std::vector<uint8_t> params;

    Mode mode() const;
    bool is_break() const;
};

// Builds a host frame as the host library writes it (two-byte length).
std::vector<uint8_t> encode_host_frame(Mode mode, uint16_t code, std::span<const uint8_t> params);
std::vector<uint8_t> encode_break();

// Builds a reader frame. With a status byte the length counts it; the length
// field takes two bytes (control bit 3) when it exceeds 255. `payload` must
// leave the length within 65535.
std::vector<uint8_t> encode_reader_frame(uint16_t code, uint8_t mode_bits, bool with_status,
                                         uint8_t status, std::span<const uint8_t> payload);

// A decoded reader frame (used by tests and by the hidapi simulation).
struct ReaderFrame {
    uint8_t control = 0;
    uint16_t code = 0;
    std::optional<uint8_t> status; // absent when control bit 7 is clear
    std::vector<uint8_t> payload;
};
// Decodes exactly one reader frame; nullopt when the bytes are not exactly one.
std::optional<ReaderFrame> decode_reader_frame(std::span<const uint8_t> bytes);

// Splits the host's byte stream into frames. Bytes that cannot start a frame
// (bit 2 clear, or any of bits 4..7 set) are skipped one at a time, so the
// parser finds the next frame after garbage.
class HostFrameParser {
  public:
    void push(std::span<const uint8_t> bytes);
    // The next complete frame, or nullopt when more bytes are needed.
    std::optional<HostFrame> next();
    // Drops a frame that began but did not complete.
    void reset() { buffer_.clear(); }
    bool partial() const { return !buffer_.empty(); }
    size_t skipped() const { return skipped_; }

  private:
    std::vector<uint8_t> buffer_;
    size_t skipped_ = 0;
};

} // namespace kox::sim
