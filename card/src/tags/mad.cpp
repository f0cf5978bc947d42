#include "tags/mad.h"

namespace kox::card {

uint8_t mad_crc(const MadBlocks &mad) {
    uint8_t crc = 0xC7;
    for (size_t i = 1; i < mad.size(); ++i) {
        crc ^= mad[i];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return crc;
}

uint16_t mad_aid(const MadBlocks &mad, unsigned sector) {
    size_t at = sector * 2;
    return uint16_t(mad[at] << 8 | mad[at + 1]);
}

MadBlocks mad_for_ndef(unsigned sectors) {
    MadBlocks mad{};
    mad[1] = 0x01; // info byte as NXP's NDEF layout has it
    for (unsigned s = 1; s < sectors && s < 16; ++s) {
        mad[s * 2] = uint8_t(kNdefAid >> 8);
        mad[s * 2 + 1] = uint8_t(kNdefAid & 0xFF);
    }
    mad[0] = mad_crc(mad);
    return mad;
}

} // namespace kox::card
