// The simulated reader's extensions, listed in one place (extensions.cpp):
// every command area with its kox-sim options and what it drops on
// Sys.Reset, and every card kind (model/card_kind.h).
//
// Adding a command area: write model/<area>_commands.cpp with
// `void install_<area>_commands(HandlerTable &)` (see model/handlers.h) and,
// if it has options, `void add_<area>_options(OptionTable &)` (see
// model/options/options.h); then give it a row of the list. Every Reader gets
// the commands of every row; kox-sim --help shows the options in list order.
#pragma once

#include "model/handlers.h"
#include "model/state.h"

#include <span>

namespace kox::sim {

class OptionTable;

struct Extension {
    const char *area;
    // Adds the area's commands to every reader's table. Null: the area adds
    // commands only when an option asks for them (--secure).
    void (*install_commands)(HandlerTable &table);
    // Adds the area's kox-sim options. Null: none.
    void (*add_options)(OptionTable &options);
    // What the area drops on Sys.Reset. Null: nothing.
    void (*on_reset)(ReaderState &state);
};

std::span<const Extension> extensions();

} // namespace kox::sim
