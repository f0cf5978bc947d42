// The status catalogue. Its compile-time checks are made once, in
// status_checks.cpp.
#pragma once

#include "catalog/command_catalog.h"
#include "catalog/status_table.h"

namespace kox::catalog {

inline constexpr std::size_t kStatusCount = std::size(kStatusRows);
inline constexpr auto kStatusCodes = code_column(kStatusRows);

} // namespace kox::catalog
