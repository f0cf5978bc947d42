// What the simulated reader knows: its configuration store, system values,
// the cards it can see and the autoread messages it collected. Command
// handlers read and change this state; nothing here is scripted.
#pragma once

#include "model/file_store.h"
#include "model/iso14443_card.h"
#include "model/iso15693_label.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kox::sim {

// Configuration store: values addressed by a 16-bit key and an 8-bit value
// id, each at most 128 bytes; the whole store holds `capacity` value bytes.
class ConfigStore {
  public:
    static constexpr size_t MaxValue = 128;

    const std::vector<uint8_t> *get(uint16_t key, uint8_t id) const;
    // False when the store would exceed its capacity (nothing changed).
    bool set(uint16_t key, uint8_t id, std::vector<uint8_t> value);
    // Deletes one value, or every value of `key` for id 0xFF, or everything
    // for key 0xFFFF with id 0xFF. False when nothing matched.
    bool erase(uint16_t key, uint8_t id);
    std::vector<uint16_t> keys() const;
    std::vector<uint8_t> value_ids(uint16_t key) const;
    size_t used() const;
    size_t capacity = 4096;

  private:
    std::map<uint16_t, std::map<uint8_t, std::vector<uint8_t>>> values_;
};

// A card the simulated field can hold.
struct Card {
    std::string id;           // name used by options and tests
    std::vector<uint8_t> snr; // serial number, 1..16 bytes
    uint8_t type = 0x10;      // answer byte of VHL.Select
    std::vector<uint8_t> memory = std::vector<uint8_t>(1024, 0);
    // Autoread message of one presentation; empty: the serial number in
    // upper-case hex text.
    std::vector<uint8_t> message;
    uint8_t message_type = 0x01;
    // Set for an ISO 14443 card (kox-sim --card ...,type=NAME).
    std::optional<Iso14443Card> iso14443;
    // VHL.Select card-type bits the card answers to (all: any mask finds it).
    uint16_t type_mask = 0xFFFF;
    // Answer to VHL.GetLegacyATR; empty: built from the card's kind and serial number.
    std::vector<uint8_t> atr;
    // Set: the card is an ISO 15693 label.
    std::optional<Iso15693Label> iso15693;
};

struct ArMessage {
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

// Three 16-bit values of Sys.GetBufferSize, in wire order.
struct BufferSizes {
    uint16_t max_send = 0x0400;
    uint16_t max_recv = 0x0400;
    uint16_t total = 0x0800;
};

struct ReaderState {
    static constexpr size_t InfoSize = 41;
    static std::array<uint8_t, InfoSize> make_info(const std::string &text);

    std::array<uint8_t, InfoSize> info = make_info("KOX-SIM 4.02.00 simulated reader 0001");
    uint32_t boot_status = 0;
    uint16_t port = 0;
    // Port lines configured as outputs (Sys.ConfigPort); the others read `port_inputs`.
    uint16_t port_outputs = 0xFFFF;
    uint16_t port_inputs = 0;
    BufferSizes buffer_sizes;
    ConfigStore config;
    // Commands answered with status 0x42.
    std::set<uint16_t> denied;
    // A successful answer carries no status byte (control bit 7 clear), as
    // the host library expects; set, it carries a status byte 0 instead,
    // which the host reads as a device status.
    bool status_byte_on_success = false;

    std::map<std::string, Card> cards;
    std::vector<std::string> field; // ids of the cards in the field, in arrival order
    std::optional<std::string> selected;
    Iso14443Reader iso14443;
    Iso15693Settings iso15693;
    // VHL.Setup values by kind byte (the last setup of each kind), and the
    // VHL.SetupMifare/SetupLegic payloads as sent.
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> vhl_setup;
    std::vector<uint8_t> vhl_setup_mifare;
    std::vector<uint8_t> vhl_setup_legic;

    bool autoread = true;
    size_t autoread_capacity = 16;
    std::deque<ArMessage> messages;

    FileStore files;

    Card *card(const std::string &id);
    Card *selected_card();
    bool in_field(const std::string &id) const;
};

} // namespace kox::sim
