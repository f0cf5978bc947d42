// The init exports' one pattern: a parameter record's defaults are one
// constexpr value, and its init function copies that value into the caller's
// record, all but the fields the record has no default for (a UID to select,
// a data pointer, a key), which keep what the caller put there:
//
//     constexpr iso14443_3a_Select_request kSelectDefaults{.level = 0, .bit_count = 0};
//     ... init(iso14443_3a_Select_request *r) {
//         return fill_defaults<&iso14443_3a_Select_request::uid>(r, kSelectDefaults);
//     }
//
// A null record is answered with null, as by every init function.
#pragma once

#include <cstddef>
#include <type_traits>

namespace kox::drv {

// True when byte `at` of a record lies in its member `Field`; `record` is
// any object of the record's type.
template <auto Field, typename T>
bool in_field(const T &record, size_t at) {
    const auto *start = reinterpret_cast<const unsigned char *>(&record);
    const auto *field = reinterpret_cast<const unsigned char *>(&(record.*Field));
    const auto begin = size_t(field - start);
    return at >= begin && at < begin + sizeof(record.*Field);
}

// Copies `defaults` into *record but for the members `Kept...`, which are
// neither read nor written; answers `record`. The bytes between members
// (padding) come from `defaults` too.
template <auto... Kept, typename T>
T *fill_defaults(T *record, const T &defaults) {
    static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>,
                  "a plain C record");
    if (!record) return record;
    if constexpr (sizeof...(Kept) == 0) {
        *record = defaults;
    } else {
        auto *to = reinterpret_cast<unsigned char *>(record);
        const auto *from = reinterpret_cast<const unsigned char *>(&defaults);
        for (size_t at = 0; at < sizeof(T); ++at)
            if (!(in_field<Kept>(defaults, at) || ...)) to[at] = from[at];
    }
    return record;
}

} // namespace kox::drv
