// What an ISO 15693 vicinity label holds beyond a plain card: identification
// bytes, block geometry, locks, its ISO state machine and, for my-d labels,
// an authentication key. The label's UID is the card's serial number (8
// bytes, as the reader reports it) and its block memory is the card's memory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kox::sim {

struct Iso15693Label {
    enum class State : uint8_t { Ready, Quiet, Selected };

    uint8_t dsfid = 0;
    uint8_t afi = 0;
    bool dsfid_locked = false;
    bool afi_locked = false;
    uint8_t block_size = 4;    // 1..32 bytes
    uint16_t block_count = 64; // 1..256 blocks
    std::set<uint8_t> locked;  // locked block numbers
    uint8_t info_flags = 0x0F; // items of the system information: 1 DSFID, 2 AFI, 4 memory, 8 IC
    uint8_t ic_ref = 0;
    uint8_t custom_code = 0xA0;                     // the one custom command it knows
    std::optional<std::array<uint8_t, 16>> myd_key; // set: a my-d label, memory behind the key

    State state = State::Ready;
    bool authenticated = false;

    size_t memory_size() const { return size_t(block_size) * block_count; }
    // What the system information holds after the UID, as `info_flags` asks
    // for it: DSFID, AFI, block count - 1 and block size - 1, IC reference.
    std::vector<uint8_t> information_items() const {
        std::vector<uint8_t> items;
        if (info_flags & 0x01) items.push_back(dsfid);
        if (info_flags & 0x02) items.push_back(afi);
        if (info_flags & 0x04) {
            items.push_back(uint8_t(block_count - 1));
            items.push_back(uint8_t(block_size - 1));
        }
        if (info_flags & 0x08) items.push_back(ic_ref);
        return items;
    }
    // The field went away: the label forgets its state.
    void power_off() {
        state = State::Ready;
        authenticated = false;
    }
};

// Reader-wide ISO 15693 settings, changed by the commands of group 0x20.
struct Iso15693Settings {
    // How later label commands pick their label (Iso15.SetMode).
    enum class Addressing : uint8_t { Unaddressed = 0, Addressed = 1, Selected = 2 };

    uint8_t param = 0x06; // Iso15.SetParam byte
    Addressing addressing = Addressing::Unaddressed;
    std::vector<uint8_t> address; // UID of the addressed or selected label
    size_t inventory_max = 8;     // labels per Iso15.GetUIDList answer; the rest set the more-byte
    std::map<uint8_t, std::array<uint8_t, 16>> myd_keys; // the reader's key slots
};

} // namespace kox::sim
