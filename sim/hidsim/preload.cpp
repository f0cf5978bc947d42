// Preloadable hidapi stand-in: with LD_PRELOAD, hid_enumerate() also lists
// the virtual readers that kox-sim --usb serves on Unix sockets, and
// hid_open_path() on one of their paths ("kox-sim:<socket>") talks to it.
// Every other device and handle goes to the real libhidapi, when the program
// has loaded it.
#include "device_records.h"
#include "usb_socket.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace hidsim;

namespace {

// A handle of a virtual reader: the connection to its server.
struct VirtualDevice {
    // Owned by the handle and closed in hid_close().
    int fd;
};

// Addresses of the records allocated here. They have the same type as the library's records, so
// membership is what tells hid_free_enumeration() which ones to free itself.
std::set<const void *> &virtual_records() {
    static std::set<const void *> records;
    return records;
}
// Open virtual handles. A hid_device pointer is opaque, so it must be found here before it may be
// cast to VirtualDevice.
std::set<const void *> &virtual_handles() {
    static std::set<const void *> handles;
    return handles;
}

template <typename F>
F real(const char *name) {
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the function
    // defined here and recurse without end. The result is null when no later object has the
    // symbol, so callers check it. F must match the hidapi signature exactly.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Connects to the reader at `socket_path` and reads its descriptor.
int connect_reader(const std::string &socket_path, wire::Descriptor *desc) {
    sockaddr_un addr;
    if (!wire::socket_address(socket_path, addr)) return -1;
    // SOCK_SEQPACKET keeps message boundaries, so one recv() yields one whole packet and no
    // framing is needed.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    uint8_t packet[wire::kMaxPacket];
    pollfd pfd{fd, POLLIN, 0};
    // The server has to send its descriptor within 1000 ms of the connection. A silent one counts
    // as absent, and can hold up an enumeration for that long.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        poll(&pfd, 1, 1000) == 1) {
        ssize_t n = recv(fd, packet, sizeof packet, 0);
        if (n > 0) {
            if (auto d = wire::decode(packet, size_t(n))) {
                // Opening passes null because it needs no descriptor, but the packet must still be
                // read: otherwise the first hid_read_timeout() would receive it in place of a
                // report.
                if (desc) *desc = *d;
                return fd;
            }
        }
    }
    close(fd);
    return -1;
}

hid_device_info *make_record(const std::string &socket_path, const wire::Descriptor &desc) {
    auto *d = static_cast<hid_device_info *>(calloc(1, sizeof(hid_device_info)));
    if (!d) return nullptr;
    // The prefix is what hid_open_path() recognises and strips to get the socket path back.
    d->path = strdup((wire::kPathPrefix + socket_path).c_str());
    d->vendor_id = desc.vendor_id;
    d->product_id = desc.product_id;
    d->serial_number = dup_wide(desc.serial_number);
    d->manufacturer_string = dup_wide(desc.manufacturer);
    d->product_string = dup_wide(desc.product);
    d->usage_page = desc.usage_page;
    d->usage = desc.usage;
    d->bus_type = HID_API_BUS_USB;
    // Only the path is indispensable, as the device cannot be opened without it; the other strings
    // may be null.
    if (!d->path) {
        free_record(d);
        return nullptr;
    }
    // Registered last, so a record freed on the failure path above never leaves its address in the
    // set.
    virtual_records().insert(d);
    return d;
}

// The virtual readers' records, in the order of their socket names.
hid_device_info *virtual_list(unsigned short vendor_id, unsigned short product_id) {
    std::string dir = wire::socket_dir();
    // Without a private directory no virtual readers are listed; the real devices still are.
    if (!wire::socket_dir_is_private(dir)) return nullptr;
    DIR *d = opendir(dir.c_str());
    if (!d) return nullptr;
    std::set<std::string> sockets;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The name must be longer than the suffix: "a.sock" is taken, a bare ".sock" is not.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0)
            sockets.insert(std::string(dir).append("/").append(name));
    }
    closedir(d);
    hid_device_info *head = nullptr, **tail = &head;
    for (const std::string &path : sockets) {
        wire::Descriptor desc;
        int fd = connect_reader(path, &desc);
        if (fd < 0) continue;
        // The connection served only to fetch the descriptor; hid_open_path() makes a new one.
        close(fd);
        if (vendor_id && desc.vendor_id != vendor_id) continue;
        if (product_id && desc.product_id != product_id) continue;
        if (hid_device_info *rec = make_record(path, desc)) {
            *tail = rec;
            tail = &rec->next;
        }
    }
    return head;
}

VirtualDevice *as_virtual(hid_device *dev) {
    if (!virtual_handles().count(dev)) return nullptr;
    return reinterpret_cast<VirtualDevice *>(dev);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) hid_device_info *hid_enumerate(unsigned short vendor_id,
                                                                      unsigned short product_id) {
    hid_device_info *head = virtual_list(vendor_id, product_id);
    using Fn = hid_device_info *(*)(unsigned short, unsigned short);
    hid_device_info *real_list = nullptr;
    if (auto fn = real<Fn>("hid_enumerate")) real_list = fn(vendor_id, product_id);
    if (!head) return real_list;
    hid_device_info *last = head;
    while (last->next) last = last->next;
    // Virtual records must come first and the library's list last, since hid_free_enumeration()
    // relies on that order to split them again.
    last->next = real_list;
    return head;
}

__attribute__((visibility("default"))) void hid_free_enumeration(hid_device_info *devs) {
    // erase() returns 1 for a record made here and 0 for the first one of the library, where the
    // loop stops. The remainder goes to the library's own function in one piece.
    while (devs && virtual_records().erase(devs)) {
        hid_device_info *next = devs->next;
        free_record(devs);
        devs = next;
    }
    using Fn = void (*)(hid_device_info *);
    if (devs)
        if (auto fn = real<Fn>("hid_free_enumeration")) fn(devs);
}

__attribute__((visibility("default"))) hid_device *hid_open_path(const char *path) {
    const size_t prefix = strlen(wire::kPathPrefix);
    if (path && strncmp(path, wire::kPathPrefix, prefix) == 0) {
        // Only sockets in a private directory of this user are readers.
        std::string socket = path + prefix;
        size_t slash = socket.rfind('/');
        // For "/run/x/a.sock" the directory checked is "/run/x"; a path without a slash is
        // refused.
        if (slash == std::string::npos || !wire::socket_dir_is_private(socket.substr(0, slash)))
            return nullptr;
        int fd = connect_reader(socket, nullptr);
        if (fd < 0) return nullptr;
        auto *dev = new VirtualDevice{fd};
        virtual_handles().insert(dev);
        return reinterpret_cast<hid_device *>(dev);
    }
    using Fn = hid_device *(*)(const char *);
    auto fn = real<Fn>("hid_open_path");
    return fn ? fn(path) : nullptr;
}

__attribute__((visibility("default"))) int hid_write(hid_device *dev, const unsigned char *data,
                                                     size_t length) {
    if (VirtualDevice *v = as_virtual(dev)) {
        // The packet carries one byte more than the report, its kind, which has to fit into the
        // buffer too.
        if (length + 1 > wire::kMaxPacket) return -1;
        uint8_t packet[wire::kMaxPacket];
        packet[0] = uint8_t(wire::kOutputReport);
        memcpy(packet + 1, data, length);
        // MSG_NOSIGNAL turns a vanished server into an error return; otherwise SIGPIPE could end
        // the host program.
        ssize_t n = send(v->fd, packet, length + 1, MSG_NOSIGNAL);
        // The kind byte is left out of the count, so the caller sees the length it passed.
        return n == ssize_t(length + 1) ? int(length) : -1;
    }
    using Fn = int (*)(hid_device *, const unsigned char *, size_t);
    auto fn = real<Fn>("hid_write");
    return fn ? fn(dev, data, length) : -1;
}

__attribute__((visibility("default"))) int hid_read_timeout(hid_device *dev, unsigned char *data,
                                                            size_t length, int milliseconds) {
    if (VirtualDevice *v = as_virtual(dev)) {
        pollfd pfd{v->fd, POLLIN, 0};
        // A negative timeout waits without limit.
        int ready = poll(&pfd, 1, milliseconds < 0 ? -1 : milliseconds);
        if (ready == 0) return 0;
        if (ready < 0) return -1;
        uint8_t packet[wire::kMaxPacket];
        ssize_t n = recv(v->fd, packet, sizeof packet, 0);
        if (n <= 0 || packet[0] != uint8_t(wire::kInputReport)) return -1; // reader gone
        // A packet of 65 bytes holds a report of 64. What does not fit the caller's buffer is
        // dropped with the packet.
        size_t copy = std::min(length, size_t(n - 1));
        memcpy(data, packet + 1, copy);
        return int(copy);
    }
    using Fn = int (*)(hid_device *, unsigned char *, size_t, int);
    auto fn = real<Fn>("hid_read_timeout");
    return fn ? fn(dev, data, length, milliseconds) : -1;
}

__attribute__((visibility("default"))) void hid_close(hid_device *dev) {
    if (VirtualDevice *v = as_virtual(dev)) {
        // The address has to leave the set before the memory is freed, because a later library
        // handle could be allocated there and be mistaken for a virtual one.
        virtual_handles().erase(dev);
        close(v->fd);
        delete v;
        return;
    }
    using Fn = void (*)(hid_device *);
    if (auto fn = real<Fn>("hid_close")) fn(dev);
}

} // extern "C"
