/*
 * Lets a thread sleep until a reader's presence differs from the value last recorded, or until
 * another thread stops it. The calls meet in one mutex-guarded map, where luns that differ only in
 * their low 16 bits share an entry.
 */
#include "card_events.h"

#include "reader_table.h"

namespace kox::ifd {

void CardEvents::note_presence(DWORD lun, RESPONSECODE presence) {
    std::lock_guard lock(mutex_);
    units_[key(lun)].known = presence;
}

RESPONSECODE CardEvents::wait(DWORD lun, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        Unit &unit = units_[key(lun)];
        // With a timeout of 250 ms the checks run after about 100 and 200 ms; the third sleep ends
        // at the deadline without one.
        Clock::time_point next = std::min(Clock::now() + kCheckInterval, deadline);
        woken_.wait_until(lock, next, [&] { return unit.stop; });
        if (unit.stop || Clock::now() >= deadline) {
            // Consumed here, so one stop ends one wait.
            unit.stop = false;
            return IFD_SUCCESS;
        }
        RESPONSECODE known = unit.known;
        // The check talks to the reader: not under this lock, which stop()
        // needs.
        lock.unlock();
        std::shared_ptr<IfdReader> reader = reader_table().find(lun);
        RESPONSECODE now = reader ? reader->presence() : IFD_NO_SUCH_DEVICE;
        lock.lock();
        if (now == IFD_NO_SUCH_DEVICE) return now;
        if (now != known) return IFD_SUCCESS;
    }
}

RESPONSECODE CardEvents::stop(DWORD lun) {
    {
        std::lock_guard lock(mutex_);
        units_[key(lun)].stop = true;
    }
    // All readers share this condition variable, so waking a single waiter could pick the wrong
    // one.
    woken_.notify_all();
    return IFD_SUCCESS;
}

CardEvents &card_events() {
    static CardEvents events;
    return events;
}

} // namespace kox::ifd
