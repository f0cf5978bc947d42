// Finding every card in the field, one technology after the other:
//  type A  WUPA (halted cards of an earlier scan answer too), select (the
//          reader resolves collisions), RATS when the SAK announces layer 4,
//          then HLTA (DESELECT after RATS); then REQA, which halted cards do
//          not answer, until none answers;
//  type B  WUPB, then REQB, over 16 slots, each card heard halted, until
//          none answers;
//  ISO 15693  one inventory (with DSFID); the labels it could not report
//          are reached by putting the reported ones to quiet and asking
//          again; then each label's system information, addressed.
#include "reader/card_kind.h"
#include "reader/commands.h"

#include <algorithm>
#include <cstring>

namespace kox::card {
namespace {

constexpr size_t kMaxRounds = 32; // bounds a reader that keeps answering
constexpr uint8_t kSakLayer4 = 0x20;

// The cards found so far; beyond kMaxCards a card is counted, not kept.
struct Found {
    static constexpr size_t kMaxCards = 64;
    kox_card_info cards[kMaxCards];
    size_t count = 0;

    bool add(const kox_card_info &c) {
        for (size_t i = 0; i < std::min(count, kMaxCards); ++i) {
            const auto &o = cards[i];
            if (o.tech == c.tech && o.uid_len == c.uid_len &&
                std::memcmp(o.uid, c.uid, c.uid_len) == 0)
                return false;
        }
        if (count < kMaxCards) cards[count] = c;
        ++count;
        return true;
    }
    size_t kept() const { return std::min(count, kMaxCards); }
};

kox_errcode finish_type_a(kox_protocol *stack, bool layer4) {
    kox_errcode rc = layer4 ? exec(stack, command("Iso14L4.Deselect"), {}, nullptr, 0, nullptr)
                            : exec(stack, command("Iso14a.Halt"), {}, nullptr, 0, nullptr);
    return rc == KOX_CARD_ERR_NO_CARD ? KOX_OK : rc;
}

kox_errcode scan_type_a(kox_protocol *stack, Found &f) {
    for (size_t round = 0; round < kMaxRounds; ++round) {
        kox_card_info c{};
        c.tech = KOX_CARD_TECH_ISO14443A;
        const uint8_t request[] = {uint8_t(round == 0 ? 1 : 0)}; // WUPA, then REQA
        uint8_t atqa[2]; // as on air: the byte with the UID size bits first
        kox_errcode rc = exec(stack, command("Iso14a.RequestLegacy"), request, atqa, 2, nullptr);
        if (rc == KOX_CARD_ERR_NO_CARD) return KOX_OK;
        if (rc != KOX_OK) return rc;
        c.atqa[0] = atqa[1];
        c.atqa[1] = atqa[0];
        const uint8_t select[] = {0, 0}; // level 0: every cascade level, no bits known
        uint8_t answer[2 + 10];
        size_t n = 0;
        rc = exec(stack, command("Iso14a.Select"), select, answer, sizeof answer, &n);
        if (rc == KOX_CARD_ERR_NO_CARD) return KOX_OK;
        if (rc != KOX_OK) return rc;
        if (n < 2 || answer[1] + 2u != n || (n != 6 && n != 9 && n != 12))
            return KOX_CARD_ERR_CARD_ANSWER;
        c.sak = answer[0];
        c.uid_len = answer[1];
        std::memcpy(c.uid, answer + 2, c.uid_len);
        bool layer4 = false;
        if (c.sak & kSakLayer4) {
            const uint8_t rats[] = {0x50}; // FSDI 5 (64 bytes), CID 0
            size_t ats_len = 0;
            rc = exec(stack, command("Iso14a.RequestATS"), rats, c.ats, sizeof c.ats, &ats_len);
            if (rc == KOX_OK && ats_len > 0) {
                c.ats_len = uint8_t(ats_len);
                layer4 = true;
            } else if (rc == KOX_CARD_ERR_NO_CARD || rc == KOX_ERR_BUFFER_OVERFLOW) {
                return rc == KOX_CARD_ERR_NO_CARD ? KOX_OK : KOX_CARD_ERR_CARD_ANSWER;
            }
        }
        c.kind = infer_kind(c);
        bool fresh = f.add(c);
        if ((rc = finish_type_a(stack, layer4)) != KOX_OK) return rc;
        if (!fresh) return KOX_OK; // a card that does not stay halted
    }
    return KOX_OK;
}

kox_errcode scan_type_b(kox_protocol *stack, Found &f) {
    constexpr uint8_t kSlotCode = 4; // 16 slots
    for (size_t round = 0; round < kMaxRounds; ++round) {
        const uint8_t wakeup = round == 0 ? 0x08 : 0x00; // WUPB, then REQB
        const uint8_t req[] = {uint8_t(wakeup | kSlotCode), 0x00}; // all AFIs
        uint8_t answer[1 + 11 * 11];
        size_t n = 0;
        kox_errcode rc =
            exec(stack, command("Iso14b.Request"), req, answer, sizeof answer, &n, kSlotCode);
        if (rc == KOX_CARD_ERR_NO_CARD) return KOX_OK;
        // Cards that collided in every slot: nothing more can be told apart.
        if (device_status_of(rc, command("Iso14b.Request")) == 0x02) return KOX_OK;
        if (rc != KOX_OK) return rc;
        if (n < 1 || n != 1 + size_t(answer[0]) * 11 || answer[0] == 0)
            return KOX_CARD_ERR_CARD_ANSWER;
        bool any_new = false;
        for (size_t i = 0; i < answer[0]; ++i) {
            const uint8_t *a = answer + 1 + 11 * i;
            kox_card_info c{};
            c.tech = KOX_CARD_TECH_ISO14443B;
            c.uid_len = 4;
            std::memcpy(c.uid, a, 4);
            c.atqb[0] = 0x50;
            std::memcpy(c.atqb + 1, a, 11);
            c.atqb_len = 12;
            c.kind = infer_kind(c);
            if (f.add(c)) any_new = true;
            rc = exec(stack, command("Iso14b.Halt"), std::span<const uint8_t>(a, 4), nullptr, 0,
                      nullptr);
            if (rc != KOX_OK && rc != KOX_CARD_ERR_NO_CARD) return rc;
        }
        if (!any_new) return KOX_OK;
    }
    return KOX_OK;
}

kox_errcode address_label(kox_protocol *stack, const uint8_t uid[8]);

// The label's system information into `c` (flags byte, info flags, UID, items).
kox_errcode label_information(kox_protocol *stack, kox_card_info &c) {
    kox_errcode rc = address_label(stack, c.uid);
    if (rc != KOX_OK) return rc;
    uint8_t info[15];
    size_t n = 0;
    rc = exec(stack, command("Iso15.GetSystemInformation"), {}, info, sizeof info, &n);
    if (rc != KOX_OK) return rc == KOX_CARD_ERR_NO_CARD ? KOX_OK : rc;
    if (n < 10) return KOX_CARD_ERR_CARD_ANSWER;
    uint8_t flags = info[1];
    size_t at = 10;
    auto take = [&](bool present, size_t width) {
        if (!present) return false;
        if (at + width > n) return false;
        at += width;
        return true;
    };
    if ((c.has_dsfid = take(flags & 0x01, 1))) c.dsfid = info[at - 1];
    if ((c.has_afi = take(flags & 0x02, 1))) c.afi = info[at - 1];
    if ((c.has_memory_size = take(flags & 0x04, 2))) {
        c.block_count = uint16_t(info[at - 2] + 1);
        c.block_size = uint8_t((info[at - 1] & 0x1F) + 1);
    }
    if ((c.has_ic_ref = take(flags & 0x08, 1))) c.ic_ref = info[at - 1];
    return KOX_OK;
}

kox_errcode address_label(kox_protocol *stack, const uint8_t uid[8]) {
    uint8_t mode[9] = {1}; // addressed
    std::memcpy(mode + 1, uid, 8);
    return exec(stack, command("Iso15.SetMode"), mode, nullptr, 0, nullptr);
}

kox_errcode set_unaddressed(kox_protocol *stack) {
    const uint8_t mode[] = {0};
    return exec(stack, command("Iso15.SetMode"), mode, nullptr, 0, nullptr);
}

kox_errcode inventory(kox_protocol *stack, Found &f, bool &more) {
    constexpr size_t kAsk = 16;
    const uint8_t req[] = {0x02}; // with DSFID
    uint8_t answer[2 + 9 * kAsk];
    size_t n = 0;
    kox_errcode rc = exec(stack, command("Iso15.GetUIDList"), req, answer, sizeof answer, &n, kAsk);
    more = false;
    if (rc == KOX_CARD_ERR_NO_CARD) return KOX_OK;
    if (rc != KOX_OK) return rc;
    if (n < 2 || n != 2 + size_t(answer[1]) * 9) return KOX_CARD_ERR_CARD_ANSWER;
    more = answer[0] != 0;
    for (size_t i = 0; i < answer[1]; ++i) {
        kox_card_info c{};
        c.tech = KOX_CARD_TECH_ISO15693;
        c.kind = KOX_CARD_KIND_ISO15693;
        c.uid_len = 8;
        std::memcpy(c.uid, answer + 2 + 9 * i, 8);
        c.dsfid = answer[2 + 9 * i + 8];
        c.has_dsfid = true;
        f.add(c);
    }
    return KOX_OK;
}

kox_errcode scan_labels(kox_protocol *stack, Found &f) {
    size_t first = f.kept();
    size_t quiet_end = first; // labels [first, quiet_end) were put to quiet
    bool more = true;
    kox_errcode rc = KOX_OK;
    for (size_t round = 0; more && round < kMaxRounds && rc == KOX_OK; ++round) {
        size_t before = f.kept();
        rc = inventory(stack, f, more);
        if (rc != KOX_OK || !more || f.kept() == before) break;
        // Quiet the labels found so far so that the next inventory reaches the others.
        for (size_t i = before; i < f.kept() && rc == KOX_OK; ++i) {
            rc = address_label(stack, f.cards[i].uid);
            if (rc == KOX_OK) rc = exec(stack, command("Iso15.StayQuiet"), {}, nullptr, 0, nullptr);
            if (rc == KOX_OK) quiet_end = i + 1;
        }
        if (rc == KOX_OK) rc = set_unaddressed(stack);
    }
    for (size_t i = first; i < f.kept() && rc == KOX_OK; ++i) {
        rc = label_information(stack, f.cards[i]);
        uint8_t flags = 0;
        if (rc == KOX_OK && i < quiet_end)
            rc = exec(stack, command("Iso15.ResetToReady"), {}, &flags, 1, nullptr);
    }
    kox_errcode back = f.kept() > first ? set_unaddressed(stack) : KOX_OK;
    return rc != KOX_OK ? rc : back;
}

// A technology the reader does not know is no failure of the scan.
bool unsupported(kox_errcode rc) {
    return rc == KOX_ERR_UNSUPPORTED_COMMAND;
}

} // namespace
} // namespace kox::card

using namespace kox::card;

extern "C" KOX_CARD_API kox_errcode kox_card_scan(kox_protocol *stack, kox_card_info *cards,
                                                  size_t capacity, size_t *count) {
    if (!stack || !count || (!cards && capacity)) return KOX_ERR_INVALID_API_CALL;
    *count = 0;
    static_assert(sizeof(Found) < 8192, "Found lives on the stack");
    Found f;
    kox_errcode (*const steps[])(kox_protocol *, Found &) = {scan_type_a, scan_type_b, scan_labels};
    for (auto step : steps) {
        kox_errcode rc = step(stack, f);
        if (rc != KOX_OK && !unsupported(rc)) return rc;
    }
    *count = f.count;
    std::copy_n(f.cards, std::min(capacity, f.kept()), cards);
    return f.count > capacity ? KOX_ERR_BUFFER_OVERFLOW : KOX_OK;
}
