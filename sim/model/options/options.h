// Command line of kox-sim: a table of options that the areas of the
// extension list (model/extensions.cpp) add their rows to, and what the
// options asked for (SimSetup), which a serving mode (sim/server/) applies to
// its reader.
//
// Adding options: write a function `void add_<area>_options(OptionTable &)`
// next to the area's commands (or in this folder), calling
//   options.add("--name", "ARG", "help text", handler);
// and name it in the area's row of model/extensions.cpp. The options appear
// in --help in the order of that list.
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

// Every option of kox-sim: those of each area of the extension list, in its
// order.
void install_reader_options(OptionTable &options);

// Parses argv[1..]; "--name value" and "--name=value" both work. False with
// `error` set on an unknown option, a missing or a bad argument.
bool parse_command_line(const OptionTable &options, int argc, char **argv, SimSetup &setup,
                        std::string &error, bool &help);

// Helpers shared by option handlers (parse_number and parse_hex_bytes come
// from model/text.h).
// A command given by name ("Sys.GetInfo") or number ("0x0004").
bool parse_command(const std::string &text, uint16_t &code, std::string &error);
// An option that sets one number of the reader, at most `max`.
OptionHandler number_option(uint64_t max, std::function<void(Reader &, uint64_t)> set);

} // namespace kox::sim
