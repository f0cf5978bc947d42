// The standard stack: a composite with the reader protocol layer and a
// monitor in their places, and the calls that move or remove its monitor.
// Assembling it needs the areas it holds (protocol/, monitor/), so it lives
// above them rather than in core/, which calls nothing above it for this.
#include "core/protocol.h"

#include "kox_cmd.h"
#include "kox_monitor.h"

KOX_API kox_protocol *kox_create(void) {
    kox_protocol *p = kox_create_composite();
    if (!p) return nullptr;
    for (int layer_id :
         {KOX_LAYER_KOX, KOX_LAYER_MONITOR, KOX_LAYER_CRYPTO, KOX_LAYER_MONITOR_ABOVE_CRYPTO}) {
        kox_errcode rc = kox_add_layer(p, layer_id);
        if (rc != KOX_OK && rc != KOX_ERR_EXISTING_LAYER) {
            kox_destroy(p);
            return nullptr;
        }
    }
    kox::place_or_destroy(p, KOX_LAYER_KOX, kox_create_kox());
    kox::place_or_destroy(p, KOX_LAYER_MONITOR, kox_create_monitor());
    return p;
}

KOX_API kox_errcode kox_set_monitor(kox_protocol *p, int mode) {
    kox_errcode rc = kox::remove_layers(p, {KOX_LAYER_MONITOR_ABOVE_CRYPTO, KOX_LAYER_MONITOR});
    if (rc != KOX_OK || (mode != 1 && mode != 2)) return rc;
    int layer_id = mode == 1 ? KOX_LAYER_MONITOR : KOX_LAYER_MONITOR_ABOVE_CRYPTO;
    kox::place_or_destroy(p, layer_id, kox_create_monitor());
    return KOX_OK;
}

KOX_API kox_errcode kox_suppress_monitoring(kox_protocol *p) {
    return kox::remove_layers(p, {KOX_LAYER_MONITOR_ABOVE_CRYPTO, KOX_LAYER_MONITOR});
}
