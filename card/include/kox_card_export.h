/**
 * @file
 * Export marker of libkox_card's public headers. */
#ifndef KOX_CARD_EXPORT_H
#define KOX_CARD_EXPORT_H

#include "kox_export.h"

/** KOX_CARD_API marks each exported definition of libkox_card; everything
 * else is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define KOX_CARD_API __attribute__((visibility("default")))
#else
#define KOX_CARD_API
#endif

#endif
