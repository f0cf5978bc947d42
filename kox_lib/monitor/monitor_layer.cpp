// Monitor layer (not built yet: the standard stack keeps its placeholder).
#include "kox_monitor.h"

KOX_API kox_protocol *kox_create_monitor(void) { return nullptr; }
