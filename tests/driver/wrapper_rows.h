// Tables of wrapper calls for byte-exact tests: each row runs one wrapper on
// a recording reader and names the command, timeout and request it must send.
#pragma once

#include "driver_fixture.h"

#include <functional>
#include <span>

namespace kox_drv_test {

struct SentRow {
    const char *what;
    Bytes answer; // a successful answer that satisfies the wrapper
    std::function<kox_drv_status(int)> call;
    uint16_t code;
    uint32_t timeout;
    Bytes request;
};

// Every row sends exactly its command, timeout and request.
inline void expect_rows_sent(std::span<const SentRow> rows) {
    for (const SentRow &row : rows) {
        RecordingReader r;
        r.answer(row.answer);
        EXPECT_EQ(row.call(r.handle()), KOX_DRV_OK) << row.what;
        EXPECT_EQ(r.last().code, row.code) << row.what;
        EXPECT_EQ(r.last().timeout, row.timeout) << row.what;
        EXPECT_EQ(r.last().params, row.request) << row.what;
    }
}

// A reader status byte comes back as KOX_DRV_READER_STATUS with the command
// group and that byte; an invalid handle as KOX_DRV_INVALID_HANDLE.
inline void expect_rows_pass_statuses_on(std::span<const SentRow> rows, uint8_t status) {
    for (const SentRow &row : rows) {
        RecordingReader r;
        r.answer_status(status);
        EXPECT_EQ(row.call(r.handle()), KOX_DRV_READER_STATUS) << row.what;
        uint32_t dev = 0;
        EXPECT_EQ(kox_get_response_status(r.handle(), &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, uint32_t(row.code & 0xFF00) | status) << row.what;
        EXPECT_EQ(row.call(KOX_DRV_MAX_SESSIONS), KOX_DRV_INVALID_HANDLE) << row.what;
        EXPECT_EQ(row.call(-1), KOX_DRV_INVALID_HANDLE) << row.what;
    }
}

} // namespace kox_drv_test
