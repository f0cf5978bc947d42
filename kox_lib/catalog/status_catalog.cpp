// Status code catalogue: names, descriptions and documentation pages.
#include "catalog/status_catalog.h"

#include "build_config.h"
#include "kox_catalog.h"

namespace kox::catalog {
namespace {

// Indexed by DocPage.
constexpr const char *kPageAddress[] = {
    KOX_BUILD_DOC_BASE_URL "/api-docs/c/errorcodes_8h.html",
    KOX_BUILD_DOC_BASE_URL "/api-docs/c/group__tesmaro__sdk.html",
};
// The page value of a row indexes the array with no range check, so a new DocPage value needs its
// address added at the same position.
static_assert(std::size(kPageAddress) == 2 && uint8_t(DocPage::Library) == 0 &&
              uint8_t(DocPage::Device) == 1);

} // namespace
} // namespace kox::catalog

using kox::catalog::find_row;
using kox::catalog::find_text;
using kox::catalog::kStatusCodes;
using kox::catalog::kStatusRows;
using kox::catalog::StatusRow;

KOX_API const char *kox_map_errcode(kox_errcode code) {
    return find_text<&StatusRow::name>(kStatusRows, kStatusCodes, code);
}

KOX_API const char *kox_map_errcode_to_desc(kox_errcode code) {
    return find_text<&StatusRow::description>(kStatusRows, kStatusCodes, code);
}

KOX_API const char *kox_map_errcode_to_docurl(kox_errcode code) {
    const StatusRow *row = find_row(kStatusRows, kStatusCodes, code);
    return row ? kox::catalog::kPageAddress[uint8_t(row->page)] : nullptr;
}
