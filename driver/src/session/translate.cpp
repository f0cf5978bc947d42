// Legacy statuses of kox_lib status words, and the device status rule.
#include "internal.h"

#include <iterator>

namespace kox::drv {

namespace {

struct ExactRow {
    kox_errcode code;
    kox_drv_status status;
};

// Tried first, in this order.
constexpr ExactRow kExactRows[] = {
    {KOX_OK, KOX_DRV_OK},
    {KOX_ERR_UNSUPPORTED_COMMAND, KOX_DRV_READER_STATUS},
    {KOX_ERR_COMMAND_DENIED, KOX_DRV_READER_STATUS},
    {KOX_ERR_UNEXPECTED_FRAME, KOX_DRV_UNEXPECTED_FRAME},
    {KOX_ERR_INVALID_API_CALL, KOX_DRV_INVALID_PARAMETER},
    {KOX_ERR_BUSY, KOX_DRV_BUSY},
    {KOX_ERR_OUT_OF_MEMORY, KOX_DRV_OUT_OF_MEMORY},
};

struct GroupRow {
    kox_errcode bit;
    kox_drv_status status;
};

// Then one group bit at a time, in this order (not the bits' own order):
// a code that carries several group bits gets the first row's status.
constexpr GroupRow kGroupRows[] = {
    {KOX_ERRGRP_LIB_OS, KOX_DRV_IO_ERROR},                 // bit 30
    {KOX_ERRGRP_COMM_TIMEOUT, KOX_DRV_TIMEOUT},            // bit 25
    {KOX_ERRGRP_COMM_FRAMEFORMAT, KOX_DRV_FRAME_FORMAT},   // bit 26
    {KOX_ERRGRP_COMM_ACCESSDENIED, KOX_DRV_ACCESS_DENIED}, // bit 24
    {KOX_ERRGRP_DEVICE, KOX_DRV_READER_STATUS},            // bit 16
};

constexpr bool single_bits() {
    for (const GroupRow &row : kGroupRows)
        if (row.bit == 0 || (row.bit & (row.bit - 1)) != 0) return false;
    return true;
}
static_assert(single_bits(), "each group row tests one bit");
static_assert(std::size(kGroupRows) == 5 && std::size(kExactRows) == 7);

} // namespace

kox_drv_status translate(kox_errcode status) {
    for (const ExactRow &row : kExactRows)
        if (status == row.code) return row.status;
    for (const GroupRow &row : kGroupRows)
        if (status & row.bit) return row.status;
    return KOX_DRV_IO_ERROR;
}

uint32_t device_status(kox_errcode last_status) {
    if (translate(last_status) != KOX_DRV_READER_STATUS) return 0;
    if (last_status == KOX_ERR_UNSUPPORTED_COMMAND) return 0x41;
    if (last_status == KOX_ERR_COMMAND_DENIED) return 0x42;
    return last_status & KOX_ERRMASK_CODE;
}

} // namespace kox::drv
