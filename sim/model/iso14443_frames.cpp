/*
 * Answers raw reader frames by matching their length and leading bytes, then calling the shared
 * picc steps or a card's memory or application. The two raw_frame functions are the entries; their
 * tests run in order and whatever they do not recognise ends at layer4_block. Progress lives in
 * each card's session (state, cascade levels done, layer 4, CID), so the frames must come in
 * protocol order: request, select level by level, RATS or ATTRIB, then blocks. A refusal is mostly
 * Silent, as a real card would simply not reply.
 */
#include "model/iso14443_frames.h"

#include "model/cards/ultralight.h"
#include "model/iso14443_field.h"

#include <algorithm>

namespace kox::sim {
namespace {

RawAnswer data(std::vector<uint8_t> bytes) {
    return {RawAnswer::Kind::Data, std::move(bytes)};
}
RawAnswer silent() {
    return {};
}

// 0 means the byte is no select code, so callers can use the result as a condition.
int cascade_level_of(uint8_t sel) {
    return sel == 0x93 ? 1 : sel == 0x95 ? 2 : sel == 0x97 ? 3 : 0;
}

// A card takes part only if it has finished exactly the levels below this one and its UID reaches
// this level. Cards whose four bytes are equal count as one answer: two longer UIDs with the same
// start pass level 1 together and collide at a later one.
RawAnswer anticollision(ReaderState &s, int level) {
    std::optional<std::array<uint8_t, 4>> heard;
    for (Card *c : picc::cards_a(s)) {
        auto &session = c->iso14443->session;
        if (session.state != PiccState::Ready || session.cascade_done != level - 1 ||
            level > picc::cascade_levels(c->snr))
            continue;
        auto bytes = picc::cascade_bytes(c->snr, level);
        if (heard && *heard != bytes) return {RawAnswer::Kind::Collision, {}};
        heard = bytes;
    }
    if (!heard) return silent();
    auto &b = *heard;
    // The fifth byte is the BCC, the XOR of the four: 88 04 01 02 gives 8F.
    return data({b[0], b[1], b[2], b[3], uint8_t(b[0] ^ b[1] ^ b[2] ^ b[3])});
}

// Needs exactly five bytes, which raw_frame_a ensures by the frame length. A wrong BCC leaves
// every session as it was.
RawAnswer select(ReaderState &s, int level, std::span<const uint8_t> uid_and_bcc) {
    auto b = uid_and_bcc;
    if (uint8_t(b[0] ^ b[1] ^ b[2] ^ b[3]) != b[4]) return silent();
    Card *card = picc::resolve_a(s, level, b.first(4), 32);
    if (!card) return silent();
    picc::select_levels(s, *card, level);
    return data({picc::cascade_sak(*card, level)});
}

// A second RATS is not answered, since the card has already entered layer 4. The CID is the low
// nibble: parameter 0x51 gives CID 1, which later blocks with a CID byte must repeat.
RawAnswer rats(ReaderState &s, uint8_t param) {
    Card *card = picc::active_a(s);
    if (!card || card->iso14443->ats.empty() || card->iso14443->session.layer4) return silent();
    card->iso14443->session.layer4 = true;
    card->iso14443->session.cid = param & 0x0F;
    return data(card->iso14443->ats);
}

RawAnswer read(ReaderState &s, uint8_t block) {
    Card *card = picc::active_a(s);
    if (!card || card->iso14443->session.layer4 || card->iso14443->app) return silent();
    if (card->iso14443->mifare_classic()) {
        auto sector = card->iso14443->session.auth_sector;
        if (block >= card->iso14443->mifare_blocks() || sector != mifare_sector_of(block))
            return silent();
        return data(mifare_block_view(*card, block));
    }
    if (card->iso14443->ultralight_family()) {
        auto pages = ultralight_read(*card, block);
        return pages ? data({pages->begin(), pages->end()}) : silent();
    }
    std::vector<uint8_t> out(16);
    const auto &m = card->memory;
    if (m.empty()) return silent();
    // The address counts 4-byte pages and wraps at the end of memory: with 64 bytes, page 15
    // yields bytes 60 to 63, then 0 to 11. The empty check above keeps the modulo from dividing by
    // zero.
    for (size_t i = 0; i < out.size(); ++i) out[i] = m[(size_t(block) * 4 + i) % m.size()];
    return data(std::move(out));
}

// The Ultralight family's WRITE (answered ACK 0x0A or NAK 0x00) and
// GET_VERSION (NTAG21x only; the others stay silent).
Card *ultralight_card(ReaderState &s) {
    Card *card = picc::active_a(s);
    return card && card->iso14443->ultralight_family() ? card : nullptr;
}

RawAnswer write_page(ReaderState &s, std::span<const uint8_t> frame) {
    Card *card = ultralight_card(s);
    if (!card) return silent();
    bool done = ultralight_write(*card, frame[1], frame.subspan(2).first<kUltralightPageSize>());
    return data({uint8_t(done ? 0x0A : 0x00)});
}

RawAnswer get_version(ReaderState &s) {
    Card *card = ultralight_card(s);
    auto version = card ? ultralight_version(*card) : std::nullopt;
    return version ? data(*version) : silent();
}

// The type must match, so a frame sent as type A never reaches an active type B card, or the
// reverse.
RawAnswer layer4_of_type(ReaderState &s, bool type_b, std::span<const uint8_t> frame) {
    Card *card = picc::active_layer4(s);
    if (!card || card->iso14443->type_b() != type_b) return silent();
    return layer4_block(*card, frame);
}

} // namespace

RawAnswer layer4_block(Card &card, std::span<const uint8_t> frame) {
    auto &iso = *card.iso14443;
    if (frame.empty()) return silent();
    uint8_t pcb = frame[0];
    // Bit 3 of the PCB announces a CID byte, making the header two bytes long. A block for another
    // CID is ignored.
    size_t head = (pcb & 0x08) ? 2 : 1;
    if (frame.size() < head || (head == 2 && (frame[1] & 0x0F) != iso.session.cid)) return silent();
    // The mask drops the CID bit and the block number, and the answer puts both back: B3 becomes
    // A3, and BB becomes AB followed by its CID.
    if ((pcb & 0xF6) == 0xB2) { // R(NAK), the presence check: answered R(ACK)
        std::vector<uint8_t> out(frame.begin(), frame.begin() + long(head));
        out[0] = uint8_t(0xA2 | (pcb & 0x09));
        return data(std::move(out));
    }
    if (pcb == 0xC2 || pcb == 0xCA) { // DESELECT
        std::vector<uint8_t> out(frame.begin(), frame.begin() + long(head));
        picc::halt(card);
        return data(std::move(out));
    }
    if ((pcb & 0xE6) != 0x02 || !iso.app) return silent(); // not an I-block
    // The answer reuses the request's header, so block number and CID match what the reader sent.
    std::vector<uint8_t> out(frame.begin(), frame.begin() + long(head));
    auto answer = iso.app->process(frame.subspan(head));
    out.insert(out.end(), answer.begin(), answer.end());
    return data(std::move(out));
}

// The zeroing is done on a copy, so the card keeps its key. There is no range check here: the
// caller must pass a block the card has.
std::vector<uint8_t> mifare_block_view(const Card &card, int block) {
    auto from = card.memory.begin() + long(block) * kMifareBlockSize;
    std::vector<uint8_t> out(from, from + kMifareBlockSize);
    if (block == mifare_trailer_of(mifare_sector_of(block))) // key A is never read
        std::fill(out.begin(), out.begin() + 6, 0);
    return out;
}

RawAnswer raw_frame_a(ReaderState &s, std::span<const uint8_t> f, size_t bits) {
    if (f.empty()) return silent();
    // The bit count matters: 26 or 52 sent as a full byte is not a request.
    if (bits == 7 && (f[0] == 0x26 || f[0] == 0x52)) {
        auto atqa = picc::request_a(s, f[0] == 0x52);
        return atqa ? data({(*atqa)[0], (*atqa)[1]}) : silent();
    }
    if (bits % 8) return silent();
    if (int level = cascade_level_of(f[0]); level && f.size() == 2 && f[1] == 0x20)
        return anticollision(s, level);
    if (int level = cascade_level_of(f[0]); level && f.size() == 7 && f[1] == 0x70)
        return select(s, level, f.subspan(2));
    if (f.size() == 2 && f[0] == 0x50 && f[1] == 0x00) {
        if (Card *card = picc::active_a(s)) picc::halt(*card);
        return data({}); // a halted card does not answer; that is its success
    }
    if (f.size() == 2 && f[0] == 0xE0) return rats(s, f[1]);
    Card *active = picc::active_a(s);
    if (f.size() == 2 && f[0] == 0x30 && !(active && active->iso14443->session.layer4))
        return read(s, f[1]);
    if (f.size() == 2 + kUltralightPageSize && f[0] == 0xA2) return write_page(s, f);
    if (f.size() == 1 && f[0] == 0x60) return get_version(s);
    return layer4_of_type(s, false, f);
}

RawAnswer raw_frame_b(ReaderState &s, std::span<const uint8_t> f) {
    if (f.size() == 3 && f[0] == 0x05) {
        // With a single slot, two answering cards always share it. The collision must be tested
        // before the empty list, because colliding cards are not listed.
        auto answer = picc::request_b(s, (f[2] & 0x08) != 0, 1, f[1]);
        if (answer.collision) return {RawAnswer::Kind::Collision, {}};
        if (answer.cards.empty()) return silent();
        auto bytes = picc::atqb_bytes(*answer.cards[0]);
        bytes.insert(bytes.begin(), 0x50);
        return data(std::move(bytes));
    }
    if (f.size() == 9 && f[0] == 0x1D) {
        // Passing true also accepts a card that is already active. The CID is the low nibble of
        // the last byte and is echoed as the whole answer.
        Card *card = picc::find_b(s, f.subspan(1, 4), true);
        if (!card) return silent();
        picc::attrib(s, *card, f[8] & 0x0F);
        return data({uint8_t(f[8] & 0x0F)});
    }
    if (f.size() == 5 && f[0] == 0x50) {
        Card *card = picc::find_b(s, f.subspan(1, 4), true);
        if (!card) return silent();
        picc::halt(*card);
        return data({0x00});
    }
    return layer4_of_type(s, true, f);
}

} // namespace kox::sim
