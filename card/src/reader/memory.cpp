// Plain memory of Ultralight/NTAG cards (4-byte pages through Mif.Read and
// Mif.Write) and of ISO 15693 labels (blocks through Iso15.ReadBlock and
// Iso15.WriteBlock), as one byte range from offset 0.
#include "reader/commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kox::card {
namespace {

// One read returns 16 bytes, four pages from the address given, while a write advances by a single
// page.
constexpr size_t kPage = 4, kReadPages = 4, kMaxPages = 256;
constexpr size_t kLabelReadBlocks = 32, kLabelWriteBlocks = 8;
// The time GET_VERSION gives the card to answer, in its frame.
constexpr uint8_t kVersionCardMs = 20;

// GET_VERSION (0x60) as a raw frame; the storage size byte names the chip.
size_t pages_from_version(kox_protocol *stack) {
    // Control 0x03 (append and check CRC), length 1, the card's time (ms),
    // speed byte, GET_VERSION.
    const uint8_t frame[] = {0x03, 0x00, 0x01, 0x00, kVersionCardMs, 0x00, 0x60};
    uint8_t answer[2 + 8];
    size_t n = 0;
    kox_errcode rc = exec(stack, command("Iso14a.TransparentCmd"), frame, answer, sizeof answer, &n,
                          kVersionCardMs);
    // The expected answer is ten bytes: byte 1 holds the length 8, and the eight version bytes
    // follow from index 2.
    if (rc != KOX_OK || n != 10 || answer[1] != 8) return 0;
    struct Chip {
        uint8_t storage;
        size_t pages;
    };
    // Ultralight EV1 MF0UL11/21, NTAG213/215/216.
    static constexpr Chip kChips[] = {{0x0B, 20}, {0x0E, 41}, {0x0F, 45}, {0x11, 135}, {0x13, 231}};
    // The storage size is version byte 6, at answer[8]. A value that isn't in the table returns 0,
    // which sends kox_card_memory_size to the rollover probe.
    for (const auto &chip : kChips)
        if (answer[2 + 6] == chip.storage) return chip.pages;
    return 0;
}

// Without GET_VERSION: a read rolls over at the end of the memory, so the
// first page whose 16 bytes repeat pages 0..3 is where the memory ends.
kox_errcode pages_by_rollover(kox_protocol *stack, size_t &pages) {
    uint8_t first[16], probe[16];
    kox_errcode rc = kox_card_mifare_read_block(stack, 0, first);
    if (rc != KOX_OK) return rc;
    // The probe moves four pages at a time, so the result is a multiple of four. With 16 pages,
    // the reads at 4, 8 and 12 differ from the first and the read at 16 repeats it, giving 16.
    for (size_t p = kReadPages; p < kMaxPages; p += kReadPages) {
        rc = kox_card_mifare_read_block(stack, unsigned(p), probe);
        if (rc != KOX_OK || std::memcmp(first, probe, sizeof first) == 0) {
            pages = p;
            // A refused read counts as the end of the memory too; only a card that has gone is
            // reported as an error.
            return rc == KOX_CARD_ERR_NO_CARD ? rc : KOX_OK;
        }
    }
    pages = kMaxPages;
    return KOX_OK;
}

// Reads start on a page boundary and the skipped bytes are dropped. Offset 6 with length 20 reads
// page 1 and takes 14 bytes from index 2, then reads page 5 and takes the last 6.
kox_errcode ultralight_read(kox_protocol *stack, size_t offset, uint8_t *data, size_t len) {
    uint8_t chunk[16];
    while (len > 0) {
        size_t page = offset / kPage, skip = offset % kPage;
        if (page >= kMaxPages) return KOX_ERR_INVALID_API_CALL;
        kox_errcode rc = kox_card_mifare_read_block(stack, unsigned(page), chunk);
        if (rc != KOX_OK) return rc;
        size_t n = std::min(len, sizeof chunk - skip);
        std::memcpy(data, chunk + skip, n);
        data += n, offset += n, len -= n;
    }
    return KOX_OK;
}

// Writes page by page. An error stops the loop and leaves the pages before it written.
kox_errcode ultralight_write(kox_protocol *stack, size_t offset, const uint8_t *data, size_t len) {
    while (len > 0) {
        size_t page = offset / kPage, skip = offset % kPage;
        if (page >= kMaxPages) return KOX_ERR_INVALID_API_CALL;
        // Sixteen bytes because the read below fills that many; the page being changed is the
        // first four.
        uint8_t block[16] = {};
        size_t n = std::min(len, kPage - skip);
        // A partly covered page is read first, so that its other bytes keep their values. Offset 6
        // with length 3 touches half of page 1 and one byte of page 2, and both are read.
        if (skip || n < kPage) {
            kox_errcode rc = kox_card_mifare_read_block(stack, unsigned(page), block);
            if (rc != KOX_OK) return rc;
        }
        std::memcpy(block + skip, data, n);
        kox_errcode rc = kox_card_mifare_write_block(stack, unsigned(page), block);
        if (rc != KOX_OK) return rc;
        data += n, offset += n, len -= n;
    }
    return KOX_OK;
}

kox_errcode label_read_blocks(kox_protocol *stack, const kox_card_info &c, size_t first,
                              size_t count, uint8_t *out) {
    // The block number and the count less one travel as single bytes. label_geometry admits at
    // most 256 blocks, so first stays within 0..255.
    const uint8_t req[] = {uint8_t(first), uint8_t(count - 1), 0};
    std::vector<uint8_t> answer(2 + count * c.block_size);
    size_t n = 0;
    kox_errcode rc = exec(stack, command("Iso15.ReadBlock"), req, answer.data(), answer.size(), &n,
                          uint32_t(count - 1));
    if (rc != KOX_OK) return rc;
    // Two bytes precede the blocks, the second being the block size. An answer of another length
    // or block size is refused, as its data wouldn't line up with the range asked for.
    if (n != answer.size() || answer[1] != c.block_size) return KOX_CARD_ERR_CARD_ANSWER;
    std::memcpy(out, answer.data() + 2, count * c.block_size);
    return KOX_OK;
}

kox_errcode label_write_blocks(kox_protocol *stack, const kox_card_info &c, size_t first,
                               size_t count, const uint8_t *in) {
    std::vector<uint8_t> req{uint8_t(first), uint8_t(count - 1), c.block_size};
    req.insert(req.end(), in, in + count * c.block_size);
    uint8_t flags = 0;
    return exec(stack, command("Iso15.WriteBlock"), req, &flags, 1, nullptr,
                uint32_t(count * c.block_size));
}

// The block size is a divisor in label_access, so zero must be ruled out before it is called.
bool label_geometry(const kox_card_info &c) {
    return c.has_memory_size && c.block_size > 0 && c.block_count > 0 && c.block_count <= 256;
}

// Whole blocks [first, first + count) around the byte range, read, patched, written.
kox_errcode label_access(kox_protocol *stack, const kox_card_info &c, size_t offset, uint8_t *out,
                         const uint8_t *in, size_t len) {
    size_t bs = c.block_size, size = bs * c.block_count;
    // Comparing len with size - offset avoids a sum that could wrap; the first test keeps that
    // subtraction from going below zero.
    if (offset > size || len > size - offset) return KOX_ERR_INVALID_API_CALL;
    // An empty range must leave here: offset + len - 1 would wrap at offset 0, and a read with
    // null data would be taken for a write.
    if (len == 0) return KOX_OK;
    // With 4-byte blocks, offset 6 and length 5 cover blocks 1 and 2; the bytes wanted start at
    // index 2 of the eight in the buffer.
    size_t first = offset / bs, last = (offset + len - 1) / bs;
    std::vector<uint8_t> blocks((last - first + 1) * bs);
    bool whole = offset % bs == 0 && len % bs == 0;
    kox_errcode rc = KOX_OK;
    // A write that covers whole blocks replaces all of their bytes, so it skips the read.
    if (out || !whole) {
        for (size_t b = first; b <= last && rc == KOX_OK; b += kLabelReadBlocks) {
            size_t n = std::min(kLabelReadBlocks, last + 1 - b);
            rc = label_read_blocks(stack, c, b, n, blocks.data() + (b - first) * bs);
        }
        if (rc != KOX_OK) return rc;
    }
    // A non-null out selects reading; otherwise in holds the data to write.
    if (out) {
        std::memcpy(out, blocks.data() + offset % bs, len);
        return KOX_OK;
    }
    std::memcpy(blocks.data() + offset % bs, in, len);
    // Twenty blocks go out as 8, 8 and 4. An error ends the loop with the earlier groups already
    // on the label.
    for (size_t b = first; b <= last && rc == KOX_OK; b += kLabelWriteBlocks) {
        size_t n = std::min(kLabelWriteBlocks, last + 1 - b);
        rc = label_write_blocks(stack, c, b, n, blocks.data() + (b - first) * bs);
    }
    return rc;
}

} // namespace
} // namespace kox::card

using namespace kox::card;

extern "C" {

KOX_CARD_API kox_errcode kox_card_memory_size(kox_protocol *stack, const kox_card_info *card,
                                              size_t *size) {
    if (!stack || !card || !size) return KOX_ERR_INVALID_API_CALL;
    *size = 0;
    if (card->kind == KOX_CARD_KIND_ISO15693) {
        if (!label_geometry(*card)) return KOX_CARD_ERR_NOT_SUPPORTED;
        *size = size_t(card->block_size) * card->block_count;
        return KOX_OK;
    }
    if (card->kind != KOX_CARD_KIND_ULTRALIGHT) return KOX_CARD_ERR_NOT_SUPPORTED;
    size_t pages = pages_from_version(stack);
    kox_errcode rc = KOX_OK;
    // 0 means that the version gave no known size, so the memory is probed instead.
    if (!pages) {
        // A raw frame the card did not take can leave it halted: select it again.
        rc = kox_card_select(stack, card);
        if (rc == KOX_OK) rc = pages_by_rollover(stack, pages);
    }
    *size = pages * kPage;
    // *size counts only with KOX_OK: when the card is lost during the probe, it holds the part
    // covered so far.
    return rc;
}

KOX_CARD_API kox_errcode kox_card_read_memory(kox_protocol *stack, const kox_card_info *card,
                                              size_t offset, uint8_t *data, size_t len) {
    if (!stack || !card || (!data && len)) return KOX_ERR_INVALID_API_CALL;
    // For these cards the range isn't checked against the real memory size, only against the limit
    // of 256 pages, and that page by page during the transfer.
    if (card->kind == KOX_CARD_KIND_ULTRALIGHT) return ultralight_read(stack, offset, data, len);
    if (card->kind == KOX_CARD_KIND_ISO15693 && label_geometry(*card))
        return label_access(stack, *card, offset, data, nullptr, len);
    return KOX_CARD_ERR_NOT_SUPPORTED;
}

KOX_CARD_API kox_errcode kox_card_write_memory(kox_protocol *stack, const kox_card_info *card,
                                               size_t offset, const uint8_t *data, size_t len) {
    if (!stack || !card || (!data && len)) return KOX_ERR_INVALID_API_CALL;
    if (card->kind == KOX_CARD_KIND_ULTRALIGHT) return ultralight_write(stack, offset, data, len);
    // A label whose geometry is missing or out of range falls through to
    // KOX_CARD_ERR_NOT_SUPPORTED, like the other card kinds.
    if (card->kind == KOX_CARD_KIND_ISO15693 && label_geometry(*card))
        return label_access(stack, *card, offset, nullptr, data, len);
    return KOX_CARD_ERR_NOT_SUPPORTED;
}

} // extern "C"
