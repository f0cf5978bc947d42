// Raw ISO 15693 request frames, as Iso15.TransparentCmd passes them to the
// labels: request flags, command code, the UID (least significant byte
// first) when the address flag is set, parameters; the reader adds and checks
// the CRC. A label that answers sends its response flags (bit 0: error, then
// an error code) and its data; no label answering is Iso15.ErrNoTag, two
// unaddressed ones a collision.
#include "model/codes.h"
#include "model/handlers.h"
#include "model/iso15693_commands.h"

#include <algorithm>

namespace kox::sim {
namespace {

using LabelState = Iso15693Label::State;

namespace req {
constexpr uint8_t Inventory = 0x04;
constexpr uint8_t Select = 0x10;
constexpr uint8_t Address = 0x20;
constexpr uint8_t Option = 0x40;
} // namespace req

namespace code {
constexpr uint8_t Inventory = 0x01;
constexpr uint8_t StayQuiet = 0x02;
constexpr uint8_t ReadSingleBlock = 0x20;
constexpr uint8_t WriteSingleBlock = 0x21;
constexpr uint8_t Select = 0x25;
constexpr uint8_t ResetToReady = 0x26;
constexpr uint8_t GetSystemInfo = 0x2B;
} // namespace code

namespace err {
constexpr uint8_t NotSupported = 0x01;
constexpr uint8_t Format = 0x02;
constexpr uint8_t BlockNotAvailable = 0x10;
constexpr uint8_t BlockLocked = 0x12;
} // namespace err

// Puts the response flags byte 0x00, meaning no error, in front, so callers build only the data;
// without data the answer is that single byte.
Response answer(std::vector<uint8_t> data = {}) {
    data.insert(data.begin(), 0x00);
    return Response::ok(std::move(data));
}

// The reader command itself still succeeds when the label reports an error: the code travels as
// ordinary answer data, so a locked block gives 01 12 and not a reader status.
Response label_error(uint8_t code) {
    return Response::ok({0x01, code});
}

// `snr` is held most significant byte first and the frame carries the UID the other way round,
// hence the reverse iterators.
void put_uid_lsb_first(std::vector<uint8_t> &out, const Card &card) {
    out.insert(out.end(), card.snr.rbegin(), card.snr.rend());
}

// A null result comes with `status` set. With the address flag this also takes the eight UID bytes
// from `p`, so it must run before a command reads its parameters. The address flag wins if the
// select flag is set too.
Card *addressed_label(ReaderState &s, uint8_t flags, Params &p, uint8_t &status) {
    if (flags & req::Address) {
        auto uid = p.take(8);
        if (!uid) {
            status = st::Iso15ErrCmd;
            return nullptr;
        }
        std::vector<uint8_t> msb_first(uid->rbegin(), uid->rend());
        Card *card = label_with_uid(s, msb_first);
        if (!card) status = st::Iso15ErrNoTag;
        return card;
    }
    if (flags & req::Select) {
        for (Card *card : labels_in_field(s))
            if (card->iso15693->state == LabelState::Selected) return card;
        status = st::Iso15ErrNoTag;
        return nullptr;
    }
    return only_awake_label(s, status);
}

Response inventory(ReaderState &s) {
    uint8_t status = st::Ok;
    Card *card = only_awake_label(s, status);
    if (!card) return Response::error(status);
    std::vector<uint8_t> out{card->iso15693->dsfid};
    put_uid_lsb_first(out, *card);
    return answer(std::move(out));
}

Response read_single(Card &card, bool security, Params &p) {
    auto b = p.u8();
    if (!b || !p.done()) return label_error(err::Format);
    const auto &l = *card.iso15693;
    // A my-d label that is not authenticated answers as if the block did not exist, the same code
    // as for a number past the end.
    if (*b >= l.block_count || (l.myd_key && !l.authenticated))
        return label_error(err::BlockNotAvailable);
    std::vector<uint8_t> out;
    if (security) out.push_back(l.locked.count(*b) ? 1 : 0);
    // Blocks lie back to back: with 4-byte blocks, block 5 is bytes 20 to 23. The range check
    // above must come first, as nothing here bounds the iterators.
    auto at = card.memory.begin() + long(*b) * l.block_size;
    out.insert(out.end(), at, at + l.block_size);
    return answer(std::move(out));
}

Response write_single(Card &card, Params &p) {
    auto b = p.u8();
    const auto &l = *card.iso15693;
    auto data = p.take(l.block_size);
    // The data must be exactly one block with nothing after it. Memory changes only after the
    // format, range, key and lock checks, so an error answer leaves the block as it was.
    if (!b || !data || !p.done()) return label_error(err::Format);
    if (*b >= l.block_count || (l.myd_key && !l.authenticated))
        return label_error(err::BlockNotAvailable);
    if (l.locked.count(*b)) return label_error(err::BlockLocked);
    std::copy(data->begin(), data->end(), card.memory.begin() + long(*b) * l.block_size);
    return answer();
}

Response system_info(Card &card) {
    const auto &l = *card.iso15693;
    // This byte tells which items follow the UID, so it has to match what information_items() adds
    // from the same flags.
    std::vector<uint8_t> out{uint8_t(l.info_flags & 0x0F)};
    put_uid_lsb_first(out, card);
    auto items = l.information_items();
    out.insert(out.end(), items.begin(), items.end());
    return answer(std::move(out));
}

Response set_state(ReaderState &s, Card &card, LabelState to, Params &p) {
    if (!p.done()) return label_error(err::Format);
    // The label selected before goes back to Ready, so a later frame with the select flag does not
    // find two. `card` may be reset here as well; its new state is set afterwards.
    if (to == LabelState::Selected)
        for (Card *other : labels_in_field(s))
            if (other->iso15693->state == LabelState::Selected)
                other->iso15693->state = LabelState::Ready;
    card.iso15693->state = to;
    return answer();
}

} // namespace

Response iso15693_raw_frame(ReaderState &s, std::span<const uint8_t> frame) {
    Params p(frame);
    auto flags = p.u8(), command = p.u8();
    if (!flags || !command) return Response::error(st::Iso15ErrCmd);
    // In ISO 15693 the inventory flag changes the meaning of the higher flag bits, so this branch
    // comes before addressed_label reads them as select and address.
    if (*flags & req::Inventory) {
        if (*command != code::Inventory) return Response::error(st::Iso15ErrCmd);
        return inventory(s);
    }
    uint8_t status = st::Ok;
    Card *card = addressed_label(s, *flags, p, status);
    if (!card) return Response::error(status);
    switch (*command) {
    case code::ReadSingleBlock:
        return read_single(*card, *flags & req::Option, p);
    case code::WriteSingleBlock:
        return write_single(*card, p);
    case code::GetSystemInfo:
        return p.done() ? system_info(*card) : label_error(err::Format);
    case code::StayQuiet:
        return set_state(s, *card, LabelState::Quiet, p);
    case code::Select:
        return set_state(s, *card, LabelState::Selected, p);
    case code::ResetToReady:
        return set_state(s, *card, LabelState::Ready, p);
    default:
        return label_error(err::NotSupported);
    }
}

} // namespace kox::sim
