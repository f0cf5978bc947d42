// The steps every open function of an owned stack shares.
#pragma once

#include "internal.h"

namespace kox::drv {

// Opens `stack` (the driver's, in reserved slot `handle`) and makes it the
// session of that slot. On failure the stack is destroyed, the slot given
// back, and the open's status translated.
kox_drv_status finish_open(int handle, kox_protocol *stack);

// Steps of a serial or USB HID session: reserves a slot, builds a standard
// stack, gives it the transport that `make_io(context)` creates (a null
// transport leaves the position empty, and opening then fails) and opens it.
kox_drv_status open_standard(int *handle, kox_protocol *(*make_io)(const void *context),
                             const void *context);

} // namespace kox::drv
