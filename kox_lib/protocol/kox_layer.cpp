// Reader protocol layer (not built yet: the standard stack keeps its placeholder).
#include "kox_cmd.h"

KOX_API kox_protocol *kox_create_kox(void) { return nullptr; }
