/*
 * Serial (RS232) transport.
 */
#ifndef KOX_RS232_H
#define KOX_RS232_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

KOX_END_DECLS

#endif
