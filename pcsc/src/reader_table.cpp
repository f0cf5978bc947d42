/*
 * Each operation locks only around its own map access, and units match by lun >> 16: 0x00010000
 * and 0x00010001 name one reader.
 */
#include "reader_table.h"

namespace kox::ifd {

bool ReaderTable::insert(DWORD lun, std::unique_ptr<IfdReader> reader) {
    std::lock_guard lock(mutex_);
    // An existing entry stays as it is; the refused reader is destroyed with its unique_ptr.
    return readers_.emplace(key(lun), std::move(reader)).second;
}

std::shared_ptr<IfdReader> ReaderTable::find(DWORD lun) {
    std::lock_guard lock(mutex_);
    auto it = readers_.find(key(lun));
    return it == readers_.end() ? nullptr : it->second;
}

std::shared_ptr<IfdReader> ReaderTable::remove(DWORD lun) {
    std::lock_guard lock(mutex_);
    auto it = readers_.find(key(lun));
    if (it == readers_.end()) return nullptr;
    std::shared_ptr<IfdReader> reader = std::move(it->second);
    readers_.erase(it);
    return reader;
}

ReaderTable &reader_table() {
    static ReaderTable table;
    return table;
}

} // namespace kox::ifd
