/*
 * I/O iterator over connected readers.
 */
#ifndef KOX_IOITER_H
#define KOX_IOITER_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

KOX_END_DECLS

#endif
