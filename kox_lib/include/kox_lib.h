/**
 * @file
 * kox_lib: the whole public interface.
 */
#ifndef KOX_LIB_H
#define KOX_LIB_H

#include "kox_catalog.h"
#include "kox_cmd.h"
#include "kox_connection.h"
#include "kox_device_status.h"
#include "kox_errcode.h"
#include "kox_frame.h"
#include "kox_host.h"
#include "kox_io_error.h"
#include "kox_ioiter.h"
#include "kox_monitor.h"
#include "kox_protocol.h"
#include "kox_rs232.h"
#include "kox_secure.h"
#include "kox_usb_hid.h"
#include "kox_version.h"

#endif
