// Names of technologies, kinds and statuses; ISO 7816-4 status word texts.
#include "code_lookup.h"
#include "kox_card.h"

#include <cstddef>

namespace {

using kox::catalog::code_column;
using kox::catalog::find_text;
using kox::catalog::first_unordered_row;
using kox::catalog::kNotFound;

struct StatusRow {
    kox_errcode code;
    const char *name;
    const char *text;
};

// Ascending by code (status group first), as the look-up bisects.
constexpr StatusRow kStatuses[] = {
    {KOX_CARD_ERR_NOT_SUPPORTED, "KOX_CARD_ERR_NOT_SUPPORTED",
     "This kind of card does not offer the operation."},
    {KOX_CARD_ERR_AUTH, "KOX_CARD_ERR_AUTH", "The card refused the key."},
    {KOX_CARD_ERR_READ_ONLY, "KOX_CARD_ERR_READ_ONLY",
     "The tag is read-only: its capability container forbids writing."},
    {KOX_CARD_ERR_NO_CARD, "KOX_CARD_ERR_NO_CARD",
     "The card did not answer: it left the field or was never there."},
    {KOX_CARD_ERR_NDEF_FORMAT, "KOX_CARD_ERR_NDEF_FORMAT",
     "The NDEF data are malformed: a record, TLV or capability container does not add up."},
    {KOX_CARD_ERR_NO_NDEF, "KOX_CARD_ERR_NO_NDEF",
     "The tag holds no NDEF message: it is not NDEF-formatted (see ndef format)."},
    {KOX_CARD_ERR_CARD_ANSWER, "KOX_CARD_ERR_CARD_ANSWER",
     "The card's answer makes no sense (too short, or the wrong size)."},
    {KOX_CARD_ERR_CAPACITY, "KOX_CARD_ERR_CAPACITY",
     "The NDEF message does not fit the tag; nothing was written."},
};
static_assert(first_unordered_row(kStatuses) == kNotFound, "statuses ascend by code, each once");

constexpr auto kStatusCodes = code_column(kStatuses);

struct SwRow {
    uint16_t sw, mask;
    const char *text;
};

// Most specific first: a masked row matches a whole family.
constexpr SwRow kStatusWords[] = {
    {0x9000, 0xFFFF, "Normal processing"},
    {0x6100, 0xFF00, "Normal processing; SW2 response bytes are still available"},
    {0x6281, 0xFFFF, "Warning: part of the returned data may be corrupted"},
    {0x6282, 0xFFFF, "Warning: end of file reached before reading Le bytes"},
    {0x6283, 0xFFFF, "Warning: selected file deactivated"},
    {0x6200, 0xFF00, "Warning: state of non-volatile memory unchanged"},
    {0x63C0, 0xFFF0, "Warning: verification failed; the low nibble of SW2 counts the tries left"},
    {0x6300, 0xFF00, "Warning: state of non-volatile memory changed (verification failed)"},
    {0x6400, 0xFF00, "Execution error: state of non-volatile memory unchanged"},
    {0x6581, 0xFFFF, "Execution error: memory failure"},
    {0x6500, 0xFF00, "Execution error: state of non-volatile memory changed"},
    {0x6700, 0xFFFF, "Wrong length"},
    {0x6881, 0xFFFF, "Logical channel not supported"},
    {0x6882, 0xFFFF, "Secure messaging not supported"},
    {0x6800, 0xFF00, "Functions in CLA not supported"},
    {0x6981, 0xFFFF, "Command incompatible with file structure"},
    {0x6982, 0xFFFF, "Security status not satisfied"},
    {0x6983, 0xFFFF, "Authentication method blocked"},
    {0x6984, 0xFFFF, "Reference data not usable"},
    {0x6985, 0xFFFF, "Conditions of use not satisfied"},
    {0x6986, 0xFFFF, "Command not allowed (no current elementary file)"},
    {0x6900, 0xFF00, "Command not allowed"},
    {0x6A80, 0xFFFF, "Incorrect parameters in the command data field"},
    {0x6A81, 0xFFFF, "Function not supported"},
    {0x6A82, 0xFFFF, "File or application not found"},
    {0x6A83, 0xFFFF, "Record not found"},
    {0x6A84, 0xFFFF, "Not enough memory space in the file"},
    {0x6A86, 0xFFFF, "Incorrect parameters P1-P2"},
    {0x6A88, 0xFFFF, "Referenced data not found"},
    {0x6A00, 0xFF00, "Wrong parameters P1-P2"},
    {0x6B00, 0xFFFF, "Wrong parameters P1-P2 (offset outside the file)"},
    {0x6C00, 0xFF00, "Wrong Le field; SW2 is the exact length"},
    {0x6D00, 0xFFFF, "Instruction code not supported or invalid"},
    {0x6E00, 0xFFFF, "Class not supported"},
    {0x6F00, 0xFFFF, "No precise diagnosis"},
};

} // namespace

extern "C" {

KOX_CARD_API const char *kox_card_status_name(kox_errcode code) {
    return find_text<&StatusRow::name>(kStatuses, kStatusCodes, code);
}

KOX_CARD_API const char *kox_card_status_text(kox_errcode code) {
    return find_text<&StatusRow::text>(kStatuses, kStatusCodes, code);
}

KOX_CARD_API const char *kox_card_sw_text(uint16_t sw) {
    for (const auto &row : kStatusWords)
        if ((sw & row.mask) == row.sw) return row.text;
    return "Unknown status word";
}

KOX_CARD_API const char *kox_card_tech_name(kox_card_tech tech) {
    switch (tech) {
    case KOX_CARD_TECH_ISO14443A:
        return "iso14443a";
    case KOX_CARD_TECH_ISO14443B:
        return "iso14443b";
    case KOX_CARD_TECH_ISO15693:
        return "iso15693";
    }
    return "unknown";
}

KOX_CARD_API const char *kox_card_kind_name(kox_card_kind kind) {
    switch (kind) {
    case KOX_CARD_KIND_MIFARE_CLASSIC_1K:
        return "mifare-classic-1k";
    case KOX_CARD_KIND_MIFARE_CLASSIC_4K:
        return "mifare-classic-4k";
    case KOX_CARD_KIND_MIFARE_MINI:
        return "mifare-mini";
    case KOX_CARD_KIND_ULTRALIGHT:
        return "ultralight";
    case KOX_CARD_KIND_ISO14443_4:
        return "iso14443-4";
    case KOX_CARD_KIND_ISO15693:
        return "iso15693";
    case KOX_CARD_KIND_UNKNOWN:
        break;
    }
    return "unknown";
}

} // extern "C"
