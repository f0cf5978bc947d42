/*
 * Every reader command the project knows, one row per command: its code,
 * its name, the timeout rule the project sends it with, the layouts of its
 * parameters and of its answer to KOX_OK, and a note. Plain C99 for C and
 * C++ alike (koxctl, the library, the legacy driver, the PC/SC handler and
 * the simulator all include it); in C++ the rows are constexpr, and
 * kox::commands::row_for() (by code) and row_named() (by name) find a row
 * at compile time.
 *
 * kox_commands is the command catalogue (kox_map_cmdcode and its
 * documentation addresses): sorted by code, names "<Group>.<Command>", the
 * group part shared with the status catalogue. kox_commands_beyond_catalogue
 * holds the commands the catalogue does not name: the file group, the
 * transparent settings of ISO 14443 and the legacy ISO 15693 group 0x20
 * (the catalogue's group 0x21 has the same command numbers).
 *
 * Adding a command: one row in the right place (the compile-time checks in
 * catalog/command_checks.cpp hold both arrays sorted and the catalogue's
 * names well formed). KOX_COMMAND_NAME is a row with a name only.
 *
 * Timeout: base_ms + per_ms * the quantity `per` names: a parameter field,
 * or "capacity" (the bytes the caller can take of the answer); per NULL:
 * base_ms alone. base_ms 0: the project has no rule of its own.
 *
 * A layout is a list of fields separated by spaces, in wire order; integers
 * are big-endian. Each field is "name:type" with type
 *   u8, u16, u32     an unsigned integer of 1, 2 or 4 bytes
 *   bytes[N]         N bytes
 *   bytes[field]     as many bytes as an earlier field says
 *   bytes[]          the rest of the block
 *   (...)*field      the group in parentheses, repeated as an earlier field says
 *   (...)*           the group repeated to the end of the block
 * and a '?' after the type when an earlier field (or the length of the
 * block) says whether the field is there. An empty layout is an empty
 * block; NULL: not described.
 */
#ifndef KOX_COMMAND_TABLE_H
#define KOX_COMMAND_TABLE_H

/* The C part keeps C's spelling (typedef, NULL, kox_ names); the checks of
   the C++ sources start at the C++ part below. */
/* NOLINTBEGIN */

#include <stddef.h>
#include <stdint.h>

// Keeps the reader's commands as constant rows in two arrays and finds a row by code or by name.
// The C++ part numbers the rows through both arrays, the catalogue's first, and each search yields
// such a position or a negative number. row_at() turns a position into a row, so a caller has to
// rule out the negative numbers first. find() and known() also work at run time, while row_for(),
// row_named() and code_named() run in the compiler and turn a miss into a compile error.
// timeout_ms() then works out a row's timeout from its rule and a quantity the caller supplies.
typedef struct kox_command_timeout {
    // The part of the timeout that does not depend on the quantity. The rows with 0 here have
    // per_ms 0 as well, so timeout_ms() gives 0 for them whatever the quantity: a caller must take
    // that 0 as "no rule", not as a wait of no length.
    uint32_t base_ms;
    // Milliseconds added for each unit of the quantity. It is nonzero exactly when `per` is set;
    // first_half_described_row() in command_checks.cpp stops the build on a row that has one
    // without the other.
    uint32_t per_ms;
    // A text for the caller, who has to find the quantity and pass its value: timeout_ms()
    // multiplies by whatever number it is given and does not look at this name.
    const char *per; /* the quantity per_ms multiplies; NULL: none */
} kox_command_timeout;

// The rows fill these fields by position, without field names, so the order here is part of each
// row in both arrays and of KOX_COMMAND_NAME. A field added or moved means changing them together.
// The struct holds just integers and pointers to string literals, which lets the same rows serve
// as C99 initialisers and as constexpr objects; the texts live as long as the program and nobody
// frees them.
typedef struct kox_command_row {
    // The high byte is the command group and the low byte the command in it: 0x1005 is command
    // 0x05 of group 0x10. A code occurs once over both arrays, which the compile-time checks
    // enforce, so a search by code can stop at its first match.
    uint16_t code;
    // Set in each row, also in those without layouts, since the name search and the checks read it
    // without a null test. The part before the first dot names the group, and rows of one group
    // byte in the catalogue must agree on it.
    const char *name;           /* "Sys.GetInfo" */
    // All zero in a row made by KOX_COMMAND_NAME. A described row can have a zero rule too, as
    // Sec.Tunnel has, so a zero rule does not tell that the layouts are absent.
    kox_command_timeout timeout;
    // This pointer decides whether a row counts as described, both in the checks and in
    // named_row_position(). The test is for null, so a command without parameters still needs an
    // empty layout rather than NULL. Example of a size: Mif.AuthUser has u8, u8 and bytes[6], a
    // block of 1 + 1 + 6 = 8 bytes.
    const char *params;         /* layout of the parameters; NULL: not described */
    // Null exactly when `params` is null. Fields with a fixed size give the length of the answer:
    // Sec.AuthPhase1 answers with 16 + 16 + 1 = 33 bytes. With bytes[length] the length has to be
    // read from the answer first, which is why the counting field stands before the data.
    const char *answer;         /* layout of the answer to KOX_OK; NULL: not described */
    // Has to be there when the layouts are and absent when they are not: a note on a row without
    // layouts fails the build just as a missing note on a described row does.
    const char *note;           /* one line on what the command does; NULL with the layouts */
} kox_command_row;

// Gives a row with a zero timeout rule and null layouts and note, the combination the checks
// accept as not described. Such a row is still found by code, and by name as long as no other row
// shares the name. To describe the command later, replace the macro by a full row, with both
// layouts and the note in the same step. In C++ a code above 0xFFFF does not compile, because the
// braces refuse a constant that does not fit uint16_t.
#define KOX_COMMAND_NAME(code, name) {code, name, {0, 0, NULL}, NULL, NULL, NULL}

#ifdef __cplusplus
// `constexpr` lets the lookups and the static_asserts read the rows in the compiler. `inline`
// makes the array one object for the whole program, although many sources include its definition,
// so the address of a row is the same in each of them.
#define KOX_COMMAND_ROWS inline constexpr
#else
// C99 has neither constexpr nor inline variables. `static` gives each C source its own copy,
// without which two sources including the rows would define the same symbol twice at link time.
// The address of a row therefore differs from source to source; compare codes, not row pointers,
// across C sources.
#define KOX_COMMAND_ROWS static const
#endif

/* clang-format off */
KOX_COMMAND_ROWS kox_command_row kox_commands[] = {
    {0x0000, "Sys.GetBufferSize", {50, 0, NULL}, "", "max_send:u16 max_recv:u16 total:u16", "buffer sizes of the reader"},
    {0x0001, "Sys.HFReset", {50, 1, "off_ms"}, "off_ms:u8", "", "switches the field off for off_ms milliseconds"},
    {0x0003, "Sys.Reset", {50, 0, NULL}, "", "", "restarts the reader"},
    {0x0004, "Sys.GetInfo", {100, 0, NULL}, "", "info:bytes[41]", "the reader information record (kox_exec_Sys_GetInfo)"},
    {0x0005, "Sys.GetBootStatus", {50, 0, NULL}, "", "boot_status:u32", "status bits of the last start"},
    {0x0006, "Sys.GetPort", {50, 0, NULL}, "", "port:u16", "levels of the I/O lines"},
    {0x0007, "Sys.SetPort", {50, 0, NULL}, "port:u16", "", "drives the output lines"},
    {0x0008, "Sys.CfgGetValue", {500, 20, "capacity"}, "key:u16 value_id:u8", "length:u8 value:bytes[length]", "one configuration value"},
    {0x0009, "Sys.CfgSetValue", {500, 20, "length"}, "key:u16 value_id:u8 length:u8 value:bytes[length]", "", "stores one configuration value (at most 128 bytes)"},
    {0x000A, "Sys.CfgDelValues", {500, 0, NULL}, "key:u16 value_id:u8", "", "deletes a configuration value"},
    {0x000B, "Sys.CfgGetKeyList", {500, 40, "capacity"}, "", "count:u8 (key:u16)*count", "the configuration keys in use"},
    {0x000C, "Sys.CfgGetValueList", {500, 20, "capacity"}, "key:u16", "count:u8 (value_id:u8)*count", "the value ids of a key"},
    {0x000D, "Sys.CfgWriteTlvSector", {500, 20, "length"}, "(key:u16 value_id:u8 length:u8 value:bytes[length])*", "", "stores a run of values, whole or not at all; key 0xFFFF ends it"},
    {0x000E, "Sys.ConfigPort", {50, 0, NULL}, "mask:u16 outputs:u16", "", "chooses which I/O lines are outputs"},
    KOX_COMMAND_NAME(0x000F, "Sys.SetRegister"),
    KOX_COMMAND_NAME(0x0010, "Sys.GetRegister"),
    {0x0011, "Sys.PowerDown", {50, 0, NULL}, "", "", "switches the field off"},
    {0x0012, "Sys.SelectProtocol", {50, 0, NULL}, "protocol:u8", "", "chooses the host protocol"},
    KOX_COMMAND_NAME(0x0013, "Sys.CfgCheck"),
    KOX_COMMAND_NAME(0x0014, "Sys.SetCommParam"),
    {0x0016, "Sys.CfgLoadBlock", {4000, 0, NULL}, "block:u8 length:u8 entries:bytes[length]", "", "stores a block of values (entries as for Sys.CfgWriteTlvSector)"},
    KOX_COMMAND_NAME(0x0017, "Sys.GetPlatformId"),
    KOX_COMMAND_NAME(0x0018, "Sys.CfgReset"),
    KOX_COMMAND_NAME(0x0019, "Sys.StopProtocol"),
    KOX_COMMAND_NAME(0x001A, "Sys.SendMessage"),
    KOX_COMMAND_NAME(0x0020, "Sys.CfgGetId"),
    KOX_COMMAND_NAME(0x0021, "Sys.CfgGetDeviceSettingsId"),
    KOX_COMMAND_NAME(0x0022, "Sys.FactoryResetLegacy"),
    KOX_COMMAND_NAME(0x0023, "Sys.GetStatistics"),
    KOX_COMMAND_NAME(0x0024, "Sys.GetFeatures"),
    KOX_COMMAND_NAME(0x0025, "Sys.GetPartNumber"),
    KOX_COMMAND_NAME(0x0026, "Sys.CfgLoadPrepare"),
    KOX_COMMAND_NAME(0x0027, "Sys.CfgLoadFinish"),
    KOX_COMMAND_NAME(0x0028, "Sys.FactoryReset"),
    KOX_COMMAND_NAME(0x007F, "Sys.GetFwCrc"),

    {0x0100, "VHL.Select", {3000, 0, NULL}, "card_types:u16 flag_a:u8 flag_b:u8", "card_type:u8", "selects the first card in the field of these types (0: any)"},
    {0x0101, "VHL.GetSnr", {100, 0, NULL}, "", "snr:bytes[]", "serial number of the selected card"},
    {0x0102, "VHL.Read", {3000, 20, "length"}, "file:u8 address:u16 length:u16", "data:bytes[length]", "reads from the selected card"},
    {0x0103, "VHL.Write", {3005, 20, "length"}, "file:u8 address:u16 length:u16 data:bytes[length]", "", "writes to the selected card"},
    {0x0104, "VHL.IsSelected", {3000, 0, NULL}, "", "", "KOX_OK while the selected card is still in the field"},
    {0x0105, "VHL.GetLegacyATR", {50, 0, NULL}, "", "length:u8 atr:bytes[length]", "ATR of the selected card"},
    {0x0106, "VHL.ExchangeAPDU", {950, 20, "length"}, "option:u8 length:u16 apdu:bytes[length]", "length:u16 response:bytes[length]", "sends an APDU to the selected card"},
    {0x0107, "VHL.Setup", {500, 20, "length"}, "kind:u8 count:u8 (length:u8 value:bytes[length])*count", "", "sets up what VHL.Read and VHL.Write reach"},
    {0x0108, "VHL.SetupMifare", {100, 0, NULL}, "setup:bytes[]", "", "MIFARE setup, kept as sent"},
    {0x0109, "VHL.SetupLegic", {0, 0, NULL}, "setup:bytes[]", "", "LEGIC setup, kept as sent"},
    KOX_COMMAND_NAME(0x010A, "VHL.SetupISO15"),
    KOX_COMMAND_NAME(0x010B, "VHL.CheckReconfigErr"),
    KOX_COMMAND_NAME(0x010C, "VHL.ExchangeLongAPDU"),
    KOX_COMMAND_NAME(0x010D, "VHL.GetFileInfo"),
    KOX_COMMAND_NAME(0x010E, "VHL.GetATR"),
    KOX_COMMAND_NAME(0x010F, "VHL.Format"),
    KOX_COMMAND_NAME(0x0110, "VHL.ResolveFilename"),
    KOX_COMMAND_NAME(0x0111, "VHL.GetCardType"),

    KOX_COMMAND_NAME(0x0200, "Crypto.EncryptBlock"),
    KOX_COMMAND_NAME(0x0201, "Crypto.DecryptBlock"),
    KOX_COMMAND_NAME(0x0202, "Crypto.EncryptBuffer"),
    KOX_COMMAND_NAME(0x0203, "Crypto.DecryptBuffer"),
    KOX_COMMAND_NAME(0x0204, "Crypto.TesKeyEncryptBuffer"),
    KOX_COMMAND_NAME(0x0210, "Crypto.GetKeySig"),
    KOX_COMMAND_NAME(0x0211, "Crypto.CopyConfigKey"),

    KOX_COMMAND_NAME(0x0400, "Rtc.GetTime"),
    KOX_COMMAND_NAME(0x0401, "Rtc.SetTime"),

    KOX_COMMAND_NAME(0x0500, "AR.SetMode"),
    {0x0501, "AR.GetMessage", {0, 0, NULL}, "", "type:u8 length:u8 data:bytes[length]", "oldest autoread message (a card that was presented)"},
    KOX_COMMAND_NAME(0x0503, "AR.RunScript"),
    KOX_COMMAND_NAME(0x0504, "AR.RestrictScanCardFamilies"),

    KOX_COMMAND_NAME(0x0701, "Sec.GetAcMask"),
    KOX_COMMAND_NAME(0x0702, "Sec.SetAcMask"),
    KOX_COMMAND_NAME(0x0703, "Sec.SetKey"),
    {0x0704, "Sec.AuthPhase1", {0, 0, NULL}, "level:u8 host_random:bytes[16]", "proof:bytes[16] reader_random:bytes[16] level:u8", "first step of the authentication (the secure channel sends it)"},
    {0x0705, "Sec.AuthPhase2", {0, 0, NULL}, "host_proof:bytes[16]", "", "second step of the authentication"},
    {0x0706, "Sec.Tunnel", {0, 0, NULL}, "security:u8 message:bytes[]", "message:bytes[]", "a command protected by the secure channel"},
    KOX_COMMAND_NAME(0x0708, "Sec.Reset"),
    KOX_COMMAND_NAME(0x0709, "Sec.LockReset"),
    KOX_COMMAND_NAME(0x070A, "Sec.GetCurAcMask"),

    KOX_COMMAND_NAME(0x0801, "I2c.SetSpeed"),
    KOX_COMMAND_NAME(0x0802, "I2c.Read"),
    KOX_COMMAND_NAME(0x0803, "I2c.Write"),
    KOX_COMMAND_NAME(0x0804, "I2c.TxRx"),

    KOX_COMMAND_NAME(0x0901, "Pki.PfsGenKey"),
    KOX_COMMAND_NAME(0x0902, "Pki.PfsAuthHostCert"),
    KOX_COMMAND_NAME(0x0903, "Pki.PfsAuthRdrCert"),
    KOX_COMMAND_NAME(0x0904, "Pki.Tunnel2"),
    KOX_COMMAND_NAME(0x0910, "Pki.GetX509Csr"),
    KOX_COMMAND_NAME(0x0911, "Pki.StoreX509Cert"),
    KOX_COMMAND_NAME(0x0912, "Pki.StoreX509RootCert"),

    KOX_COMMAND_NAME(0x0A01, "UI.Enable"),
    KOX_COMMAND_NAME(0x0A02, "UI.Disable"),
    KOX_COMMAND_NAME(0x0A03, "UI.Toggle"),
    KOX_COMMAND_NAME(0x0A04, "UI.Sense"),
    KOX_COMMAND_NAME(0x0A20, "UI.SetRgbLed"),
    KOX_COMMAND_NAME(0x0A21, "UI.PulseRgbLed"),

    KOX_COMMAND_NAME(0x1000, "Mif.LoadKey"),
    {0x1001, "Mif.Request", {50, 0, NULL}, "mode:u8", "atqa:u16", "request (mode 0x52 or 1: wake-up) of a MIFARE card"},
    {0x1002, "Mif.Anticoll", {50, 0, NULL}, "bits:u8 serial:u32", "serial:u32", "anticollision of the first cascade level"},
    {0x1003, "Mif.Select", {50, 0, NULL}, "serial:u32", "sak:u8", "selects the card with this serial"},
    KOX_COMMAND_NAME(0x1004, "Mif.AuthE2"),
    {0x1005, "Mif.AuthUser", {100, 0, NULL}, "key_kind:u8 block:u8 key:bytes[6]", "", "authenticates the sector of a block with key A (0x60) or B (0x61)"},
    {0x1006, "Mif.Read", {100, 0, NULL}, "block:u8", "data:bytes[16]", "reads one block"},
    {0x1007, "Mif.Write", {100, 0, NULL}, "block:u8 data:bytes[16]", "", "writes one block"},
    KOX_COMMAND_NAME(0x1008, "Mif.ChangeValue"),
    KOX_COMMAND_NAME(0x1009, "Mif.ChangeValueBackup"),
    KOX_COMMAND_NAME(0x100A, "Mif.TransferBlock"),
    KOX_COMMAND_NAME(0x100B, "Mif.Halt"),
    KOX_COMMAND_NAME(0x1010, "Mif.AuthE2Extended"),
    KOX_COMMAND_NAME(0x1011, "Mif.AuthUserExtended"),
    KOX_COMMAND_NAME(0x1012, "Mif.ResetAuth"),
    KOX_COMMAND_NAME(0x1013, "Mif.ReadSL3"),
    KOX_COMMAND_NAME(0x1014, "Mif.WriteSL3"),
    KOX_COMMAND_NAME(0x1015, "Mif.ChangeAESKey"),
    KOX_COMMAND_NAME(0x1016, "Mif.ValueSL3"),
    KOX_COMMAND_NAME(0x1017, "Mif.ProxCheck"),
    KOX_COMMAND_NAME(0x1018, "Mif.GetCardVersion"),
    KOX_COMMAND_NAME(0x1019, "Mif.ReadSig"),
    KOX_COMMAND_NAME(0x101A, "Mif.VirtualCardSelect"),
    KOX_COMMAND_NAME(0x101B, "Mif.SectorSwitch"),
    KOX_COMMAND_NAME(0x101C, "Mif.SetFraming"),
    KOX_COMMAND_NAME(0x101D, "Mif.CommitReaderID"),

    KOX_COMMAND_NAME(0x1220, "Lga.TransparentCommand"),

    {0x1302, "Iso14a.RequestLegacy", {50, 0, NULL}, "wakeup:u8", "atqa:bytes[2]", "REQA, or WUPA for wakeup 1; the ATQA as on air"},
    {0x1303, "Iso14a.Select", {50, 0, NULL}, "level:u8 bits:u8 known:bytes[]", "sak:u8 length:u8 uid:bytes[length]", "cascade select (level 0: every level)"},
    {0x1304, "Iso14a.Halt", {50, 0, NULL}, "", "", "halts the active type A card"},
    {0x1305, "Iso14a.RequestATS", {50, 0, NULL}, "fsdi_cid:u8", "ats:bytes[]", "RATS; the ATS"},
    {0x1306, "Iso14a.PerformPPS", {50, 0, NULL}, "cid:u8 rates:u8", "", "PPS: DSI << 2 | DRI"},
    KOX_COMMAND_NAME(0x1307, "Iso14a.Request"),
    KOX_COMMAND_NAME(0x130A, "Iso14a.RequestVasup"),
    KOX_COMMAND_NAME(0x1318, "Iso14a.Anticoll"),
    KOX_COMMAND_NAME(0x1319, "Iso14a.SelectOnly"),
    {0x1320, "Iso14a.TransparentCmd", {500, 1, "timeout"}, "control:u8 length:u16 timeout:u16 speed:u8? data:bytes[]", "length:u16 bits:u16? data:bytes[length]", "a raw type A frame (bit count in bit mode)"},
    KOX_COMMAND_NAME(0x1323, "Iso14a.TransparentCmdBitlen"),

    {0x1402, "Iso14b.Request", {500, 20, "slots"}, "param:u8 afi:u8", "count:u8 (pupi:bytes[4] app_data:bytes[4] protocol_info:bytes[3])*count", "REQB/WUPB over 2^N slots"},
    {0x1403, "Iso14b.Attrib", {50, 0, NULL}, "pupi:bytes[4] param1:u8 param2:u8 param3:u8 cid:u8 want:u8?", "mbli_cid:u8? protocol_info:u8? length:u8? hlr:bytes[length]", "ATTRIB; want asks for parts of the answer"},
    {0x1404, "Iso14b.Halt", {50, 0, NULL}, "pupi:bytes[4]", "", "halts the type B card with this PUPI"},
    {0x1420, "Iso14b.TransparentCmd", {500, 1, "timeout"}, "control:u8 length:u16 timeout:u16 speed:u8? data:bytes[length]", "length:u16 data:bytes[length]", "a raw type B frame"},

    {0x1600, "Iso14L4.SetupAPDU", {50, 0, NULL}, "setup:bytes[5]", "", "settings of the APDU exchange"},
    {0x1601, "Iso14L4.ExchangeAPDU", {950, 20, "length"}, "length:u16 apdu:bytes[length]", "response:bytes[]", "sends an APDU to the active ISO 14443-4 card"},
    {0x1602, "Iso14L4.Deselect", {50, 0, NULL}, "", "", "deselects the active ISO 14443-4 card"},

    KOX_COMMAND_NAME(0x1A00, "Pico.SetHfMode"),
    KOX_COMMAND_NAME(0x1A01, "Pico.RequestAnticoll"),
    KOX_COMMAND_NAME(0x1A02, "Pico.Select"),
    KOX_COMMAND_NAME(0x1A03, "Pico.Halt"),
    KOX_COMMAND_NAME(0x1A04, "Pico.SelectBookPage"),
    KOX_COMMAND_NAME(0x1A05, "Pico.Authenticate"),
    KOX_COMMAND_NAME(0x1A06, "Pico.Read"),
    KOX_COMMAND_NAME(0x1A07, "Pico.Write"),

    KOX_COMMAND_NAME(0x1B00, "Desfire.ExecCommand"),
    KOX_COMMAND_NAME(0x1B01, "Desfire.Authenticate"),
    KOX_COMMAND_NAME(0x1B02, "Desfire.AuthExtKey"),
    KOX_COMMAND_NAME(0x1B03, "Desfire.SelectApplication"),
    KOX_COMMAND_NAME(0x1B04, "Desfire.ReadData"),
    KOX_COMMAND_NAME(0x1B05, "Desfire.WriteData"),
    KOX_COMMAND_NAME(0x1B06, "Desfire.ChangeExtKey"),
    KOX_COMMAND_NAME(0x1B07, "Desfire.ChangeKey"),
    KOX_COMMAND_NAME(0x1B08, "Desfire.CreateDam"),
    KOX_COMMAND_NAME(0x1B0A, "Desfire.GetOriginalitySignature"),
    KOX_COMMAND_NAME(0x1B0B, "Desfire.VirtualCardSelect"),
    KOX_COMMAND_NAME(0x1B0C, "Desfire.ProxCheck"),
    KOX_COMMAND_NAME(0x1B0D, "Desfire.GetDfNames"),
    KOX_COMMAND_NAME(0x1B10, "Desfire.SetFraming"),
    KOX_COMMAND_NAME(0x1B11, "Desfire.ResetAuthentication"),

    KOX_COMMAND_NAME(0x1C00, "Felica.Request"),
    KOX_COMMAND_NAME(0x1C01, "Felica.SetUID2"),
    KOX_COMMAND_NAME(0x1C02, "Felica.GenericCmd"),

    KOX_COMMAND_NAME(0x1E20, "Legic.TransparentCommand4000"),
    KOX_COMMAND_NAME(0x1E21, "Legic.TransparentCommand6000"),

    KOX_COMMAND_NAME(0x2100, "Iso15.SetParam"),
    KOX_COMMAND_NAME(0x2101, "Iso15.GetParam"),
    KOX_COMMAND_NAME(0x2102, "Iso15.GetUIDList"),
    KOX_COMMAND_NAME(0x2103, "Iso15.SetMode"),
    KOX_COMMAND_NAME(0x2104, "Iso15.StayQuiet"),
    KOX_COMMAND_NAME(0x2105, "Iso15.ReadBlock"),
    KOX_COMMAND_NAME(0x2106, "Iso15.WriteBlock"),
    KOX_COMMAND_NAME(0x2107, "Iso15.LockBlock"),
    KOX_COMMAND_NAME(0x2108, "Iso15.ResetToReady"),
    KOX_COMMAND_NAME(0x2109, "Iso15.WriteAFI"),
    KOX_COMMAND_NAME(0x210A, "Iso15.LockAFI"),
    KOX_COMMAND_NAME(0x210B, "Iso15.WriteDSFID"),
    KOX_COMMAND_NAME(0x210C, "Iso15.LockDSFID"),
    KOX_COMMAND_NAME(0x210D, "Iso15.GetSystemInformation"),
    KOX_COMMAND_NAME(0x210E, "Iso15.GetSecurityStatus"),
    KOX_COMMAND_NAME(0x210F, "Iso15.CustomCommand"),
    KOX_COMMAND_NAME(0x2111, "Iso15.ReadSingleBlock"),
    KOX_COMMAND_NAME(0x2112, "Iso15.WriteSingleBlock"),
    KOX_COMMAND_NAME(0x2120, "Iso15.TransparentCmdLegacy"),
    KOX_COMMAND_NAME(0x2121, "Iso15.WriteMultipleBlocks"),
    KOX_COMMAND_NAME(0x2122, "Iso15.ReadMultipleBlocks"),
    KOX_COMMAND_NAME(0x2123, "Iso15.TransparentCmd"),

    KOX_COMMAND_NAME(0x2400, "Srix.Select"),
    KOX_COMMAND_NAME(0x2401, "Srix.Read"),
    KOX_COMMAND_NAME(0x2402, "Srix.Write"),

    KOX_COMMAND_NAME(0x2500, "Ultralight.ExecCmd"),
    KOX_COMMAND_NAME(0x2501, "Ultralight.Read"),
    KOX_COMMAND_NAME(0x2502, "Ultralight.Write"),
    KOX_COMMAND_NAME(0x2503, "Ultralight.AuthE2"),
    KOX_COMMAND_NAME(0x2504, "Ultralight.AuthUser"),
    KOX_COMMAND_NAME(0x2505, "Ultralight.SectorSwitch"),

    KOX_COMMAND_NAME(0x3000, "Hitag.Request"),
    KOX_COMMAND_NAME(0x3001, "Hitag.Select"),
    KOX_COMMAND_NAME(0x3002, "Hitag.Halt"),
    KOX_COMMAND_NAME(0x3003, "Hitag.Read"),
    KOX_COMMAND_NAME(0x3004, "Hitag.Write"),
    KOX_COMMAND_NAME(0x3010, "Hitag.PersonaliseHtg"),

    KOX_COMMAND_NAME(0x3100, "EM.DecodeCfg"),
    KOX_COMMAND_NAME(0x3108, "EM.Read4100"),
    KOX_COMMAND_NAME(0x3110, "EM.Read4205"),
    KOX_COMMAND_NAME(0x3111, "EM.Write4205"),
    KOX_COMMAND_NAME(0x3112, "EM.Halt4205"),
    KOX_COMMAND_NAME(0x3113, "EM.Login4205"),
    KOX_COMMAND_NAME(0x3114, "EM.Protect4205"),
    KOX_COMMAND_NAME(0x3118, "EM.Read4469"),
    KOX_COMMAND_NAME(0x3119, "EM.Write4469"),
    KOX_COMMAND_NAME(0x311A, "EM.Halt4469"),
    KOX_COMMAND_NAME(0x311B, "EM.Login4469"),
    KOX_COMMAND_NAME(0x3120, "EM.Read4450"),

    KOX_COMMAND_NAME(0x3300, "HID.IndalaRead"),
    KOX_COMMAND_NAME(0x3301, "HID.ProxRead"),
    KOX_COMMAND_NAME(0x3302, "HID.AwidRead"),
    KOX_COMMAND_NAME(0x3303, "HID.IoProxRead"),
    KOX_COMMAND_NAME(0x3304, "HID.Prox32Read"),
    KOX_COMMAND_NAME(0x3305, "HID.PyramidRead"),
    KOX_COMMAND_NAME(0x3306, "HID.IndalaSecureRead"),
    KOX_COMMAND_NAME(0x3307, "HID.IdteckRead"),

    KOX_COMMAND_NAME(0x3402, "TTF.ReadByteStream"),

    KOX_COMMAND_NAME(0x3500, "QKey.Read"),

    KOX_COMMAND_NAME(0x3601, "ASK.SecuraKeyRead"),
    KOX_COMMAND_NAME(0x3602, "ASK.GproxRead"),
    KOX_COMMAND_NAME(0x3603, "ASK.CotagRead"),

    KOX_COMMAND_NAME(0x4000, "Iso78.SelectSlot"),
    KOX_COMMAND_NAME(0x4001, "Iso78.OpenSamLegacy"),
    KOX_COMMAND_NAME(0x4002, "Iso78.CloseSamLegacy"),
    KOX_COMMAND_NAME(0x4003, "Iso78.ExchangeApduLegacy"),
    KOX_COMMAND_NAME(0x4004, "Iso78.OpenSam"),
    KOX_COMMAND_NAME(0x4005, "Iso78.CloseSam"),
    KOX_COMMAND_NAME(0x4006, "Iso78.ExchangeApdu"),

    KOX_COMMAND_NAME(0x4401, "UsbHost.Enable"),
    KOX_COMMAND_NAME(0x4402, "UsbHost.IsConnected"),
    KOX_COMMAND_NAME(0x4403, "UsbHost.SetupPipes"),
    KOX_COMMAND_NAME(0x4404, "UsbHost.SetAddr"),
    KOX_COMMAND_NAME(0x4405, "UsbHost.Reset"),
    KOX_COMMAND_NAME(0x4406, "UsbHost.TransRawSetup"),
    KOX_COMMAND_NAME(0x4407, "UsbHost.TransSetupIn"),
    KOX_COMMAND_NAME(0x4408, "UsbHost.TransSetupOut"),
    KOX_COMMAND_NAME(0x4409, "UsbHost.TransIn"),
    KOX_COMMAND_NAME(0x440A, "UsbHost.TransOut"),
    KOX_COMMAND_NAME(0x440B, "UsbHost.Suspend"),
    KOX_COMMAND_NAME(0x440C, "UsbHost.Resume"),

    KOX_COMMAND_NAME(0x4500, "Eth.GetMacAdr"),
    KOX_COMMAND_NAME(0x4501, "Eth.GetConnDevIP"),
    KOX_COMMAND_NAME(0x4502, "Eth.CreateRecoveryPoint"),
    KOX_COMMAND_NAME(0x4503, "Eth.DelRecoveryPoint"),
    KOX_COMMAND_NAME(0x4504, "Eth.GetNetworkStatus"),
    KOX_COMMAND_NAME(0x4505, "Eth.GetMIBCounters"),
    KOX_COMMAND_NAME(0x4506, "Eth.GetTcpConnectionStatus"),
    KOX_COMMAND_NAME(0x4507, "Eth.OpenTcpConnection"),
    KOX_COMMAND_NAME(0x4508, "Eth.CloseTcpConnection"),

    KOX_COMMAND_NAME(0x4700, "CardEmu.GetMaxFrameSize"),
    KOX_COMMAND_NAME(0x4701, "CardEmu.StartEmu"),
    KOX_COMMAND_NAME(0x4702, "CardEmu.TransparentCmd"),
    KOX_COMMAND_NAME(0x4703, "CardEmu.GetExternalHfStatus"),
    KOX_COMMAND_NAME(0x4704, "CardEmu.StartNfc"),

    KOX_COMMAND_NAME(0x4A01, "Iso14CE.ActivateCardAPDU"),
    KOX_COMMAND_NAME(0x4A02, "Iso14CE.ExchangeCardAPDU"),
    KOX_COMMAND_NAME(0x4A03, "Iso14CE.ExtendWaitingTime"),
    KOX_COMMAND_NAME(0x4A04, "Iso14CE.GetExternalHfStatus"),

    KOX_COMMAND_NAME(0x4B01, "BlePeriph.DefineService"),
    KOX_COMMAND_NAME(0x4B02, "BlePeriph.Enable"),
    KOX_COMMAND_NAME(0x4B03, "BlePeriph.SetAdvertisingData"),
    KOX_COMMAND_NAME(0x4B04, "BlePeriph.WriteCharacteristic"),
    KOX_COMMAND_NAME(0x4B05, "BlePeriph.ReadCharacteristic"),
    KOX_COMMAND_NAME(0x4B06, "BlePeriph.GetEvents"),
    KOX_COMMAND_NAME(0x4B07, "BlePeriph.IsConnected"),
    KOX_COMMAND_NAME(0x4B08, "BlePeriph.GetRSSI"),
    KOX_COMMAND_NAME(0x4B09, "BlePeriph.CloseConnection"),

    KOX_COMMAND_NAME(0x4C01, "MobileId.Enable"),
    KOX_COMMAND_NAME(0x4C03, "MobileId.GetVirtualCredentialId"),

    KOX_COMMAND_NAME(0x4D01, "Mce.Enable"),
    KOX_COMMAND_NAME(0x4D02, "Mce.Request"),

    KOX_COMMAND_NAME(0xE000, "DHWCtrlLegacy.PortConfig"),
    KOX_COMMAND_NAME(0xE001, "DHWCtrlLegacy.PortGet"),
    KOX_COMMAND_NAME(0xE002, "DHWCtrlLegacy.PortSet"),
    KOX_COMMAND_NAME(0xE003, "DHWCtrlLegacy.SetBaudrate"),
    KOX_COMMAND_NAME(0xE004, "DHWCtrlLegacy.SRAMTest"),
    KOX_COMMAND_NAME(0xE005, "DHWCtrlLegacy.PortWait"),
    KOX_COMMAND_NAME(0xE006, "DHWCtrlLegacy.GetResetCause"),
    KOX_COMMAND_NAME(0xE007, "DHWCtrlLegacy.APortMeasure"),
    KOX_COMMAND_NAME(0xE008, "DHWCtrlLegacy.MirrorData"),
    KOX_COMMAND_NAME(0xE010, "DHWCtrlLegacy.DispEnable"),
    KOX_COMMAND_NAME(0xE011, "DHWCtrlLegacy.DispBacklight"),
    KOX_COMMAND_NAME(0xE012, "DHWCtrlLegacy.DispColor"),
    KOX_COMMAND_NAME(0xE013, "DHWCtrlLegacy.DispContrast"),
    KOX_COMMAND_NAME(0xE014, "DHWCtrlLegacy.DispBox"),
    KOX_COMMAND_NAME(0xE015, "DHWCtrlLegacy.Ser2Ctrl"),
    KOX_COMMAND_NAME(0xE016, "DHWCtrlLegacy.Ser2WriteRead"),
    KOX_COMMAND_NAME(0xE017, "DHWCtrlLegacy.Delay1ms"),
    KOX_COMMAND_NAME(0xE018, "DHWCtrlLegacy.Delay10us"),
    KOX_COMMAND_NAME(0xE019, "DHWCtrlLegacy.PowermgrSuspend"),
    KOX_COMMAND_NAME(0xE01A, "DHWCtrlLegacy.ScanMatrix"),
    KOX_COMMAND_NAME(0xE01B, "DHWCtrlLegacy.GetReaderChipType"),
    KOX_COMMAND_NAME(0xE01C, "DHWCtrlLegacy.SelectAntenna"),
    KOX_COMMAND_NAME(0xE01D, "DHWCtrlLegacy.GetSamType"),
    KOX_COMMAND_NAME(0xE01E, "DHWCtrlLegacy.HfAcquire"),
    KOX_COMMAND_NAME(0xE020, "DHWCtrlLegacy.Ser2Flush"),
    KOX_COMMAND_NAME(0xE021, "DHWCtrlLegacy.EepromWrite"),
    KOX_COMMAND_NAME(0xE022, "DHWCtrlLegacy.DataflashGetSize"),
    KOX_COMMAND_NAME(0xE023, "DHWCtrlLegacy.DataflashErasePages"),
    KOX_COMMAND_NAME(0xE024, "DHWCtrlLegacy.DataflashRead"),
    KOX_COMMAND_NAME(0xE025, "DHWCtrlLegacy.DataflashWrite"),
    KOX_COMMAND_NAME(0xE026, "DHWCtrlLegacy.EepromRead"),
    KOX_COMMAND_NAME(0xE027, "DHWCtrlLegacy.SecurityAndConfigReset"),
    KOX_COMMAND_NAME(0xE028, "DHWCtrlLegacy.PulseGenerate"),
    KOX_COMMAND_NAME(0xE031, "DHWCtrlLegacy.InitSer2"),
    KOX_COMMAND_NAME(0xE032, "DHWCtrlLegacy.InitRtc"),
    KOX_COMMAND_NAME(0xE033, "DHWCtrlLegacy.InitLcdDrv"),
    KOX_COMMAND_NAME(0xE034, "DHWCtrlLegacy.InitRc"),
    KOX_COMMAND_NAME(0xE035, "DHWCtrlLegacy.InitMf"),
    KOX_COMMAND_NAME(0xE036, "DHWCtrlLegacy.InitIso14A"),
    KOX_COMMAND_NAME(0xE037, "DHWCtrlLegacy.InitIso14B"),
    KOX_COMMAND_NAME(0xE038, "DHWCtrlLegacy.InitIso15"),
    KOX_COMMAND_NAME(0xE039, "DHWCtrlLegacy.InitLg"),
    KOX_COMMAND_NAME(0xE03A, "DHWCtrlLegacy.InitLga"),
    KOX_COMMAND_NAME(0xE03B, "DHWCtrlLegacy.InitDf"),
    KOX_COMMAND_NAME(0xE03C, "DHWCtrlLegacy.InitRc125"),
    KOX_COMMAND_NAME(0xE03D, "DHWCtrlLegacy.InitCc"),
    KOX_COMMAND_NAME(0xE03E, "DHWCtrlLegacy.InitUsbHost"),
    KOX_COMMAND_NAME(0xE03F, "DHWCtrlLegacy.InitNic"),
    KOX_COMMAND_NAME(0xE041, "DHWCtrlLegacy.BohEnable"),
    KOX_COMMAND_NAME(0xE042, "DHWCtrlLegacy.NicEnable"),
    KOX_COMMAND_NAME(0xE043, "DHWCtrlLegacy.NicGetChipType"),
    KOX_COMMAND_NAME(0xE044, "DHWCtrlLegacy.NicGetLinkStatus"),
    KOX_COMMAND_NAME(0xE045, "DHWCtrlLegacy.NicSend"),
    KOX_COMMAND_NAME(0xE046, "DHWCtrlLegacy.NicReceive"),
    KOX_COMMAND_NAME(0xE047, "DHWCtrlLegacy.NicSetMAC"),
    KOX_COMMAND_NAME(0xE050, "DHWCtrlLegacy.ApspiSetSpeed"),
    KOX_COMMAND_NAME(0xE051, "DHWCtrlLegacy.ApspiEnable"),
    KOX_COMMAND_NAME(0xE052, "DHWCtrlLegacy.ApspiSingleSend"),
    KOX_COMMAND_NAME(0xE053, "DHWCtrlLegacy.ApspiSingleRecv"),
    KOX_COMMAND_NAME(0xE054, "DHWCtrlLegacy.ApspiAlternateSend"),
    KOX_COMMAND_NAME(0xE055, "DHWCtrlLegacy.ApspiAlternateRecv"),
    KOX_COMMAND_NAME(0xE056, "DHWCtrlLegacy.PdiEnable"),
    KOX_COMMAND_NAME(0xE057, "DHWCtrlLegacy.PdiEraseDevice"),
    KOX_COMMAND_NAME(0xE058, "DHWCtrlLegacy.PdiReadFlash"),
    KOX_COMMAND_NAME(0xE059, "DHWCtrlLegacy.PdiEraseFlashPage"),
    KOX_COMMAND_NAME(0xE05A, "DHWCtrlLegacy.PdiWriteFlashPage"),
    KOX_COMMAND_NAME(0xE05B, "DHWCtrlLegacy.PdiProgramFlashPage"),
    KOX_COMMAND_NAME(0xE05C, "DHWCtrlLegacy.PdiReadEeprom"),
    KOX_COMMAND_NAME(0xE05D, "DHWCtrlLegacy.PdiProgramEepromPage"),
    KOX_COMMAND_NAME(0xE05E, "DHWCtrlLegacy.PdiReadFuses"),
    KOX_COMMAND_NAME(0xE05F, "DHWCtrlLegacy.PdiWriteFuse"),
    KOX_COMMAND_NAME(0xE060, "DHWCtrlLegacy.FlashGetPageSize"),
    KOX_COMMAND_NAME(0xE061, "DHWCtrlLegacy.FlashErasePage"),
    KOX_COMMAND_NAME(0xE062, "DHWCtrlLegacy.FlashRead"),
    KOX_COMMAND_NAME(0xE063, "DHWCtrlLegacy.FlashWritePage"),
    KOX_COMMAND_NAME(0xE064, "DHWCtrlLegacy.FlashProgramPage"),
    KOX_COMMAND_NAME(0xE065, "DHWCtrlLegacy.RegisterRead"),
    KOX_COMMAND_NAME(0xE066, "DHWCtrlLegacy.RegisterWrite"),
    KOX_COMMAND_NAME(0xE068, "DHWCtrlLegacy.AesWrapKey"),
    KOX_COMMAND_NAME(0xE069, "DHWCtrlLegacy.AesEncrypt"),
    KOX_COMMAND_NAME(0xE06A, "DHWCtrlLegacy.AesDecrypt"),
    KOX_COMMAND_NAME(0xE07B, "DHWCtrlLegacy.GetPlatformId2"),
    KOX_COMMAND_NAME(0xE07C, "DHWCtrlLegacy.GetProdLoader"),
    KOX_COMMAND_NAME(0xE07D, "DHWCtrlLegacy.StartProdLoader"),
    KOX_COMMAND_NAME(0xE07E, "DHWCtrlLegacy.GetStartupRun"),
    KOX_COMMAND_NAME(0xE07F, "DHWCtrlLegacy.Run"),
    KOX_COMMAND_NAME(0xE080, "DHWCtrlLegacy.InitBgm"),
    KOX_COMMAND_NAME(0xE081, "DHWCtrlLegacy.BgmExec"),
    KOX_COMMAND_NAME(0xE082, "DHWCtrlLegacy.Sm4x00BootloaderStart"),
    KOX_COMMAND_NAME(0xE083, "DHWCtrlLegacy.Sm4x00EraseFlash"),
    KOX_COMMAND_NAME(0xE084, "DHWCtrlLegacy.Sm4x00WaitForFlashErase"),
    KOX_COMMAND_NAME(0xE085, "DHWCtrlLegacy.Sm4x00ProgramBlock"),
    KOX_COMMAND_NAME(0xE086, "DHWCtrlLegacy.BgmRead"),
    KOX_COMMAND_NAME(0xE090, "DHWCtrlLegacy.Rc5180EepromRead"),
    KOX_COMMAND_NAME(0xE091, "DHWCtrlLegacy.Rc5180EepromWrite"),

    KOX_COMMAND_NAME(0xE100, "DHWCtrl.EthActivate"),
    KOX_COMMAND_NAME(0xE101, "DHWCtrl.EthDeactivate"),
    KOX_COMMAND_NAME(0xE102, "DHWCtrl.EthSendFrame"),
    KOX_COMMAND_NAME(0xE103, "DHWCtrl.EthRecvFrame"),
    KOX_COMMAND_NAME(0xE104, "DHWCtrl.EthWaitLinkState"),
    KOX_COMMAND_NAME(0xE105, "DHWCtrl.EthGetCommMode"),
    KOX_COMMAND_NAME(0xE110, "DHWCtrl.GpioConfigure"),
    KOX_COMMAND_NAME(0xE111, "DHWCtrl.GpioSetState"),
    KOX_COMMAND_NAME(0xE112, "DHWCtrl.GpioWaitState"),
    KOX_COMMAND_NAME(0xE120, "DHWCtrl.UsbHostActivate"),
    KOX_COMMAND_NAME(0xE121, "DHWCtrl.UsbHostDeactivate"),
    KOX_COMMAND_NAME(0xE122, "DHWCtrl.UsbHostBusReset"),
    KOX_COMMAND_NAME(0xE123, "DHWCtrl.UsbHostBusSuspend"),
    KOX_COMMAND_NAME(0xE124, "DHWCtrl.UsbHostBusResume"),
    KOX_COMMAND_NAME(0xE125, "DHWCtrl.UsbHostWaitPortStatus"),
    KOX_COMMAND_NAME(0xE126, "DHWCtrl.UsbHostTransferCtrlIn"),
    KOX_COMMAND_NAME(0xE127, "DHWCtrl.UsbHostTransferCtrlOut"),
    KOX_COMMAND_NAME(0xE128, "DHWCtrl.UsbHostTransferIn"),
    KOX_COMMAND_NAME(0xE129, "DHWCtrl.UsbHostTransferOut"),
    KOX_COMMAND_NAME(0xE12A, "DHWCtrl.UsbHostTransferCancel"),
    KOX_COMMAND_NAME(0xE12B, "DHWCtrl.UsbHostSofControl"),
    KOX_COMMAND_NAME(0xE130, "DHWCtrl.FlashRead"),
    KOX_COMMAND_NAME(0xE131, "DHWCtrl.FlashWrite"),
    KOX_COMMAND_NAME(0xE132, "DHWCtrl.FlashErase"),
    KOX_COMMAND_NAME(0xE1F0, "DHWCtrl.ListPeripherals"),

    KOX_COMMAND_NAME(0xF001, "Main.Tf2Upload"),
    KOX_COMMAND_NAME(0xF002, "Main.SwitchFW"),
    KOX_COMMAND_NAME(0xF004, "Main.MatchPlatformId2"),
    KOX_COMMAND_NAME(0xF005, "Main.IsFirmwareUpToDate"),
    KOX_COMMAND_NAME(0xF010, "Main.Tf3UploadStart"),
    KOX_COMMAND_NAME(0xF011, "Main.Tf3UploadContinue"),

    KOX_COMMAND_NAME(0xF300, "Dbg.ReadLogs"),
    KOX_COMMAND_NAME(0xF301, "Dbg.RunCmd"),
};

// These rows cannot simply move into kox_commands. The catalogue must have 405 rows, and its
// checks demand a different group part for each group byte, while "Iso15" here belongs to 0x20 and
// there to 0x21. The checks on this array are looser: codes ascend, names are well formed and no
// code is in the catalogue, but a name may repeat one of the catalogue. Each row here has layouts,
// and that is what makes a shared name such as "Iso15.ReadBlock" resolve to 0x2005 and not to
// 0x2105.
KOX_COMMAND_ROWS kox_command_row kox_commands_beyond_catalogue[] = {
    {0x0300, "File.OpenRead", {50, 0, NULL}, "length:u8 name:bytes[length]", "", "opens a file of the reader for reading"},
    {0x0301, "File.OpenWrite", {50, 0, NULL}, "length:u8 name:bytes[length]", "block_size:u16", "opens a file of the reader for writing"},
    {0x0302, "File.ReadBlock", {50, 0, NULL}, "toggle:u8 wanted:u16", "length:u16 data:bytes[length]", "the next block of the file"},
    {0x0303, "File.WriteBlock", {50, 0, NULL}, "toggle:u8 length:u16 data:bytes[length]", "", "the next block of the file"},
    {0x0304, "File.Close", {50, 0, NULL}, "keep:u8", "", "closes the file (keep 1 keeps a written file)"},

    {0x1321, "Iso14a.SetTransparentSetting", {50, 0, NULL}, "setting:bytes[2]", "", "stores the two setting bytes of Iso14a.TransparentCmd"},
    {0x1322, "Iso14a.GetTransparentSetting", {50, 0, NULL}, "", "setting:bytes[2]", "the two setting bytes of Iso14a.TransparentCmd"},

    {0x1421, "Iso14b.SetTransparentSetting", {50, 0, NULL}, "setting:bytes[2]", "", "stores the two setting bytes of Iso14b.TransparentCmd"},
    {0x1422, "Iso14b.GetTransparentSetting", {50, 0, NULL}, "", "setting:bytes[2]", "the two setting bytes of Iso14b.TransparentCmd"},

    {0x2000, "Iso15.SetParam", {50, 0, NULL}, "param:u8", "", "sets the ISO 15693 parameter byte"},
    {0x2001, "Iso15.GetParam", {50, 0, NULL}, "", "param:u8", "the ISO 15693 parameter byte"},
    {0x2002, "Iso15.GetUIDList", {500, 160, "capacity"}, "flags:u8 afi:u8?", "more:u8 count:u8 (uid:bytes[8] dsfid:u8?)*count", "inventory of the labels in the field"},
    {0x2003, "Iso15.SetMode", {50, 0, NULL}, "mode:u8 uid:bytes[8]?", "", "how later label commands pick their label"},
    {0x2004, "Iso15.StayQuiet", {50, 0, NULL}, "", "", "sends the label to the quiet state"},
    {0x2005, "Iso15.ReadBlock", {568, 8, "n"}, "first:u8 n:u8 security:u8", "flags:u8 size:u8 data:bytes[]", "reads blocks first..first+n (size: block size + security)"},
    {0x2006, "Iso15.WriteBlock", {560, 1, "data"}, "first:u8 n:u8 size:u8 data:bytes[]", "flags:u8", "writes blocks first..first+n of size bytes each"},
    {0x2007, "Iso15.LockBlock", {50, 0, NULL}, "block:u8", "flags:u8", "locks one block"},
    {0x2008, "Iso15.ResetToReady", {50, 0, NULL}, "", "flags:u8", "sends the label to the ready state"},
    {0x2009, "Iso15.WriteAFI", {50, 0, NULL}, "afi:u8", "flags:u8", "writes the label's AFI"},
    {0x200A, "Iso15.LockAFI", {50, 0, NULL}, "", "flags:u8", "locks the label's AFI"},
    {0x200B, "Iso15.WriteDSFID", {50, 0, NULL}, "dsfid:u8", "flags:u8", "writes the label's DSFID"},
    {0x200C, "Iso15.LockDSFID", {50, 0, NULL}, "", "flags:u8", "locks the label's DSFID"},
    {0x200D, "Iso15.GetSystemInformation", {50, 0, NULL}, "", "flags:u8 info:u8 uid:bytes[8] dsfid:u8? afi:u8? blocks:u8? block_size:u8? ic:u8?", "the label's system information (info says what follows)"},
    {0x200E, "Iso15.GetSecurityStatus", {501, 20, "n"}, "first:u8 n:u8", "flags:u8 (status:u8)*", "lock status of blocks first..first+n"},
    {0x200F, "Iso15.CustomCommand", {506, 20, "length"}, "code:u8 option:u8 param2:u8 param3:u8 length:u16 data:bytes[length]", "flags:u8 length:u16 answer:bytes[length]", "a custom command of the label's IC"},
    {0x2020, "Iso15.TransparentCmdLegacy", {505, 20, "length"}, "control:u8 length:u16 timeout:u16 frame:bytes[length]", "length:u16 frame:bytes[length]", "a raw label frame"},
    {0x2028, "Iso15.MydAuthenticate", {100, 0, NULL}, "param:u8 what:u8 uid:bytes[8]? key:bytes[16]? key_number:u8? extra:bytes[8]?", "flags:u8", "authenticates a my-d label (what: 1 UID, 2 key, 4 extra bytes)"},
    {0x2029, "Iso15.MydRead", {50, 0, NULL}, "flags:u8 address:u16", "flags:u8 length:u8 data:bytes[length]", "reads up to 8 bytes of a my-d label"},
    {0x202A, "Iso15.MydWrite", {50, 0, NULL}, "flags:u8 address:u16 count:u8 data:bytes[]", "flags:u8", "writes bytes of a my-d label"},
};
/* clang-format on */

#define KOX_COMMAND_COUNT (sizeof kox_commands / sizeof kox_commands[0])
// Follows the array by itself when a row is added; it is 29 with the rows above. It must be
// applied to the array's own name as here: on a pointer to the first row, sizeof would measure the
// pointer. C++ code gets the same number from kBeyondCatalogue.size().
#define KOX_COMMAND_BEYOND_CATALOGUE_COUNT \
    (sizeof kox_commands_beyond_catalogue / sizeof kox_commands_beyond_catalogue[0])

/* NOLINTEND */

#ifdef __cplusplus
#include <span>
#include <string_view>

namespace kox::commands {

// A view, not a copy: the span takes its length from the array and refers to the same rows. The
// array has static storage, so references and pointers obtained through the span stay valid for
// the whole run. Its rows hold positions 0 to 404.
inline constexpr std::span<const kox_command_row> kCatalogue{kox_commands};
// Its rows come after the catalogue's in the common numbering, from position 405 on.
// row_position() and row_at() both build on this order and have to change together if it ever
// does.
inline constexpr std::span<const kox_command_row> kBeyondCatalogue{kox_commands_beyond_catalogue};

// Position of the row of `code` counted through both arrays, or -1.
// Compile-time callers go through positions and references: GCC's
// null-pointer sanitizer makes a pointer test against null non-constant.
constexpr long row_position(uint16_t code) {
    // Signed, since -1 reports a miss. It counts rows passed and is unrelated to the code: 0x0003
    // is at position 2, because no row has the code 0x0002.
    long position = 0;
    // A plain walk from the front, so the result does not depend on the rows being sorted. The
    // price is a look at each row for an unknown code, 434 in all, which matters little in the
    // compiler but is worth knowing before calling find() in a tight loop.
    for (const kox_command_row &row : kCatalogue) {
        // The first match is the right one, as the checks refuse a second row with the same code
        // in either array.
        if (row.code == code) return position;
        // Counted after the comparison, so a match returns the index of the row itself. When the
        // loop ends without a match, `position` equals the number of catalogue rows, which is just
        // where the second array begins.
        ++position;
    }
    // `position` is deliberately not set back to 0: it goes on from the catalogue's size, and this
    // is what makes one number stand for a row in either array.
    for (const kox_command_row &row : kBeyondCatalogue) {
        // Example: 0x2005 is at index 14 of this array, so the result is 405 + 14 = 419, which
        // row_at() takes apart again.
        if (row.code == code) return position;
        // Keeps the count in step with the loop, as above; leaving it out would make each row of
        // this array answer with the same position.
        ++position;
    }
    // No row has this number, so callers test for a negative position. It must not go on to
    // row_at(), which takes valid positions alone.
    return -1;
}

// The row at `position` (0 <= position < rows of both arrays).
constexpr const kox_command_row &row_at(long position) {
    // Converted to long so that the comparison below is between signed numbers. It is also the
    // offset at which the second array starts, and it follows the array's size when rows are
    // added.
    const long catalogue_rows = long(kCatalogue.size());
    // Position 404 is the catalogue's last row, Dbg.RunCmd; position 405 becomes 405 - 405 = 0,
    // the row of File.OpenRead. There is no range check: -1 would pass the comparison and turn
    // into a huge index, which is why each caller here tests for a negative position or counts
    // within the range. The result refers into the constant arrays, so it may be kept.
    return position < catalogue_rows ? kCatalogue[size_t(position)]
                                     : kBeyondCatalogue[size_t(position - catalogue_rows)];
}

// Whether `code` has a row.
constexpr bool known(uint16_t code) { return row_position(code) >= 0; }

// The row of `code` in either array, or null.
constexpr const kox_command_row *find(uint16_t code) {
    // The position is looked up first so that the test below is on an integer, which keeps the
    // function usable in constant expressions.
    const long position = row_position(code);
    // The pointer leads into the constant arrays: it stays valid, and the caller does not free it.
    // An unknown code gives null, so this is the form for codes that come in at run time, where
    // row_for() cannot be used.
    return position < 0 ? nullptr : &row_at(position);
}

// Reached only when row_for() is asked for a code the table lacks: not
// constexpr, so that such a call does not compile.
void command_not_in_table();

// The row of `code`, found at compile time: naming a command that has no row
// does not compile.
consteval const kox_command_row &row_for(uint16_t code) {
    // Runs in the compiler, so the code passed in has to be a constant and the walk over both
    // arrays costs nothing at run time.
    const long position = row_position(code);
    // A constant evaluation may not call a function that is not constexpr. For a code with a row
    // the branch is not taken and the call does no harm; for one without, the evaluation reaches
    // it and the compiler rejects the caller's line. Making the called function constexpr would
    // take this effect away.
    if (position < 0) command_not_in_table();
    // `position` is 0 or more here. A reference may leave the constant evaluation because the row
    // has static storage.
    return row_at(position);
}

// Position of the row named `name` ("Sys.GetInfo"), or -1 when none is,
// or -2 when the name is not one row's. Two rows may share a name (the ISO
// 15693 commands of the legacy group 0x20 and of the catalogue's 0x21):
// then the name is the one of them that is described (has layouts), the
// command the project's programs speak.
constexpr long named_row_position(std::string_view name) {
    // The number of positions in the common numbering, 405 + 29 = 434, so the one loop below
    // covers both arrays.
    const long rows = long(kCatalogue.size() + kBeyondCatalogue.size());
    // Two candidates are kept apart: the last row with the name, and the last such row with
    // layouts. Which one is the answer is known after the whole walk.
    long named = -1, described = -1;
    // The counts tell "no such name" from "several rows", which the positions alone cannot: a
    // second match would just overwrite the first.
    int named_count = 0, described_count = 0;
    // No early return at a match: the catalogue's "Iso15.ReadBlock" comes first and has no
    // layouts, and the described row of that name follows in the second array. Stopping early
    // would give 0x2105 for it.
    for (long position = 0; position < rows; ++position) {
        // row_at() hides which array the row is in, and `position` is within its range by the
        // loop's bounds.
        const kox_command_row &row = row_at(position);
        // The string_view makes this a comparison of characters; comparing the two pointers would
        // compare addresses. Case counts, so "sys.getinfo" finds nothing.
        if (std::string_view(row.name) != name) continue;
        // With several matches this ends up as the last of them, so it is used below just when the
        // count is 1.
        named = position;
        // Counts described and undescribed rows alike; `described_count` counts a part of these.
        ++named_count;
        // `params` stands for the whole description, because the checks keep both layouts and the
        // note present or absent together.
        if (row.params != nullptr) {
            // Needed besides `named`, since the described row need not be the last match: the
            // order of the rows has no say in which one wins.
            described = position;
            // Giving layouts to 0x2105 as well would bring this to 2 for "Iso15.ReadBlock". The
            // name would then belong to neither row, and code that asks row_named() for it would
            // stop compiling.
            ++described_count;
        }
    }
    // A name held by one row is found with or without layouts, so "Sys.GetRegister" resolves
    // although it has a name only.
    if (named_count == 1) return named;
    // Several rows share the name and one of them has layouts. For "Iso15.ReadBlock" the counts
    // are 2 and 1, and the result is position 419, the row of 0x2005.
    if (described_count == 1) return described;
    // What is left is a name no row has, or a shared one that no row or more than one row
    // describes. Both results are negative, so a caller who does not care about the difference
    // tests for < 0.
    return named_count == 0 ? -1 : -2;
}

// Reached only when row_named() is asked for a name that is not one row's:
// not constexpr, so that such a call does not compile.
void command_name_not_in_table();

// The row named `name`, found at compile time: a name the table lacks (or
// holds twice, described twice or not at all) does not compile.
consteval const kox_command_row &row_named(std::string_view name) {
    // The same lookup as at run time, but evaluated in the compiler, so `name` has to be a
    // constant such as a string literal.
    const long position = named_row_position(name);
    // Catches -1 and -2 alike, and stops the build in the same way as row_for(). A misspelt name
    // therefore shows up when the caller is compiled; code_named() inherits this, as it takes its
    // code from the row returned here.
    if (position < 0) command_name_not_in_table();
    // For a shared name this is the described row, so code_named("Iso15.ReadBlock") gives 0x2005.
    // The catalogue's 0x2105 has to be asked for by code, with row_for(0x2105).
    return row_at(position);
}

// The code of the command named `name`, found at compile time as row_named().
consteval uint16_t code_named(std::string_view name) { return row_named(name).code; }

// The timeout a rule gives when its quantity is `quantity`.
constexpr uint32_t timeout_ms(const kox_command_timeout &rule, uint32_t quantity = 0) {
    // VHL.Read with a length of 64 gives 3000 + 20 * 64 = 4280 ms. When the quantity is left out,
    // a growing rule yields its base alone, which is too short for a long transfer, and nothing
    // reports it. The sum is unsigned 32-bit arithmetic and would wrap around for huge quantities;
    // a 16-bit quantity stays far below that, as the largest factor in the rows, 160, gives 160 *
    // 65535 = 10485600.
    return rule.base_ms + rule.per_ms * quantity;
}

// The timeout of `row` when its quantity is `quantity`.
constexpr uint32_t timeout_ms(const kox_command_row &row, uint32_t quantity = 0) {
    // Passes the row's rule to the overload above, so the formula stands in one place. For
    // Iso14a.TransparentCmd and a quantity of 200 the result is 500 + 1 * 200 = 700 ms; for
    // Mif.Read, whose per_ms is 0, it is 100 ms whatever the quantity.
    return timeout_ms(row.timeout, quantity);
}

} // namespace kox::commands
#endif

#endif
