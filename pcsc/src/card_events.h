// pcscd's wait for a card event, done in the handler
// (TAG_IFD_POLLING_THREAD_WITH_TIMEOUT): the handler checks the field every
// kCheckInterval and returns as soon as the card's presence differs from
// what pcscd last heard from IFDHICCPresence, so an application learns of a
// card within about half an interval, where pcscd's own polling looks every
// 400 ms. TAG_IFD_STOP_POLLING_THREAD ends a wait at once.
#pragma once

#include "pcsc_api.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace kox::ifd {

inline constexpr std::chrono::milliseconds kCheckInterval{100};

class CardEvents {
  public:
    // Records what IFDHICCPresence answered pcscd for `lun`.
    void note_presence(DWORD lun, RESPONSECODE presence);
    // Waits until the card's presence changes, `timeout_ms` pass or stop()
    // is called; IFD_SUCCESS then (pcscd asks IFDHICCPresence next).
    // IFD_NO_SUCH_DEVICE when the reader is gone.
    RESPONSECODE wait(DWORD lun, int timeout_ms);
    // Ends the current (or the next) wait of `lun`.
    RESPONSECODE stop(DWORD lun);

  private:
    struct Unit {
        RESPONSECODE known = IFD_ICC_NOT_PRESENT;
        bool stop = false;
    };
    static DWORD key(DWORD lun) { return lun >> 16; }

    std::mutex mutex_;
    std::condition_variable woken_;
    std::map<DWORD, Unit> units_;
};

CardEvents &card_events();

} // namespace kox::ifd
