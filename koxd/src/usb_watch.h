// Tells at once when a hidraw device comes or goes (libudev's monitor), so
// that USB readers are looked for then rather than at the next periodic
// enumeration. Without libudev, or when the monitor cannot be had, fd() is
// -1 and the periodic enumeration alone finds them.
#pragma once

struct udev;
struct udev_monitor;

namespace koxd {

class UsbWatch {
  public:
    UsbWatch();
    ~UsbWatch();
    UsbWatch(const UsbWatch &) = delete;
    UsbWatch &operator=(const UsbWatch &) = delete;

    int fd() const;
    // Reads what the monitor has; true when a hidraw device came or went.
    bool changed();

  private:
    ::udev *udev_ = nullptr;
    ::udev_monitor *monitor_ = nullptr;
};

} // namespace koxd
