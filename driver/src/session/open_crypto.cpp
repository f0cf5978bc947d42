// Crypto sessions: a secure channel over the stack of a koxlib session.
//
// The base stack becomes the transport of a new composite and belongs to it
// from then on. So that no slot goes on referring to a stack that is owned
// or freed elsewhere, the base is taken out of its slot when it is handed
// over, and a base that cannot be handed over safely (its stack is opened,
// which kox_set_io would refuse by destroying it, or another session shares
// it) is refused before anything happens to it.
#include "session/open_stack.h"

#include "kox_secure.h"

using namespace kox::drv;

namespace {

// Channel flags of a legacy security mode: bit 6 encrypts, bits 4 and 7
// ask for a mutual authentication.
uint32_t channel_flags(uint32_t mode) {
    uint32_t flags = 0;
    if ((mode & 0x40u) == 0) flags |= KOX_SECURE_MAC_ONLY;
    if ((mode & 0x90u) == 0) flags |= KOX_SECURE_NO_AUTH;
    return flags;
}

// An empty composite with a placeholder at the secure channel's position.
kox_protocol *crypto_composite() {
    kox_protocol *composite = kox_create_composite();
    if (composite && kox_add_layer(composite, KOX_LAYER_CRYPTO) != KOX_OK) {
        kox_destroy(composite);
        return nullptr;
    }
    return composite;
}

// Gives up what an unfinished crypto open built.
kox_drv_status abandon(int handle, kox_protocol *composite, kox_protocol *channel,
                       kox_drv_status status) {
    if (channel) kox_destroy(channel);
    if (composite) kox_destroy(composite);
    release_slot(handle);
    return status;
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status kox_open_crypto_session(int *handle, int base, uint32_t mode,
                                                              const uint8_t *key) {
    if (!handle) return KOX_DRV_INVALID_PARAMETER;
    if (!alloc_slot(handle)) return KOX_DRV_TOO_MANY_HANDLES;
    kox_protocol *composite = crypto_composite();
    if (!composite) return abandon(*handle, nullptr, nullptr, KOX_DRV_OUT_OF_MEMORY);
    // The channel copies the key; a bad level or a null key is refused
    // before the base is touched.
    kox_protocol *channel = kox_create_secure_channel(int(mode & 0x0Fu), key, channel_flags(mode));
    if (!channel) return abandon(*handle, composite, nullptr, KOX_DRV_INVALID_PARAMETER);
    kox_protocol *base_stack = nullptr;
    if (kox_drv_status s = take_base(base, &base_stack); s != KOX_DRV_OK)
        return abandon(*handle, composite, channel, s);
    // Both calls own their object from here on, also when they fail.
    kox_errcode rc = kox_set_io(composite, base_stack);
    kox_errcode rc_crypto = kox_set_crypto(composite, channel);
    if (rc == KOX_OK) rc = rc_crypto;
    if (rc != KOX_OK) return abandon(*handle, composite, nullptr, translate(rc));
    return finish_open(*handle, composite);
}
