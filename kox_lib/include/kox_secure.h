/*
 * AES secure channel.
 */
#ifndef KOX_SECURE_H
#define KOX_SECURE_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

KOX_END_DECLS

#endif
