/*
 * Status code and command code catalogues.
 */
#ifndef KOX_CATALOG_H
#define KOX_CATALOG_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

KOX_END_DECLS

#endif
