// The reader's file store: named files within a capacity, and the one
// transfer (reading or writing a file in blocks) that may be open at a time.
//
// Blocks carry an alternating bit so that a host may resend a block whose
// answer it lost: a write block with the bit of the last one stored is
// acknowledged again but not stored twice, and a read block asked for with
// the bit of the last one sent is sent again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kox::sim {

class FileStore {
  public:
    // Status bytes of the file commands (command group 3).
    enum Status : uint8_t {
        Ok = 0x00,
        NoSuchFile = 0x01,
        AccessError = 0x02,
        WriteFailed = 0x03,
        ReadFailed = 0x04,
        NoFileOpened = 0x05,
        NoMemory = 0x06,
    };

    struct ReadResult {
        Status status = Ok;
        std::vector<uint8_t> data;
    };

    // Bytes all stored files may hold together, the file being written
    // included (a file it replaces is not counted twice).
    size_t capacity = 1024 * 1024;
    // Most data bytes per block in either direction; announced to the host
    // when it opens a file for writing.
    uint16_t block_size = 128;

    // Stores a file at once (simulator settings, tests): never refused, so a
    // preloaded store may be fuller than its capacity.
    void put(const std::string &name, std::vector<uint8_t> data);
    const std::vector<uint8_t> *get(const std::string &name) const;
    std::vector<std::string> names() const;
    size_t used() const;

    // A new open abandons the transfer that was open (unwritten data gone).
    Status open_read(const std::string &name);
    Status open_write(const std::string &name);
    ReadResult read_block(uint8_t toggle, uint16_t max);
    Status write_block(uint8_t toggle, std::span<const uint8_t> data);
    // Ends the transfer; a written file is stored when `keep` is 1.
    Status close(uint8_t keep);
    // Drops the open transfer (Sys.Reset).
    void abandon() { transfer_.reset(); }

    // Blocks the host sent or asked for again after a lost answer.
    size_t repeated_writes() const { return repeated_writes_; }
    size_t repeated_reads() const { return repeated_reads_; }

  private:
    struct Transfer {
        bool writing = false;
        std::string name;
        std::vector<uint8_t> data;          // the file being read, or what was written so far
        std::optional<uint8_t> last_toggle; // bit of the last block taken or sent
        size_t block_start = 0;             // reading: the last block sent
        size_t block_len = 0;
    };

    size_t used_except(const std::string &name) const;

    std::map<std::string, std::vector<uint8_t>> files_;
    std::optional<Transfer> transfer_;
    size_t repeated_writes_ = 0;
    size_t repeated_reads_ = 0;
};

} // namespace kox::sim
