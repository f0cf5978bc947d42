// The heap parts of an hidapi enumeration record, shared by the in-process
// simulation and the preloadable stand-in: hid_free_enumeration() frees what
// these allocate, with free().
#pragma once

#include <cstdlib>
#include <cwchar>
#include <hidapi/hidapi.h>
#include <string>

namespace hidsim {

// A malloc'ed copy of `s`, or null when out of memory.
inline wchar_t *dup_wide(const std::wstring &s) {
    auto *out = static_cast<wchar_t *>(malloc((s.size() + 1) * sizeof(wchar_t)));
    if (out) wmemcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Frees one record and its strings (not the rest of its list).
inline void free_record(hid_device_info *d) {
    free(d->path);
    free(d->serial_number);
    free(d->manufacturer_string);
    free(d->product_string);
    free(d);
}

} // namespace hidsim
