// VHL setup: the payloads of the setup records (kind byte, number of
// values, each value as a length byte and its bytes), and the two legacy
// setup commands.
#include "kox_driver_vhl.h"
#include "wrappers/wrapper.h"

using namespace kox::drv;

namespace {

// The longest payload of a record kind: MIFARE classic with its word.
constexpr size_t kPayloadMax = 14;
// Taken from the struct member itself, so the bound checked in vhl_setup() follows when the size
// of data changes.
constexpr size_t kLegicDataMax = sizeof(vhl_setup_legic_prime{}.data);

constexpr Row kRows[] = {
    {0x0107, {by_hand()}, {}}, // VHL.Setup
    {0x0108, {by_hand()}, {}}, // VHL.SetupMifare, also the legacy LEGIC setup
};
static_assert(rows_valid(kRows));

void mifare_payload(const vhl_setup_mifare_classic &s, RequestWriter &q) {
    bool word = s.has_word == 1;
    q.u8(KOX_DRV_VHL_SETUP_MIFARE_CLASSIC).u8(word ? 3 : 2);
    q.u8(6).bytes(s.key).u8(1).flag(s.option);
    if (word) q.u8(2).u8(uint8_t(s.word)).u8(uint8_t(s.word >> 8));
}

void legic_payload(const vhl_setup_legic_prime &s, RequestWriter &q) {
    q.u8(KOX_DRV_VHL_SETUP_LEGIC_PRIME).u8(2);
    q.u8(s.length).bytes({s.data, s.length}).u8(1).flag(s.option);
}

void iso15693_payload(const vhl_setup_iso15693 &s, RequestWriter &q) {
    q.u8(KOX_DRV_VHL_SETUP_ISO15693).u8(2).u8(1).u8(s.first).u8(1).u8(s.second);
}

kox_drv_status send_setup(int handle, std::span<const uint8_t> payload, uint32_t *dev_status) {
    const Row &row = find_row(kRows, 0x0107);
    return run_request(row, handle, dev_status, payload, row.timeout.ms(uint32_t(payload.size())));
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status vhl_setup(int handle, uint8_t kind, const void *record,
                                     uint32_t *dev_status) {
    if (!record) return refuse(dev_status);
    std::array<uint8_t, kPayloadMax> room{};
    RequestWriter q(room);
    switch (kind) {
    case KOX_DRV_VHL_SETUP_MIFARE_CLASSIC:
        mifare_payload(*static_cast<const vhl_setup_mifare_classic *>(record), q);
        break;
    case KOX_DRV_VHL_SETUP_LEGIC_PRIME: {
        const auto &s = *static_cast<const vhl_setup_legic_prime *>(record);
        if (s.length > kLegicDataMax) return refuse(dev_status);
        legic_payload(s, q);
        break;
    }
    case KOX_DRV_VHL_SETUP_ISO15693:
        iso15693_payload(*static_cast<const vhl_setup_iso15693 *>(record), q);
        break;
    default: {
        const auto &raw = *static_cast<const vhl_setup_raw *>(record);
        if (!raw.data && raw.length) return refuse(dev_status);
        return send_setup(handle, {raw.data, raw.data ? raw.length : 0u}, dev_status);
    }
    }
    return send_setup(handle, q.written(), dev_status);
}

KOX_DRV_API kox_drv_status vhl_setup_mifare(int handle, uint8_t mode, const uint8_t *key,
                                            uint32_t *dev_status) {
    constexpr uint8_t kModeWithKey = 2;
    if (mode == kModeWithKey && !key) return refuse(dev_status);
    std::array<uint8_t, 7> room{};
    RequestWriter q(room);
    q.u8(mode);
    if (mode == kModeWithKey) q.bytes({key, 6});
    const Row &row = find_row(kRows, 0x0108);
    return run_request(row, handle, dev_status, q, row.timeout.ms());
}

// Sent with 0x0108, the code the older interface used for it (the command
// catalogue's VHL.SetupLegic is 0x0109).
KOX_DRV_API kox_drv_status vhl_setup_legic(int handle, uint8_t n, const uint8_t *data,
                                           uint32_t *dev_status) {
    if (!data) return refuse(dev_status);
    std::array<uint8_t, 256> room{};
    RequestWriter q(room);
    if (n == 0)
        q.u8(0).u8(data[0]);
    else
        q.u8(n).bytes({data, n});
    const Row &row = find_row(kRows, 0x0108);
    return run_request(row, handle, dev_status, q, row.timeout.ms());
}

} // extern "C"
