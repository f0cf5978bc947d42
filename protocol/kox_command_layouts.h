/*
 * Parameter and answer layouts of the reader commands, one row per command:
 * the table koxctl shows ("koxctl command NAME") and the reader simulator's
 * handlers are checked against (tests/sim/command_layouts_test.cpp).
 *
 * A layout is a list of fields separated by spaces, in wire order; integers
 * are big-endian. Each field is "name:type" with type
 *   u8, u16, u32     an unsigned integer of 1, 2 or 4 bytes
 *   bytes[N]         N bytes
 *   bytes[field]     as many bytes as an earlier field says
 *   bytes[]          the rest of the block
 *   (...)*field      the group in parentheses, repeated as an earlier field says
 *   (...)*           the group repeated to the end of the block
 * An empty layout is an empty block. Plain C99, for C and C++ alike.
 */
#ifndef KOX_COMMAND_LAYOUTS_H
#define KOX_COMMAND_LAYOUTS_H

#include <stddef.h>
#include <stdint.h>

typedef struct kox_command_layout {
    uint16_t code;
    const char *name;   /* as in the command catalogue: "Sys.GetInfo" */
    const char *params; /* layout of the parameters */
    const char *answer; /* layout of the answer to KOX_OK */
    const char *note;   /* one line on what the command does */
} kox_command_layout;

/* clang-format off */
static const kox_command_layout kox_command_layouts[] = {
    {0x0000, "Sys.GetBufferSize", "", "max_send:u16 max_recv:u16 total:u16", "buffer sizes of the reader"},
    {0x0001, "Sys.HFReset", "off_ms:u8", "", "switches the field off for off_ms milliseconds"},
    {0x0003, "Sys.Reset", "", "", "restarts the reader"},
    {0x0004, "Sys.GetInfo", "", "info:bytes[41]", "the reader information record (kox_exec_Sys_GetInfo)"},
    {0x0005, "Sys.GetBootStatus", "", "boot_status:u32", "status bits of the last start"},
    {0x0006, "Sys.GetPort", "", "port:u16", "levels of the I/O lines"},
    {0x0007, "Sys.SetPort", "port:u16", "", "drives the output lines"},
    {0x0008, "Sys.CfgGetValue", "key:u16 value_id:u8", "length:u8 value:bytes[length]", "one configuration value"},
    {0x0009, "Sys.CfgSetValue", "key:u16 value_id:u8 length:u8 value:bytes[length]", "", "stores one configuration value (at most 128 bytes)"},
    {0x000A, "Sys.CfgDelValues", "key:u16 value_id:u8", "", "deletes a configuration value"},
    {0x000B, "Sys.CfgGetKeyList", "", "count:u8 (key:u16)*count", "the configuration keys in use"},
    {0x000C, "Sys.CfgGetValueList", "key:u16", "count:u8 (value_id:u8)*count", "the value ids of a key"},
    {0x000D, "Sys.CfgWriteTlvSector", "(key:u16 value_id:u8 length:u8 value:bytes[length])*", "", "stores a run of values, whole or not at all; key 0xFFFF ends it"},
    {0x000E, "Sys.ConfigPort", "mask:u16 outputs:u16", "", "chooses which I/O lines are outputs"},
    {0x0011, "Sys.PowerDown", "", "", "switches the field off"},
    {0x0012, "Sys.SelectProtocol", "protocol:u8", "", "chooses the host protocol"},
    {0x0016, "Sys.CfgLoadBlock", "block:u8 length:u8 entries:bytes[length]", "", "stores a block of values (entries as for Sys.CfgWriteTlvSector)"},
    {0x0100, "VHL.Select", "card_types:u16 flag_a:u8 flag_b:u8", "card_type:u8", "selects the first card in the field of these types (0: any)"},
    {0x0101, "VHL.GetSnr", "", "snr:bytes[]", "serial number of the selected card"},
    {0x0102, "VHL.Read", "file:u8 address:u16 length:u16", "data:bytes[length]", "reads from the selected card"},
    {0x0103, "VHL.Write", "file:u8 address:u16 length:u16 data:bytes[length]", "", "writes to the selected card"},
    {0x0104, "VHL.IsSelected", "", "", "KOX_OK while the selected card is still in the field"},
    {0x0105, "VHL.GetLegacyATR", "", "length:u8 atr:bytes[length]", "ATR of the selected card"},
    {0x0106, "VHL.ExchangeAPDU", "option:u8 length:u16 apdu:bytes[length]", "response:bytes[]", "sends an APDU to the selected card"},
    {0x0107, "VHL.Setup", "kind:u8 count:u8 (length:u8 value:bytes[length])*count", "", "sets up what VHL.Read and VHL.Write reach"},
    {0x0108, "VHL.SetupMifare", "setup:bytes[]", "", "MIFARE setup, kept as sent"},
    {0x0109, "VHL.SetupLegic", "setup:bytes[]", "", "LEGIC setup, kept as sent"},
    {0x0501, "AR.GetMessage", "", "type:u8 length:u8 data:bytes[length]", "oldest autoread message (a card that was presented)"},
    {0x0704, "Sec.AuthPhase1", "level:u8 host_random:bytes[16]", "proof:bytes[16] reader_random:bytes[16] level:u8", "first step of the authentication (the secure channel sends it)"},
    {0x0705, "Sec.AuthPhase2", "host_proof:bytes[16]", "", "second step of the authentication"},
    {0x0706, "Sec.Tunnel", "security:u8 message:bytes[]", "message:bytes[]", "a command protected by the secure channel"},
};
/* clang-format on */

static const size_t kox_command_layout_count =
    sizeof kox_command_layouts / sizeof kox_command_layouts[0];

#endif
