/*
 * Listens to udev's hidraw events through a descriptor the caller can poll, and changed() then
 * empties the queue. If the setup fails, or libudev is not built in, fd() is -1 and changed() is
 * false.
 */
#include "usb_watch.h"

#ifdef KOXD_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace koxd {

#ifdef KOXD_HAVE_LIBUDEV

UsbWatch::UsbWatch() {
    udev_ = udev_new();
    if (!udev_) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The filter goes in before receiving starts, so events of other subsystems do not wake the
    // caller.
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        if (monitor_) udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

UsbWatch::~UsbWatch() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

int UsbWatch::fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

bool UsbWatch::changed() {
    bool any = false;
    // Reads until nothing is left, so that several events make one answer and fd() does not stay
    // readable.
    while (monitor_) {
        udev_device *d = udev_monitor_receive_device(monitor_);
        if (!d) break;
        any = true;
        udev_device_unref(d);
    }
    return any;
}

#else

UsbWatch::UsbWatch() = default;
UsbWatch::~UsbWatch() = default;
int UsbWatch::fd() const { return -1; }
bool UsbWatch::changed() { return false; }

#endif

} // namespace koxd
