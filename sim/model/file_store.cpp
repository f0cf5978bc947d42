/*
 * Keeps whole files in a map and moves one file at a time in blocks through transfer_. An open
 * call starts the transfer, block calls advance it and close() ends it; without an open transfer
 * the block calls and close() answer NoFileOpened. Written data stays in the transfer until
 * close() stores it, so an abandoned write leaves the old file untouched.
 */
#include "model/file_store.h"

#include <algorithm>

namespace kox::sim {

void FileStore::put(const std::string &name, std::vector<uint8_t> data) {
    files_.insert_or_assign(name, std::move(data));
}

const std::vector<uint8_t> *FileStore::get(const std::string &name) const {
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> FileStore::names() const {
    std::vector<std::string> out;
    for (const auto &[name, data] : files_) out.push_back(name);
    return out;
}

size_t FileStore::used() const {
    return used_except({});
}

size_t FileStore::used_except(const std::string &name) const {
    size_t n = 0;
    for (const auto &[file, data] : files_)
        if (file != name) n += data.size();
    return n;
}

FileStore::Status FileStore::open_read(const std::string &name) {
    transfer_.reset();
    if (name.empty()) return AccessError;
    const auto *file = get(name);
    if (!file) return NoSuchFile;
    // Reads from a copy, so a put() of the same name does not disturb the transfer.
    transfer_ = Transfer{false, name, *file, {}, 0, 0};
    return Ok;
}

FileStore::Status FileStore::open_write(const std::string &name) {
    transfer_.reset();
    if (name.empty()) return AccessError;
    transfer_ = Transfer{true, name, {}, {}, 0, 0};
    return Ok;
}

FileStore::ReadResult FileStore::read_block(uint8_t toggle, uint16_t max) {
    if (!transfer_) return {NoFileOpened, {}};
    Transfer &t = *transfer_;
    if (t.writing) return {AccessError, {}};
    if (max == 0) return {ReadFailed, {}};
    if (t.last_toggle == toggle) {
        ++repeated_reads_;
    } else {
        // With max and block_size both 128, a 300-byte file gives blocks at 0, 128 and 256 of 128,
        // 128 and 44 bytes, then an empty one at 300.
        t.block_start += t.block_len;
        t.block_len = std::min({size_t(max), size_t(block_size), t.data.size() - t.block_start});
        t.last_toggle = toggle;
    }
    auto first = t.data.begin() + long(t.block_start);
    return {Ok, {first, first + long(t.block_len)}};
}

FileStore::Status FileStore::write_block(uint8_t toggle, std::span<const uint8_t> data) {
    if (!transfer_) return NoFileOpened;
    Transfer &t = *transfer_;
    if (!t.writing) return AccessError;
    if (t.last_toggle == toggle) {
        ++repeated_writes_;
        return Ok;
    }
    // A refused block leaves last_toggle alone, so sending it again is not taken for a repeat.
    if (data.size() > block_size) return WriteFailed;
    if (used_except(t.name) + t.data.size() + data.size() > capacity) return NoMemory;
    t.data.insert(t.data.end(), data.begin(), data.end());
    t.last_toggle = toggle;
    return Ok;
}

FileStore::Status FileStore::close(uint8_t keep) {
    if (!transfer_) return NoFileOpened;
    if (transfer_->writing && keep == 1) put(transfer_->name, std::move(transfer_->data));
    transfer_.reset();
    return Ok;
}

} // namespace kox::sim
