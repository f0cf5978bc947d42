// The read, capacity and write of a tag mapping whose message lies in a
// TLV area: find the area (`AreaOf`), then do the same as every such tag.
#pragma once

#include "tags/area.h"
#include "tags/tags.h"

namespace kox::card {

template <typename Area, kox_errcode (*AreaOf)(Tag &, Area &)>
struct AreaMapping {
    static kox_errcode read(Tag &t, uint8_t *msg, size_t size, size_t *len) {
        Area area(t);
        kox_errcode rc = AreaOf(t, area);
        return rc == KOX_OK ? area_read_ndef(area, msg, size, len) : rc;
    }
    static kox_errcode capacity(Tag &t, size_t *cap) {
        Area area(t);
        kox_errcode rc = AreaOf(t, area);
        return rc == KOX_OK ? area_capacity(area, cap) : rc;
    }
    static kox_errcode write(Tag &t, const uint8_t *msg, size_t len) {
        Area area(t);
        kox_errcode rc = AreaOf(t, area);
        return rc == KOX_OK ? area_write_ndef(area, msg, len) : rc;
    }
};

} // namespace kox::card
