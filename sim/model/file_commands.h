// The five file commands of group 3 on the simulated reader, served from the
// reader's FileStore (ReaderState::files).
#pragma once

#include "model/handlers.h"

namespace kox::sim {

void install_file_commands(HandlerTable &table);

} // namespace kox::sim
