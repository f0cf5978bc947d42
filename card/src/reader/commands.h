// The reader commands libkox_card sends, named by the command table
// (command_table.h), which gives each its code and its timeout rule.
#pragma once

#include "command_table.h"
#include "kox_card.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kox::card {

// A command as libkox_card sends it: code and timeout rule of its row. Taken
// by value, so that the table's rows stay out of the library.
struct Command {
    uint16_t code;
    kox_command_timeout timeout;
};

// The command named `name` ("Mif.Read"), found at compile time: a name the
// table lacks does not compile.
consteval Command command(std::string_view name) {
    const kox_command_row &row = commands::row_named(name);
    return {row.code, row.timeout};
}

// Runs one command with the timeout its rule gives for `quantity` (the
// value its rule counts: APDU bytes, slot code, labels asked for, ...); the
// answer goes to resp[0..size), *len bytes (len may be null: then exactly
// `size` bytes). A reader's "no tag" status becomes KOX_CARD_ERR_NO_CARD.
kox_errcode exec(kox_protocol *stack, Command c, std::span<const uint8_t> params, uint8_t *resp,
                 size_t size, size_t *len, uint32_t quantity = 0);

// The reader status byte of a device status of `c`'s group; -1 for others.
int device_status_of(kox_errcode rc, Command c);

} // namespace kox::card
