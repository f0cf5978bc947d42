// pcsc-lite's handler interface, with C linkage (its header does not say so
// itself).
#pragma once

extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}
