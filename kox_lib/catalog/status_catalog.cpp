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

// Positions in kStatusCodes match kStatusRows, from which it is built; an unlisted code gives
// null, which callers must test.
const StatusRow *find_status(kox_errcode code) {
    auto at = find_code(kStatusCodes, code);
    return at == kNotFound ? nullptr : &kStatusRows[at];
}

} // namespace
} // namespace kox::catalog

using kox::catalog::find_status;

KOX_API const char *kox_map_errcode(kox_errcode code) {
    const auto *row = find_status(code);
    return row ? row->name : nullptr;
}

// Null does not prove the code unknown: the row of KOX_ERRMASK_CODE is listed with a null or empty
// description.
KOX_API const char *kox_map_errcode_to_desc(kox_errcode code) {
    const auto *row = find_status(code);
    return row ? row->description : nullptr;
}

KOX_API const char *kox_map_errcode_to_docurl(kox_errcode code) {
    const auto *row = find_status(code);
    return row ? kox::catalog::kPageAddress[uint8_t(row->page)] : nullptr;
}
