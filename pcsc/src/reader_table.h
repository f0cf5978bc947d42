// The readers pcscd has opened, by the reader index in the high half of
// its logical unit number. A call takes a shared reference under the
// table's lock and then works under the reader's own lock, so a reader
// closed by one thread stays alive until another thread's call on it ends.
#pragma once

#include "ifd_reader.h"

#include <map>
#include <memory>
#include <mutex>

namespace kox::ifd {

class ReaderTable {
  public:
    // False when the unit is already open.
    bool insert(DWORD lun, std::unique_ptr<IfdReader> reader);
    std::shared_ptr<IfdReader> find(DWORD lun);
    // The reader, removed from the table; null when it was not open.
    std::shared_ptr<IfdReader> remove(DWORD lun);

  private:
    static DWORD key(DWORD lun) { return lun >> 16; }
    std::mutex mutex_;
    std::map<DWORD, std::shared_ptr<IfdReader>> readers_;
};

ReaderTable &reader_table();

} // namespace kox::ifd
