// ISO 15693 label commands of group 0x20. Label commands act on the label
// that Iso15.SetMode chose: unaddressed (the one label not staying quiet;
// two or more answer with a collision), addressed (the label with the UID,
// whatever its state) or selected (the label put in the selected state).
// Answers start with the label's response flags byte, 0 on success; what
// the label refuses (range, locks, missing my-d authentication) is answered
// Iso15.ErrMem, wrong parameter blocks Iso15.ErrCmd.
#include "model/iso15693_commands.h"

#include "model/codes.h"
#include "model/reader.h"

#include <algorithm>

namespace kox::sim {
namespace {

using Addressing = Iso15693Settings::Addressing;
using LabelState = Iso15693Label::State;

constexpr uint8_t LabelOk = 0x00; // label response flags: no error
constexpr size_t UidSize = 8;
constexpr size_t MydReadSize = 8;
constexpr size_t MydWriteMax = 16;

Response error(uint8_t status) {
    return Response::error(status);
}
Response bad_params() {
    return error(st::Iso15ErrCmd);
}
Response flags_only() {
    return Response::ok({LabelOk});
}

// Either card is set, or status holds the error to return. label() dereferences card, so callers
// test card first.
struct Target {
    Card *card = nullptr;
    uint8_t status = st::Ok;
    Iso15693Label &label() const { return *card->iso15693; }
};

// Turns the stored addressing mode into one label, freshly for each command, so a label that left
// the field or changed state since Iso15.SetMode is noticed. Addressed and Selected both look up
// the stored UID; Selected also requires the label to be in that state still. After
// Iso15.ResetToReady on a selected label, for example, the next command gets Iso15ErrNoTag until
// SetMode selects it again.
Target target(ReaderState &s) {
    Target t;
    const auto &set = s.iso15693;
    switch (set.addressing) {
    case Addressing::Unaddressed:
        t.card = only_awake_label(s, t.status);
        return t;
    case Addressing::Addressed:
    case Addressing::Selected:
        t.card = label_with_uid(s, set.address);
        if (t.card && set.addressing == Addressing::Selected &&
            t.label().state != LabelState::Selected)
            t.card = nullptr;
        if (!t.card) t.status = st::Iso15ErrNoTag;
        return t;
    }
    return t;
}

// Here n is the number of blocks minus one, as in the requests, so first + n is the last block
// touched. With 28 blocks, first 26 and n 1 pass (27 < 28), while n 2 fails.
bool blocks_in_range(const Iso15693Label &l, unsigned first, unsigned n) {
    return first + n < l.block_count;
}

// A label without a my-d key is open at all times; one with a key opens only after
// Iso15.MydAuthenticate succeeded.
bool memory_open(const Iso15693Label &l) {
    return !l.myd_key || l.authenticated;
}

// Does no range check, so call blocks_in_range first. The pointer goes into the card's memory
// vector and is valid only until that is resized.
uint8_t *block(Card &c, unsigned index) {
    return c.memory.data() + size_t(index) * c.iso15693->block_size;
}

Response set_param(Reader &r, const Command &c) {
    Params p(c.params);
    auto v = p.u8();
    if (!v || !p.done()) return bad_params();
    r.state().iso15693.param = *v;
    return Response::ok();
}

Response get_param(Reader &r, const Command &c) {
    if (!c.params.empty()) return bad_params();
    return Response::ok({r.state().iso15693.param});
}

// A requested AFI of 0 matches every label, as does a request without the AFI flag; otherwise the
// whole byte must be equal.
bool answers_inventory(const Card &c, bool use_afi, uint8_t afi) {
    const auto &l = *c.iso15693;
    return l.state != LabelState::Quiet && (!use_afi || afi == 0 || l.afi == afi);
}

Response get_uid_list(Reader &r, const Command &c) {
    Params p(c.params);
    auto flags = p.u8();
    if (!flags) return bad_params();
    bool use_afi = *flags & 0x10, with_dsfid = *flags & 0x02;
    // The AFI byte is present only when flag 0x10 is set. Without it a 0 stands in, so that an
    // empty optional can only mean a missing byte.
    std::optional<uint8_t> afi = use_afi ? p.u8() : uint8_t(0);
    if (!afi || !p.done()) return bad_params();
    auto &s = r.state();
    std::vector<Card *> found;
    for (Card *card : labels_in_field(s))
        if (answers_inventory(*card, use_afi, *afi)) found.push_back(card);
    // Must be worked out before the resize, which hides the surplus. With three labels and a limit
    // of two, the answer starts 01 02: more labels exist, two entries follow.
    bool more = found.size() > s.iso15693.inventory_max;
    if (more) found.resize(s.iso15693.inventory_max);
    std::vector<uint8_t> out{uint8_t(more ? 1 : 0), uint8_t(found.size())};
    for (Card *card : found) {
        out.insert(out.end(), card->snr.begin(), card->snr.end());
        if (with_dsfid) out.push_back(card->iso15693->dsfid);
    }
    return Response::ok(std::move(out));
}

// Nothing is changed until all checks have passed, so a refused request keeps the previous
// addressing. Selected needs its label in the field now; Addressed only stores the UID, and a
// missing label shows up at the next command.
Response set_mode(Reader &r, const Command &c) {
    Params p(c.params);
    auto mode = p.u8();
    if (!mode) return bad_params();
    // The UID may be absent here, because the unaddressed mode needs none; the other two modes
    // insist on it further down.
    auto uid = p.take(UidSize);
    if (!p.done()) return bad_params();
    auto &s = r.state();
    if (*mode > uint8_t(Addressing::Selected)) return error(st::Iso15ErrParamNotSupported);
    auto addressing = Addressing(*mode);
    if (addressing == Addressing::Unaddressed) {
        s.iso15693.addressing = addressing;
        s.iso15693.address.clear();
        return Response::ok();
    }
    if (!uid) return bad_params();
    if (addressing == Addressing::Selected) {
        Card *card = label_with_uid(s, *uid);
        if (!card) return error(st::Iso15ErrNoTag);
        // At most one label may be selected, so the earlier one goes back to Ready first. This
        // also covers selecting the same label again.
        for (Card *other : labels_in_field(s))
            if (other->iso15693->state == LabelState::Selected)
                other->iso15693->state = LabelState::Ready;
        card->iso15693->state = LabelState::Selected;
    }
    s.iso15693.addressing = addressing;
    s.iso15693.address.assign(uid->begin(), uid->end());
    return Response::ok();
}

// Commands without parameters that move the target label to `to`.
Handler state_change(LabelState to, bool with_flags) {
    // The lambda captures by value because the handler outlives this call. Stay Quiet has no
    // answer from the label in ISO 15693, so its caller passes with_flags false and the flags byte
    // is left out.
    return [to, with_flags](Reader &r, const Command &c) {
        if (!c.params.empty()) return bad_params();
        Target t = target(r.state());
        if (!t.card) return error(t.status);
        t.label().state = to;
        return with_flags ? flags_only() : Response::ok();
    };
}

Response read_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto first = p.u8(), n = p.u8(), security = p.u8();
    if (!first || !n || !security || *security > 1 || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    const auto &l = t.label();
    if (!blocks_in_range(l, *first, *n) || !memory_open(l)) return error(st::Iso15ErrMem);
    // The second byte is the size of each entry in the answer: blocks of 4 bytes give 4, or 5 when
    // the lock byte is asked for.
    std::vector<uint8_t> out{LabelOk, uint8_t(l.block_size + *security)};
    // The counter is wider than a byte so the sum of first and n cannot wrap, and the loop
    // includes the last block because n is one less than the count.
    for (unsigned b = *first; b <= unsigned(*first) + *n; ++b) {
        const uint8_t *data = block(*t.card, b);
        out.insert(out.end(), data, data + l.block_size);
        if (*security) out.push_back(l.locked.count(uint8_t(b)) ? 1 : 0);
    }
    return Response::ok(std::move(out));
}

// The data length follows from the request's own size byte, before any label is looked up: n 1 and
// size 4 need 8 bytes. A size that differs from the label's therefore gets its own status instead
// of a parameter error.
Response write_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto first = p.u8(), n = p.u8(), size = p.u8();
    if (!first || !n || !size) return bad_params();
    auto data = p.take(size_t(*n + 1) * *size);
    if (!data || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    const auto &l = t.label();
    if (*size != l.block_size) return error(st::Iso15ErrLabelBlocksize);
    if (!blocks_in_range(l, *first, *n) || !memory_open(l)) return error(st::Iso15ErrMem);
    // All blocks are checked before the copy, so a locked block anywhere in the range means
    // nothing is written.
    for (unsigned b = *first; b <= unsigned(*first) + *n; ++b)
        if (l.locked.count(uint8_t(b))) return error(st::Iso15ErrMem);
    std::copy(data->begin(), data->end(), block(*t.card, *first));
    return flags_only();
}

Response lock_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto b = p.u8();
    if (!b || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    auto &l = t.label();
    // The range test comes first, so a block number beyond the label never enters the locked set.
    // insert reports false for a block already in it, which makes a second lock an error.
    if (!blocks_in_range(l, *b, 0) || !l.locked.insert(*b).second) return error(st::Iso15ErrMem);
    return flags_only();
}

// Write AFI / DSFID: refused once locked.
Handler write_id(uint8_t Iso15693Label::*value, bool Iso15693Label::*locked) {
    return [value, locked](Reader &r, const Command &c) {
        Params p(c.params);
        auto v = p.u8();
        if (!v || !p.done()) return bad_params();
        Target t = target(r.state());
        if (!t.card) return error(t.status);
        auto &l = t.label();
        if (l.*locked) return error(st::Iso15ErrMem);
        l.*value = *v;
        return flags_only();
    };
}

// Locking is one-way: no command here clears the flag, and locking twice is refused like a write
// to a locked value.
Handler lock_id(bool Iso15693Label::*locked) {
    return [locked](Reader &r, const Command &c) {
        if (!c.params.empty()) return bad_params();
        Target t = target(r.state());
        if (!t.card) return error(t.status);
        auto &l = t.label();
        if (l.*locked) return error(st::Iso15ErrMem);
        l.*locked = true;
        return flags_only();
    };
}

Response get_system_information(Reader &r, const Command &c) {
    if (!c.params.empty()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    const auto &l = t.label();
    // Only the low four info flags are sent, followed by the UID and then the label's information
    // items.
    std::vector<uint8_t> out{LabelOk, uint8_t(l.info_flags & 0x0F)};
    out.insert(out.end(), t.card->snr.begin(), t.card->snr.end());
    auto items = l.information_items();
    out.insert(out.end(), items.begin(), items.end());
    return Response::ok(std::move(out));
}

// Unlike reading the blocks themselves, this needs no my-d authentication. It gives one byte per
// block, 1 for locked.
Response get_security_status(Reader &r, const Command &c) {
    Params p(c.params);
    auto first = p.u8(), n = p.u8();
    if (!first || !n || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    const auto &l = t.label();
    if (!blocks_in_range(l, *first, *n)) return error(st::Iso15ErrMem);
    std::vector<uint8_t> out{LabelOk};
    for (unsigned b = *first; b <= unsigned(*first) + *n; ++b)
        out.push_back(l.locked.count(uint8_t(b)) ? 1 : 0);
    return Response::ok(std::move(out));
}

// The label's custom command (code `param0`) answers its IC reference
// followed by the data it was sent.
Response custom_command(Reader &r, const Command &c) {
    Params p(c.params);
    auto code = p.u8(), option = p.u8(), p2 = p.u8(), p3 = p.u8();
    auto len = p.u16();
    if (!code || !option || !p2 || !p3 || !len) return bad_params();
    auto data = p.take(*len);
    if (!data || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    // The code is compared only after the whole request has parsed and a label is found, so a bad
    // length or missing label is reported first.
    if (*code != t.label().custom_code) return error(st::Iso15ErrCmd);
    std::vector<uint8_t> answer{t.label().ic_ref};
    answer.insert(answer.end(), data->begin(), data->end());
    std::vector<uint8_t> out{LabelOk};
    // The length counts the IC reference too: three data bytes sent give a length of 4.
    put16(out, uint16_t(answer.size()));
    out.insert(out.end(), answer.begin(), answer.end());
    return Response::ok(std::move(out));
}

Response transparent_cmd(Reader &r, const Command &c) {
    Params p(c.params);
    auto control = p.u8();
    auto len = p.u16(), timeout = p.u16();
    if (!control || !len || !timeout) return bad_params();
    auto frame = p.take(*len);
    if (!frame || !p.done()) return bad_params();
    // A failed raw frame is passed on with its own status and payload; only a successful answer
    // gets the 16-bit length in front. The control byte and timeout must be present but have no
    // effect.
    Response raw = iso15693_raw_frame(r.state(), *frame);
    if (raw.status != st::Ok) return raw;
    std::vector<uint8_t> out;
    put16(out, uint16_t(raw.payload.size()));
    out.insert(out.end(), raw.payload.begin(), raw.payload.end());
    return Response::ok(std::move(out));
}

// my-d: byte 1 of the request says what follows (1 UID, 2 key, else a key
// number of the reader's key slots, 4 extra bytes).
Response myd_authenticate(Reader &r, const Command &c) {
    Params p(c.params);
    auto param = p.u8(), what = p.u8();
    if (!param || !what) return bad_params();
    std::optional<std::span<const uint8_t>> uid, key;
    // A missing UID is not reported here but by the check after the last field. The fields come in
    // fixed order: UID, key or key number, extra bytes. So 3 means a UID and a 16-byte key, and 0
    // just a key number.
    if (*what & 1) uid = p.take(UidSize);
    std::array<uint8_t, 16> given{};
    if (*what & 2) {
        key = p.take(given.size());
        if (!key) return bad_params();
        std::copy(key->begin(), key->end(), given.begin());
    } else {
        auto number = p.u8();
        if (!number) return bad_params();
        auto slot = r.state().iso15693.myd_keys.find(*number);
        if (slot == r.state().iso15693.myd_keys.end()) return error(st::Iso15ErrParamNotSupported);
        // Copied into the same array as a key sent in the request, so the comparison below need
        // not know where it came from.
        given = slot->second;
    }
    if (*what & 4 && !p.take(8)) return bad_params();
    if ((*what & 1 && !uid) || !p.done()) return bad_params();
    Target t;
    // A UID in the request overrides the mode set by Iso15.SetMode and finds the label whatever
    // its state.
    if (uid) {
        t.card = label_with_uid(r.state(), *uid);
        t.status = st::Iso15ErrNoTag;
    } else {
        t = target(r.state());
    }
    if (!t.card) return error(t.status);
    auto &l = t.label();
    if (!l.myd_key) return error(st::Iso15ErrCmd);
    // The result is stored either way, so a wrong key also closes a label that was open before.
    l.authenticated = *l.myd_key == given;
    if (!l.authenticated) return error(st::Iso15ErrMem);
    return flags_only();
}

Response myd_read(Reader &r, const Command &c) {
    Params p(c.params);
    auto flags = p.u8();
    auto address = p.u16();
    if (!flags || !address || !p.done()) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    const auto &mem = t.card->memory;
    if (*address >= mem.size() || !memory_open(t.label())) return error(st::Iso15ErrMem);
    // A read near the end is shortened rather than refused: 20 bytes of memory read from address
    // 16 give 4 bytes. The address check above keeps the subtraction from going below zero.
    size_t n = std::min(MydReadSize, mem.size() - *address);
    std::vector<uint8_t> out{LabelOk, uint8_t(n)};
    out.insert(out.end(), mem.begin() + *address, mem.begin() + long(*address + n));
    return Response::ok(std::move(out));
}

// Locks are kept per block while my-d writes count bytes, so each address is mapped to its block.
// With 4-byte blocks, 4 bytes from address 6 touch blocks 1 and 2, and a lock on either refuses
// the whole write.
bool bytes_writable(const Iso15693Label &l, size_t address, size_t n) {
    if (address + n > l.memory_size() || !memory_open(l)) return false;
    for (size_t a = address; a < address + n; ++a)
        if (l.locked.count(uint8_t(a / l.block_size))) return false;
    return true;
}

// Flag 0x08: a value byte and one data byte (the byte is written, the value
// is the label's own business); otherwise a count and that many bytes.
Response myd_write(Reader &r, const Command &c) {
    Params p(c.params);
    auto flags = p.u8();
    auto address = p.u16();
    auto count = p.u8();
    if (!flags || !address || !count) return bad_params();
    // With flag 0x08 the byte read as count is the value byte, so it must not set the data length.
    auto data = p.take(*flags & 0x08 ? 1 : *count);
    if (!data || !p.done() || data->size() > MydWriteMax) return bad_params();
    Target t = target(r.state());
    if (!t.card) return error(t.status);
    if (!bytes_writable(t.label(), *address, data->size())) return error(st::Iso15ErrMem);
    std::copy(data->begin(), data->end(), t.card->memory.begin() + *address);
    return flags_only();
}

} // namespace

// Keeps the order of s.field, which decides the order of the UID list. Ids that resolve to no card
// and cards that are not labels are skipped.
std::vector<Card *> labels_in_field(ReaderState &s) {
    std::vector<Card *> out;
    for (const auto &id : s.field)
        if (Card *card = s.card(id); card && card->iso15693) out.push_back(card);
    return out;
}

Card *label_with_uid(ReaderState &s, std::span<const uint8_t> uid) {
    // The four-iterator form of std::equal also compares lengths, so a part of a UID does not
    // match.
    for (Card *card : labels_in_field(s))
        if (std::equal(card->snr.begin(), card->snr.end(), uid.begin(), uid.end())) return card;
    return nullptr;
}

// Selected labels count as awake as well. error is written only when null is returned, so the
// caller's initial status survives a success.
Card *only_awake_label(ReaderState &s, uint8_t &error) {
    Card *found = nullptr;
    for (Card *card : labels_in_field(s)) {
        if (card->iso15693->state == LabelState::Quiet) continue;
        if (found) {
            error = st::Iso15ErrCollision;
            return nullptr;
        }
        found = card;
    }
    if (!found) error = st::Iso15ErrNoTag;
    return found;
}

// Every label loses its power and the reader falls back to unaddressed mode, dropping the stored
// UID. The stored parameter, my-d keys and inventory limit are not touched.
void iso15693_field_reset(ReaderState &s) {
    for (Card *card : labels_in_field(s)) card->iso15693->power_off();
    s.iso15693.addressing = Addressing::Unaddressed;
    s.iso15693.address.clear();
}

// Binds each command name to its handler. The entries built by state_change, write_id and lock_id
// differ only in their arguments, so a new one needs the matching value and lock members.
void install_iso15693_commands(HandlerTable &table) {
    using L = Iso15693Label;
    table.add(row_named("Iso15.SetParam"), set_param);
    table.add(row_named("Iso15.GetParam"), get_param);
    table.add(row_named("Iso15.GetUIDList"), get_uid_list);
    table.add(row_named("Iso15.SetMode"), set_mode);
    table.add(row_named("Iso15.StayQuiet"), state_change(LabelState::Quiet, false));
    table.add(row_named("Iso15.ReadBlock"), read_block);
    table.add(row_named("Iso15.WriteBlock"), write_block);
    table.add(row_named("Iso15.LockBlock"), lock_block);
    table.add(row_named("Iso15.ResetToReady"), state_change(LabelState::Ready, true));
    table.add(row_named("Iso15.WriteAFI"), write_id(&L::afi, &L::afi_locked));
    table.add(row_named("Iso15.LockAFI"), lock_id(&L::afi_locked));
    table.add(row_named("Iso15.WriteDSFID"), write_id(&L::dsfid, &L::dsfid_locked));
    table.add(row_named("Iso15.LockDSFID"), lock_id(&L::dsfid_locked));
    table.add(row_named("Iso15.GetSystemInformation"), get_system_information);
    table.add(row_named("Iso15.GetSecurityStatus"), get_security_status);
    table.add(row_named("Iso15.CustomCommand"), custom_command);
    table.add(row_named("Iso15.TransparentCmdLegacy"), transparent_cmd);
    table.add(row_named("Iso15.MydAuthenticate"), myd_authenticate);
    table.add(row_named("Iso15.MydRead"), myd_read);
    table.add(row_named("Iso15.MydWrite"), myd_write);
}

} // namespace kox::sim
