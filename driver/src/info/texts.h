// The fixed texts of driver and reader statuses.
#pragma once

namespace kox::drv {

// Text of driver status `status`, or the default text.
const char *error_text(int status);
// Text of reader status `status` (group << 8 | status byte), or the default.
const char *status_text(int status);

} // namespace kox::drv
