/*
 * Lays an NDEF message out in a simulated card so that a reader finds it where that kind of tag
 * keeps it. A setting or a URI first becomes an NdefContent through parse_ndef_setting or
 * uri_content; put_ndef then chooses the layout from the card's kind. The memory layouts share
 * tlv_of to wrap the message, while the ISO 14443-4 layout stores it in a file behind a two-byte
 * length. Blank content adds no NDEF structures at all.
 */
#include "model/ndef_contents.h"

#include "model/iso14443_card.h"
#include "model/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kox::sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kNdefTlv = 0x03, kTerminator = 0xFE;

// The NDEF TLV of `message` and a terminator.
Bytes tlv_of(const NdefContent &c) {
    const Bytes &m = c.message;
    Bytes out;
    // Five bytes is the largest framing: the tag, three length bytes and the terminator.
    out.reserve(m.size() + 5);
    out.push_back(kNdefTlv);
    // Lengths below 255 take one byte; longer ones take 0xFF and two bytes, high byte first, so
    // 300 becomes FF 01 2C. Empty content yields 03 00 FE.
    if (m.size() < 0xFF) {
        out.push_back(uint8_t(m.size()));
    } else {
        out.push_back(0xFF);
        out.push_back(uint8_t(m.size() >> 8));
        out.push_back(uint8_t(m.size()));
    }
    out.insert(out.end(), m.begin(), m.end());
    out.push_back(kTerminator);
    return out;
}

// `room` is the area the tag declares, which may differ from the real memory, so both limits are
// checked. On failure nothing is copied.
bool place(Bytes &memory, size_t at, const Bytes &bytes, size_t room, std::string &error) {
    if (bytes.size() > room || at + bytes.size() > memory.size()) {
        error = "the NDEF message does not fit the tag";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), memory.begin() + long(at));
    return true;
}

// A Type 2 tag's pages 0..2 as the chip has them: UID with its check bytes.
void uid_pages(Card &card) {
    auto &m = card.memory;
    const auto &u = card.snr;
    if (m.size() < 16 || u.size() != 7 || std::any_of(m.begin(), m.begin() + 12, [](uint8_t b) {
            return b != 0;
        }))
        return; // a kind that lays out its UID pages itself
    // The check bytes are XORs: the cascade tag 0x88 with the first three UID bytes, then the last
    // four UID bytes with each other.
    uint8_t page[12] = {u[0], u[1], u[2], uint8_t(0x88 ^ u[0] ^ u[1] ^ u[2]),
                        u[3], u[4], u[5], u[6],
                        uint8_t(u[3] ^ u[4] ^ u[5] ^ u[6]), 0x48, 0x00, 0x00};
    std::copy(page, page + 12, m.begin());
}

bool put_type2(Card &card, const NdefContent &c, std::string &error) {
    // This runs before the Blank return because a blank Type 2 tag still carries its UID.
    uid_pages(card);
    if (c.kind == NdefContent::Kind::Blank) return true;
    // Such a card has no data area after page 3. A room of 0 makes place fail and set the error,
    // since a TLV is never empty.
    if (card.memory.size() < 16) return place(card.memory, 0, tlv_of(c), 0, error);
    // Ultralight and NTAG come with their capability container; a plain
    // memory card gets one for all its pages after the first four.
    if (card.memory[12] != 0xE1) {
        // The container counts the area in units of 8 bytes in one byte, hence the cap of 2040. A
        // 64-byte card has 48 bytes left and gets 6, which the last line turns back into 48.
        size_t user = std::min<size_t>(card.memory.size() - 16, 0xFF * 8);
        const Bytes cc{0xE1, 0x10, uint8_t(user / 8), 0x00};
        std::copy(cc.begin(), cc.end(), card.memory.begin() + 12);
    }
    return place(card.memory, 16, tlv_of(c), size_t(card.memory[14]) * 8, error);
}

bool put_type5(Card &card, const NdefContent &c, std::string &error) {
    if (c.kind == NdefContent::Kind::Blank) return true;
    // The count leaves out the 4-byte container: 256 bytes of memory give 31, or 248 usable bytes.
    // A count above 255 needs the 8-byte container with its two-byte field, and the TLV then
    // starts at byte 8.
    size_t mlen = (card.memory.size() - 4) / 8;
    if (mlen > 0xFF) {
        const Bytes cc{0xE2, 0x40, 0x00, 0x00, 0x00, 0x00, uint8_t(mlen >> 8), uint8_t(mlen)};
        return place(card.memory, 0, cc, 8, error) &&
               place(card.memory, 8, tlv_of(c), card.memory.size() - 8, error);
    }
    const Bytes cc{0xE1, 0x40, uint8_t(mlen), 0x00};
    return place(card.memory, 0, cc, 4, error) &&
           place(card.memory, 4, tlv_of(c), mlen * 8, error);
}

// MAD1 (CRC 0x14 for fifteen NDEF sectors), sector 0 with the MAD key, the
// other sectors for NDEF with the public key D3F7D3F7D3F7; key B stays the
// transport key.
// Sectors 1..15 only (the MAD1 part of a 4K card; a Mini has 1..4).
bool put_mifare(Card &card, int sectors, const NdefContent &c, std::string &error) {
    if (c.kind == NdefContent::Kind::Blank) return true;
    auto &m = card.memory;
    // One past the last NDEF sector: 16 for 1K and 4K cards, 5 for a Mini, whose directory entries
    // from sector 5 on stay zero.
    const int last = std::min(sectors, 16);
    Bytes mad{0x00, 0x01};
    for (int s = 1; s < 16; ++s)
        mad.insert(mad.end(), {uint8_t(s < last ? 0x03 : 0x00), uint8_t(s < last ? 0xE1 : 0x00)});
    uint8_t crc = 0xC7;
    // Byte 0 is skipped because it holds the checksum itself. The finished 32 bytes fill blocks 1
    // and 2.
    for (size_t i = 1; i < mad.size(); ++i) {
        crc ^= mad[i];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    mad[0] = crc;
    std::copy(mad.begin(), mad.end(), m.begin() + kMifareBlockSize);
    const Bytes mad_trailer{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x78, 0x77,
                            0x88, 0xC1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes ndef_trailer{0xD3, 0xF7, 0xD3, 0xF7, 0xD3, 0xF7, 0x7F, 0x07,
                             0x88, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(mad_trailer.begin(), mad_trailer.end(), m.begin() + 3 * kMifareBlockSize);
    Bytes tlv = tlv_of(c);
    // The terminator may be dropped when the rest fills the sectors exactly. A 1K card offers 15 *
    // 48 = 720 bytes, so a 716-byte message with its 721-byte TLV still fits.
    if (tlv.size() - 1 > size_t(last - 1) * 3 * kMifareBlockSize) {
        error = "the NDEF message does not fit the tag";
        return false;
    }
    size_t at = 0;
    for (int s = 1; s < last; ++s) {
        for (int b = 0; b < 3; ++b) {
            // Four blocks per sector holds for all sectors reached here. Blocks beyond the TLV are
            // zeroed too, so no old data follows the message.
            auto block = m.begin() + (s * 4 + b) * kMifareBlockSize;
            std::fill(block, block + kMifareBlockSize, 0);
            for (int i = 0; i < kMifareBlockSize && at < tlv.size(); ++i) block[i] = tlv[at++];
        }
        std::copy(ndef_trailer.begin(), ndef_trailer.end(),
                  m.begin() + mifare_trailer_of(s) * kMifareBlockSize);
    }
    return true;
}

// The NDEF application: capability container E103 (MLe 255, MLc 255, NDEF
// file E104 of 1024 bytes, free access), the NDEF file with its length.
bool put_type4(Card &card, const NdefContent &c, std::string &error) {
    if (c.kind == NdefContent::Kind::Blank) return true;
    constexpr size_t kFileSize = 1024;
    // The length field shares the file, so 1022 bytes is the longest message. The check precedes
    // add_application, so a refused message leaves the card unchanged.
    if (c.message.size() + 2 > kFileSize) {
        error = "the NDEF message does not fit the tag";
        return false;
    }
    ApduApplication app;
    app.aid = {0xD2, 0x76, 0x00, 0x00, 0x85, 0x01, 0x01};
    app.files.push_back({0xE103, 0,
                         {0x00, 0x0F, 0x20, 0x00, 0xFF, 0x00, 0xFF, 0x04, 0x06, 0xE1, 0x04,
                          uint8_t(kFileSize >> 8), uint8_t(kFileSize), 0x00, 0x00},
                         false});
    Bytes file(kFileSize, 0);
    file[0] = uint8_t(c.message.size() >> 8);
    file[1] = uint8_t(c.message.size());
    std::copy(c.message.begin(), c.message.end(), file.begin() + 2);
    app.files.push_back({0xE104, 0, std::move(file), false});
    card.iso14443->app->add_application(std::move(app));
    return true;
}

} // namespace

bool parse_ndef_setting(const std::string &value, NdefContent &out, std::string &error) {
    out = {};
    if (value == "blank") return true;
    out.kind = NdefContent::Kind::Empty;
    if (value == "empty") return true;
    out.kind = NdefContent::Kind::Message;
    if (!value.empty() && value[0] == '@') {
        std::ifstream in(value.substr(1), std::ios::binary);
        out.message.assign(std::istreambuf_iterator<char>(in), {});
        // A file that could not be opened has the fail bit set without the end-of-file bit.
        if (!in.eof() && !in.good()) {
            error = "cannot read " + value.substr(1);
            return false;
        }
        // 65534 is the largest length the three-byte TLV form can carry; whether the message fits
        // the tag is checked later by put_ndef.
        if (out.message.empty() || out.message.size() > 0xFFFE) {
            error = value.substr(1) + " holds no NDEF message of 1 to 65534 bytes";
            return false;
        }
        return true;
    }
    if (parse_hex_bytes(value, out.message) && !out.message.empty()) return true;
    error = "ndef= takes blank, empty, @FILE or the message in hex";
    return false;
}

NdefContent uri_content(const std::string &uri) {
    static const std::pair<const char *, uint8_t> kPrefixes[] = {
        {"http://www.", 0x01}, {"https://www.", 0x02}, {"http://", 0x03}, {"https://", 0x04}};
    uint8_t code = 0;
    size_t skip = 0;
    for (const auto &[prefix, c] : kPrefixes) {
        std::string p(prefix);
        if (uri.rfind(p, 0) == 0 && p.size() > skip) code = c, skip = p.size();
    }
    Bytes payload{code};
    payload.insert(payload.end(), uri.begin() + long(skip), uri.end());
    NdefContent c;
    c.kind = NdefContent::Kind::Message;
    bool short_record = payload.size() < 256;
    c.message = {uint8_t(short_record ? 0xD1 : 0xC1), 0x01};
    if (short_record) {
        c.message.push_back(uint8_t(payload.size()));
    } else {
        for (int shift = 24; shift >= 0; shift -= 8) c.message.push_back(uint8_t(payload.size() >> shift));
    }
    c.message.push_back('U');
    c.message.insert(c.message.end(), payload.begin(), payload.end());
    return c;
}

bool put_ndef(Card &card, const NdefContent &content, std::string &error) {
    if (card.iso15693) return put_type5(card, content, error);
    if (card.iso14443) {
        switch (card.iso14443->tech) {
        case CardTech::Iso14443A:
        case CardTech::MifareUltralight:
        case CardTech::Ntag213:
        case CardTech::Ntag215:
        case CardTech::Ntag216:
            return put_type2(card, content, error);
        case CardTech::MifareClassic1k:
            return put_mifare(card, 16, content, error);
        case CardTech::MifareClassic4k:
            return put_mifare(card, 40, content, error);
        case CardTech::MifareMini:
            return put_mifare(card, 5, content, error);
        // Other kinds need an application layer to hold the NDEF files; without one, control
        // leaves the switch and reaches the error below.
        default:
            if (card.iso14443->app) return put_type4(card, content, error);
        }
    }
    error = "ndef= and uri= need an ISO 14443 card of a memory, MIFARE Classic or ISO 14443-4 "
            "type, or a label";
    return false;
}

} // namespace kox::sim
