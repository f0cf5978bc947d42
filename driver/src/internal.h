// What the driver's files share: the session table, the status translation
// and the device status rule. Plain C++ in namespace kox::drv (the
// exported C names stay at global scope), hidden inside libkoxdriver.
//
// The table's bookkeeping (allocation, storing, release) is guarded by one
// mutex, so opens and closes of different handles may run at once; a lookup
// is a single atomic read and takes no lock.
// Nothing else is: the exchange state of a slot (last_status) belongs to the
// one thread that the application lets use the handle.
#pragma once

#include "kox_driver.h"
#include "kox_errcode.h"
#include "kox_protocol.h"

#include <cstdint>

namespace kox::drv {

// Reserves the lowest free slot for an open function: *handle is set to its
// index, its last_status to KOX_OK, its owned flag to 1. The slot is handed
// to no other open, yet stays invalid (lookup answers nullptr) until
// store_session fills it or release_slot gives it back.
// False with *handle -1 when every slot is in use.
bool alloc_slot(int *handle);

// Makes a reserved slot a session of `stack`; `owned`: the driver destroys
// the stack when the session is closed.
void store_session(int handle, kox_protocol *stack, bool owned);

// Gives a reserved slot back unused (an open failed).
void release_slot(int handle);

// The stack of session `handle`, or nullptr when the handle is out of range
// or its slot holds no session.
kox_protocol *lookup(int handle);

// Ends session `handle`: frees its slot and returns its stack (nullptr for
// no session); *owned tells whether the driver owns it.
kox_protocol *take_session(int handle, bool *owned);

// Takes the stack of session `handle` out of its slot to become the base of
// a crypto session; the slot is free afterwards. KOX_DRV_INVALID_PARAMETER
// (and the session left as it was) when there is no session, its stack is
// opened, or another session refers to the same stack.
kox_drv_status take_base(int handle, kox_protocol **stack);

// The raw status of the last exchange of session `handle` (valid handle):
// KOX_ERR_TIMEOUT while a response is pending.
kox_errcode &last_status(int handle);

// Legacy status of a kox_lib status word.
kox_drv_status translate(kox_errcode status);

// Device status of a slot's last_status: 0 unless it translates to
// KOX_DRV_READER_STATUS; then 0x41 (unsupported), 0x42 (denied), or the
// command group and status byte (status & 0xFFFF).
uint32_t device_status(kox_errcode last_status);

} // namespace kox::drv
