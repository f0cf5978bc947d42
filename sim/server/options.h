// Command line of kox-sim: a table of options that areas add rows to, and
// serving modes that areas add (the pseudo-terminal is the default mode).
//
// Adding an option or a mode from a file of your own in sim/server/ (every
// .cpp there except the library files named in CMakeLists.txt is compiled
// into kox-sim):
//   static const bool registered = kox::sim::register_extension(
//       [](kox::sim::OptionTable &options, kox::sim::ModeTable &modes) {
//           options.add("--usb", "", "serve a virtual USB reader", [](auto &, auto &s, auto &) {
//               s.mode = "usb";
//               return true;
//           });
//           modes["usb"] = run_usb_mode; // int run_usb_mode(SimSetup &)
//       });
#pragma once

#include "model/reader.h"
#include "model/text.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kox::sim {

// Everything the command line asked for.
struct SimSetup {
    std::string mode = "pty";
    std::string link;
    bool verbose = false;
    // Applied in order to the reader once it exists (its start time known).
    std::vector<std::function<void(Reader &)>> reader_steps;
    // Free-form values of extensions ("key" -> value).
    std::map<std::string, std::string> extra;

    void configure(Reader &reader) const {
        for (const auto &step : reader_steps) step(reader);
    }
};

// An option handler gets the argument (empty for flags), the setup, and an
// error text to fill; it returns false for a bad argument.
using OptionHandler =
    std::function<bool(const std::string &arg, SimSetup &setup, std::string &error)>;

class OptionTable {
  public:
    struct Row {
        std::string name;     // "--card"
        std::string argument; // "ID=SNR[,...]", empty for a flag
        std::string help;
        OptionHandler handler;
    };
    void add(std::string name, std::string argument, std::string help, OptionHandler handler);
    const Row *find(const std::string &name) const;
    const std::vector<Row> &rows() const { return rows_; }
    std::string usage() const;

  private:
    std::vector<Row> rows_;
};

using ModeTable = std::map<std::string, std::function<int(SimSetup &)>>;
using Extension = std::function<void(OptionTable &, ModeTable &)>;

// Registers an area's options and modes; call from a static initialiser.
bool register_extension(Extension extension);
const std::vector<Extension> &extensions();

// The options that describe the reader (cards, presentations, configuration,
// faults, ...) and the general ones (--link, --verbose).
void install_reader_options(OptionTable &options);

// Parses argv[1..]; "--name value" and "--name=value" both work. False with
// `error` set on an unknown option, a missing or a bad argument.
bool parse_command_line(const OptionTable &options, int argc, char **argv, SimSetup &setup,
                        std::string &error, bool &help);

// The --verbose trace: one line per frame on stderr, stamped with the
// milliseconds since the reader started.
void trace_to_stderr(Reader &reader);

// Helpers shared by option handlers (parse_number and parse_hex_bytes come
// from model/text.h).
// A command given by name ("Sys.GetInfo") or number ("0x0004").
bool parse_command(const std::string &text, uint16_t &code, std::string &error);

} // namespace kox::sim
