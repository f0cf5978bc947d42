/*
 * Reader protocol layer and command execution.
 */
#ifndef KOX_CMD_H
#define KOX_CMD_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/* New reader protocol layer (protocol id KOX_PROTOCOL_KOX), or NULL. */
KOX_API kox_protocol *kox_create_kox(void);

KOX_END_DECLS

#endif
