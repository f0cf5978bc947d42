// A small ISO 7816-4 application as a contact-less smart card runs it: one
// application selected by its AID, holding transparent elementary files.
// Any transport that carries APDUs to a simulated card (the ISO 14443-4
// commands of the reader, a PC/SC simulation) hands them to process(). A
// card may hold further applications (add_application), each with its AID.
//
// Commands (class byte 00, short APDUs):
//   SELECT        00 A4 04 00 Lc AID        the application
//                 00 A4 00|02 0C 02 FID     a file of the selected application
//   READ BINARY   00 B0 P1 P2 Le            P1 bit 8 set: short file id in P1
//   UPDATE BINARY 00 D6 P1 P2 Lc data       bits 5..1, offset P2; else the
//                                           current file at offset P1P2
//   GET CHALLENGE 00 84 00 00 Le            Le random bytes
//   VERIFY        00 20 00 P2 Lc PIN        opens files marked write_needs_pin
// Status words: 9000 done, 6A82 application or file not found, 6982
// security status not satisfied (write before VERIFY), 6700 wrong length,
// 6300 wrong PIN, 6986 no current file, 6B00 offset outside the file,
// 6A86 wrong P1 P2, 6D00 unknown instruction, 6E00 unknown class.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace kox::sim {

struct ApduFile {
    uint16_t fid = 0;
    uint8_t sfi = 0; // short file identifier 1..30, 0: none
    std::vector<uint8_t> data;
    bool write_needs_pin = false;
};

class ApduApplication {
  public:
    std::vector<uint8_t> aid;
    std::vector<ApduFile> files;
    std::vector<uint8_t> pin;

    // AID F0 4B 4F 58 01; file 0101 (short id 1, 64 bytes, starts with
    // "KOX demo file"), writable after VERIFY with the PIN "1234"; file 0102
    // (short id 2, 16 bytes of zeros), writable by anyone.
    static ApduApplication demo();

    // One command APDU in, its response APDU (data, SW1, SW2) out.
    std::vector<uint8_t> process(std::span<const uint8_t> apdu);
    // A further application on the same card, selected by its own AID; the
    // commands after that SELECT go to it (the NDEF application of a Type 4 tag).
    void add_application(ApduApplication other);
    // The card lost power or was deselected: nothing selected, PIN closed.
    void reset();

  private:
    struct Apdu;
    std::vector<uint8_t> select(const Apdu &a);
    std::vector<uint8_t> read_binary(const Apdu &a);
    std::vector<uint8_t> update_binary(const Apdu &a);
    std::vector<uint8_t> get_challenge(const Apdu &a);
    std::vector<uint8_t> verify(const Apdu &a);
    // The file P1 names (short id) or the current one; null with `sw` set.
    ApduFile *target_file(const Apdu &a, uint16_t &offset, uint16_t &sw);

    std::vector<ApduApplication> others_;
    std::optional<size_t> active_other_; // the further application selected
    bool selected_ = false;
    std::optional<size_t> current_;
    bool pin_open_ = false;
    std::minstd_rand random_{std::random_device{}()};
};

} // namespace kox::sim
