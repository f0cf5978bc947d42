/*
 * USB HID transport.
 */
#ifndef KOX_USB_HID_H
#define KOX_USB_HID_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

KOX_END_DECLS

#endif
