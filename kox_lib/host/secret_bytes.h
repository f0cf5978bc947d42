// Handling key material: overwriting it with zeros in a way the compiler
// cannot drop as a dead store, and comparing it in a time that does not
// depend on where it differs (secret_bytes_<platform>.cpp).
#pragma once

#include <cstddef>

namespace kox::host {

void wipe(void *bytes, size_t length);
// True when the `length` bytes at `a` and `b` are the same.
bool equal_in_constant_time(const void *a, const void *b, size_t length);

} // namespace kox::host
