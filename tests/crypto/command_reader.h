// A reader that answers command frames directly (mode, code, timeout,
// parameters down; payload and status word up): the layer a secure channel
// sees below itself. It serves the Sec commands with the simulator's reader
// side and a few plain commands of its own, and records every frame.
#pragma once

#include "kox_protocol.h"
#include "model/secure_session.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kox_test {

using Bytes = std::vector<uint8_t>;

struct SentFrame {
    uint8_t mode;
    uint16_t code;
    uint32_t timeout;
    Bytes params;
    Bytes raw;
};

class CommandReader {
  public:
    // The plain command set of this reader.
    static constexpr uint16_t kEcho = 0x0001;    // answers its parameters
    static constexpr uint16_t kGetInfo = 0x0004; // answers kInfoText
    static constexpr uint16_t kFails05 = 0x0008; // answers status 0x05 with payload EE
    static constexpr const char *kInfoText = "KOX-SIM 1.0";

    CommandReader();
    // A new protocol object that serves this reader; put it at layer 1 of a
    // composite. The object refers to this reader, which must outlive it.
    kox_protocol *make_layer();

    kox::sim::SecureSession session;
    std::vector<SentFrame> sent;
    // Applied to the next answer payload before it goes up, then cleared.
    std::function<void(Bytes &)> tamper;
    // Applied to the parameters of the next command before the reader
    // handles it, then cleared.
    std::function<void(Bytes &)> tamper_request;
    // Runs tunnelled and plain commands; replaceable.
    kox::sim::SecureSession::Runner run;
    // Hands the Sec commands to `run` as well instead of to `session`.
    bool route_all = false;
    int opens = 0;
    int closes = 0;

    std::vector<uint16_t> sent_codes() const;

  private:
    static kox_errcode send(kox_protocol *p);
    static kox_errcode recv(kox_protocol *p, uint32_t timeout);
    bool answered_ = false;
    uint16_t answer_code_ = 0;
    kox::sim::Response answer_;
};

// Sends command `code` with `params` through `stack` as a command frame
// (mode 0, a 500 ms timeout) and receives its answer into stack->recv_frm.
kox_errcode run_command(kox_protocol *stack, uint16_t code, const Bytes &params);

} // namespace kox_test
