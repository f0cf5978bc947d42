// The legacy driver's statuses as its fuzz targets accept them: every
// defined status from KOX_DRV_OK to KOX_DRV_ACCESS_DENIED (13 is none).
#pragma once

#include "kox_driver.h"

namespace kox_fuzz {

inline bool known_driver_status(kox_drv_status rc) {
    return rc >= KOX_DRV_OK && rc <= KOX_DRV_ACCESS_DENIED && rc != 13;
}

} // namespace kox_fuzz
