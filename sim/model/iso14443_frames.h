// Raw frames of the transparent commands, as the cards in the field answer
// them. The card model sees frames without CRC (the control bits that ask
// the reader to add or check one are taken as given).
//
// Type A: REQA 26 and WUPA 52 (7-bit short frames), anticollision
// 93|95|97 20, select 93|95|97 70 UID-bytes BCC, HLTA 50 00, RATS E0 P,
// READ 30 BLOCK (a memory card: 16 bytes from page BLOCK; MIFARE Classic:
// the block, once its sector is authenticated), the Ultralight family's
// WRITE A2 PAGE DATA(4) (answered 0A, or 00 for a refusal) and GET_VERSION 60
// (NTAG21x), and ISO 14443-4 I-blocks
// (PCB 02/03, with a CID byte when bit 3 is set), R(NAK) B2/B3 (the
// presence check, answered R(ACK)) and DESELECT C2 for the active layer 4
// card. Type B: REQB/WUPB 05 AFI PARAM (one slot), ATTRIB
// 1D PUPI P1 P2 P3 CID, HLTB 50 PUPI, and the same blocks.
#pragma once

#include "model/state.h"

#include <span>
#include <vector>

namespace kox::sim {

struct RawAnswer {
    enum class Kind { Data, Silent, Collision } kind = Kind::Silent;
    std::vector<uint8_t> bytes;
};

RawAnswer raw_frame_a(ReaderState &s, std::span<const uint8_t> frame, size_t bits);
RawAnswer raw_frame_b(ReaderState &s, std::span<const uint8_t> frame);

// An ISO 14443-4 block for the active layer 4 card: I-blocks carry an APDU
// to its application, DESELECT halts it. Silent for anything else.
RawAnswer layer4_block(Card &card, std::span<const uint8_t> frame);
// Bytes 16 bytes of MIFARE Classic block `block` as a read shows them: key
// A of a sector trailer reads as zeros.
std::vector<uint8_t> mifare_block_view(const Card &card, int block);

} // namespace kox::sim
