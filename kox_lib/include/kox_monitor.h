/*
 * Communication monitor: HTML traffic log.
 */
#ifndef KOX_MONITOR_H
#define KOX_MONITOR_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/* New monitor layer (protocol id KOX_PROTOCOL_MONITOR), or NULL. */
KOX_API kox_protocol *kox_create_monitor(void);

KOX_END_DECLS

#endif
