// I/O iterators: the USB HID iterator over a snapshot of the connected
// devices, and the combined iterator that wraps it.
#include "io/ioiter.h"

#include "core/alloc.h"
#include "io/usb_hid.h"

namespace kox::ioiter {

namespace {

// Each iterator starts with a kox_ioiter whose two function pointers select its kind, and
// kox_ioiter_next and kox_ioiter_destroy act through them. The combined iterator forwards to a USB
// HID iterator it owns, which walks a device list taken once at creation, so devices plugged in
// later do not appear. Release runs before the record is freed, because it reads the state stored
// there.
void free_iterator(kox_ioiter *iter) {
    iter->release(iter);
    mem_free(iter);
}

kox_errcode usb_next(kox_ioiter *iter, kox_protocol **io) {
    auto *it = reinterpret_cast<UsbHidIter *>(iter);
    *io = nullptr;
    hid::DeviceInfo *d = it->cursor;
    while (d && !usb::passes_reader_filter(*d)) d = d->next;
    if (!d) {
        it->cursor = nullptr;
        return KOX_OK;
    }
    // Advancing before the creation means that a call ending in KOX_ERR_OUT_OF_MEMORY has used up
    // this device; the next call goes on with the one after it.
    it->cursor = d->next;
    kox_protocol *p = kox_create_usb_hid(usb::parse_serial_number(d->serial_number));
    if (!p) return KOX_ERR_OUT_OF_MEMORY;
    if (d->product_string) usb::set_friendly_name(p, d->product_string);
    *io = p;
    return KOX_OK;
}

void usb_release(kox_ioiter *iter) {
    auto *it = reinterpret_cast<UsbHidIter *>(iter);
    if (it->device_list) hid::free_enumeration(it->device_list);
    it->device_list = it->cursor = nullptr;
}

kox_errcode combined_next(kox_ioiter *iter, kox_protocol **io) {
    auto *it = reinterpret_cast<CombinedIter *>(iter);
    *io = nullptr;
    if (!it->sub_iterator) return KOX_OK;
    kox_errcode rc = it->sub_iterator->next(it->sub_iterator, io);
    // An error leaves the sub-iterator in place, so a later call can continue; only KOX_OK with a
    // null object marks the end.
    if (rc != KOX_OK || *io) return rc;
    // Used up: free the enumeration list now rather than at destroy time.
    free_iterator(it->sub_iterator);
    it->sub_iterator = nullptr;
    return KOX_OK;
}

void combined_release(kox_ioiter *iter) {
    auto *it = reinterpret_cast<CombinedIter *>(iter);
    if (it->sub_iterator) free_iterator(it->sub_iterator);
    it->sub_iterator = nullptr;
}

} // namespace

} // namespace kox::ioiter

KOX_API kox_ioiter *kox_ioiter_create_usb_hid(void) {
    using kox::ioiter::UsbHidIter;
    static_assert(offsetof(UsbHidIter, iter) == 0);
    auto *it = kox::mem_new<UsbHidIter>();
    if (!it) return nullptr;
    it->iter.next = kox::ioiter::usb_next;
    it->iter.release = kox::ioiter::usb_release;
    // A null list, which enumerate gives for no devices and also when memory ran out, makes an
    // iterator that is at its end from the first call.
    it->device_list = kox::hid::enumerate(KOX_USB_VENDOR_ID);
    it->cursor = it->device_list;
    return &it->iter;
}

KOX_API kox_ioiter *kox_ioiter_create(void) {
    using kox::ioiter::CombinedIter;
    static_assert(offsetof(CombinedIter, iter) == 0);
    auto *it = kox::mem_new<CombinedIter>();
    if (!it) return nullptr;
    it->iter.next = kox::ioiter::combined_next;
    it->iter.release = kox::ioiter::combined_release;
    it->sub_iterator = kox_ioiter_create_usb_hid();
    if (!it->sub_iterator) {
        kox::mem_free(it);
        return nullptr;
    }
    return &it->iter;
}

KOX_API kox_errcode kox_ioiter_next(kox_ioiter *iter, kox_protocol **io) {
    if (!iter || !io) return KOX_ERR_INVALID_API_CALL;
    return iter->next(iter, io);
}

KOX_API void kox_ioiter_destroy(kox_ioiter **iter) {
    if (!iter || !*iter) return;
    kox::ioiter::free_iterator(*iter);
    *iter = nullptr;
}
