// NDEF contents of simulated tags, as kox-sim's ndef= and uri= settings
// give them: the card's memory laid out the way its NFC Forum mapping
// reads it (Type 2: UID pages, capability container in page 3, TLVs from
// page 4; MIFARE Classic: a MIFARE application directory and NDEF sectors
// with the public key; Type 5: capability container in block 0; ISO
// 14443-4: the NDEF application D2760000850101 beside the card's own).
#pragma once

#include "model/state.h"

#include <optional>
#include <string>
#include <vector>

namespace kox::sim {

struct NdefContent {
    enum class Kind { Blank, Empty, Message } kind = Kind::Blank;
    std::vector<uint8_t> message; // the NDEF message (Kind::Message)
};

// The value of `ndef=`: "blank" (a tag as it comes: UID pages only), "empty"
// (formatted, no message), "@FILE" (the message in FILE), or hex bytes of a
// message; false with `error` set for anything else.
bool parse_ndef_setting(const std::string &value, NdefContent &out, std::string &error);
// The message of `uri=URI`: one URI record, the common prefixes shortened.
NdefContent uri_content(const std::string &uri);
// Lays `content` out in `card` (after its kind and memory are set); false
// with `error` set when the card kind has no NDEF mapping or it does not fit.
bool put_ndef(Card &card, const NdefContent &content, std::string &error);

} // namespace kox::sim
