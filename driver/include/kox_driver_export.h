/**
 * @file
 * Export marker of the legacy driver's public headers. */
#ifndef KOX_DRIVER_EXPORT_H
#define KOX_DRIVER_EXPORT_H

#include "kox_export.h"

/** KOX_DRV_API marks each exported definition of libkoxdriver; everything
 * else is hidden. On Windows the driver's .def file names the exports. */
#if defined(_WIN32)
#define KOX_DRV_API
#elif defined(__GNUC__) || defined(__clang__)
#define KOX_DRV_API __attribute__((visibility("default")))
#else
#define KOX_DRV_API
#endif

#endif
