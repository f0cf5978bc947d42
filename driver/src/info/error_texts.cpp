// Texts of the driver's own statuses, indexed by the status (0 .. 12).
// They are the system's texts as legacy applications show them, spelling
// included.
#include "info/texts.h"

#include "kox_driver.h"

#include <iterator>

namespace {

constexpr const char *kErrorTexts[] = {
#include "info/error_table.inc"
};
static_assert(std::size(kErrorTexts) == KOX_DRV_INVALID_PARAMETER + 1, "one text per status 0..12");

constexpr const char kNoErrorText[] = "No description available! Read documentation!";

} // namespace

namespace kox::drv {

const char *error_text(int status) {
    if (status < 0 || status >= int(std::size(kErrorTexts))) return kNoErrorText;
    return kErrorTexts[status];
}

} // namespace kox::drv
