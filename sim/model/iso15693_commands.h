// ISO 15693 label commands (group 0x20) on the labels of the simulated field.
#pragma once

#include "model/handlers.h"
#include "model/state.h"

#include <span>
#include <vector>

namespace kox::sim {

void install_iso15693_commands(HandlerTable &table);

// The field was switched off (reset, HF reset, power down): every label in
// the field forgets its state and label commands are unaddressed again.
void iso15693_field_reset(ReaderState &state);

// The labels in the field, in arrival order.
std::vector<Card *> labels_in_field(ReaderState &state);
// The label in the field with this UID, or null.
Card *label_with_uid(ReaderState &state, std::span<const uint8_t> uid);
// The one label that answers a command without an address: null with
// `error` set to no-tag or collision when there is none or more than one.
Card *only_awake_label(ReaderState &state, uint8_t &error);

// Iso15.TransparentCmd: runs one raw label request frame (flags, command,
// [UID least significant byte first], parameters; no CRC) and returns the
// label's raw answer frame (flags, data).
Response iso15693_raw_frame(ReaderState &state, std::span<const uint8_t> frame);

} // namespace kox::sim
