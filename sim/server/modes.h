// How kox-sim serves its reader: on a pseudo-terminal (the default) or as a
// virtual USB reader (--usb). Each mode builds the reader, applies the
// command line's setup to it and serves it until SIGINT or SIGTERM.
#pragma once

#include "model/options/options.h"

namespace kox::sim {

int run_pty_mode(SimSetup &setup);
int run_usb_mode(SimSetup &setup);

// The --verbose trace: one line per frame on stderr, stamped with the
// milliseconds since the reader started.
void trace_to_stderr(Reader &reader);

} // namespace kox::sim
