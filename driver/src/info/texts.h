// The fixed texts of driver and reader statuses.
#pragma once

// Text of driver status `status`, or the default text.
const char *kox_drv_error_text(int status);
// Text of reader status `status` (group << 8 | status byte), or the default.
const char *kox_drv_status_text(int status);
