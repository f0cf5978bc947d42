// Command handlers of the simulated reader.
//
// Every command the reader knows is one row of a HandlerTable: code, name
// ("Group.Command", as options name it; the command table's) and a handler that turns the
// command's parameters into a status byte and a payload, reading and changing
// the reader's state. A code without a row answers status 0x41; a code in
// ReaderState::denied answers 0x42 before its handler runs.
//
// Adding commands:
//   1. Write sim/model/<area>_commands.cpp with a function
//        void install_<area>_commands(HandlerTable &table);
//      that adds its rows with table.add(row_named("Group.Command"), handler):
//      the name must be a described row of the command table
//      (kox_lib/catalog/command_table.h, with its layouts), or the call does
//      not compile. State of your own lives in an
//      object the handlers capture (a std::shared_ptr in the lambda), so the
//      reader's state needs no change.
//   2. Give the area a row of the extension list (model/extensions.cpp):
//      every Reader then has its commands. Commands that an option turns on
//      (the Sec.* commands of --secure) are installed by that option on the
//      Reader instead; add() replaces an existing row, so an area may also
//      take over a built-in command.
//   3. A handler that carries another command (a tunnel) runs it with
//      Reader::execute(), which applies the same deny/unknown rules, and
//      wraps the inner response in its own payload.
//   4. What the area drops on Sys.Reset goes into its row too (on_reset), or
//      for an option's state into Reader::on_reset().
#pragma once

#include "model/wire.h"

#include "command_table.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kox::sim {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Millis = std::chrono::milliseconds;

class Reader;

// A command of the command table (kox_lib/catalog/command_table.h) by its
// name, found at compile time: row_named("Sys.GetInfo") is its row,
// code_named("Sys.GetInfo") its code; a name the table lacks does not compile.
using kox::commands::code_named;
using kox::commands::row_named;

struct Command {
    uint16_t code = 0;
    Mode mode = Mode::Normal;
    std::span<const uint8_t> params;
    Time now{};
};

struct Response {
    uint8_t status = 0;
    std::vector<uint8_t> payload;
    // How long the reader works on the command before it answers.
    Millis duration{0};

    static Response ok(std::vector<uint8_t> payload = {}) { return {0, std::move(payload), {}}; }
    static Response error(uint8_t status) { return {status, {}, {}}; }
};

using Handler = std::function<Response(Reader &reader, const Command &command)>;

class HandlerTable {
  public:
    struct Row {
        uint16_t code;
        std::string name;
        Handler handler;
    };

    // Adds a command, replacing any row with the same code.
    void add(uint16_t code, std::string name, Handler handler);
    // Adds a command of the command table under its name there: call with
    // row_named(name), which does not compile for a name the table lacks.
    void add(const kox_command_row &command, Handler handler) {
        add(command.code, command.name, std::move(handler));
    }
    void remove(uint16_t code);
    const Row *find(uint16_t code) const;
    // Code of a command name such as "Sys.GetInfo" (exact, case-sensitive).
    std::optional<uint16_t> code_of(const std::string &name) const;
    const std::map<uint16_t, Row> &rows() const { return rows_; }

  private:
    std::map<uint16_t, Row> rows_;
};

// Parameter reader for handlers: big-endian integers, bounds-checked.
class Params {
  public:
    explicit Params(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::optional<uint8_t> u8();
    std::optional<uint16_t> u16();
    std::optional<std::span<const uint8_t>> take(size_t n);
    size_t left() const { return bytes_.size() - pos_; }
    bool done() const { return left() == 0; }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

void put16(std::vector<uint8_t> &out, uint16_t v);
void put32(std::vector<uint8_t> &out, uint32_t v);

// The built-in command areas.
void install_sys_commands(HandlerTable &table);
void install_vhl_commands(HandlerTable &table);
void install_ar_commands(HandlerTable &table);
void install_iso14443_commands(HandlerTable &table);
void install_mifare_commands(HandlerTable &table);

} // namespace kox::sim
