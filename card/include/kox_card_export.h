/**
 * @file
 * Export marker of libkox_card's public headers. */
#ifndef KOX_CARD_EXPORT_H
#define KOX_CARD_EXPORT_H

#include "kox_export.h"

/** KOX_CARD_API marks each exported definition of libkox_card; everything
 * else is hidden. On Windows the library's own build exports them from
 * kox_card.dll (KOX_CARD_BUILDING_DLL). */
#if defined(_WIN32)
#if defined(KOX_CARD_BUILDING_DLL)
#define KOX_CARD_API __declspec(dllexport)
#else
#define KOX_CARD_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define KOX_CARD_API __attribute__((visibility("default")))
#else
#define KOX_CARD_API
#endif

#endif
