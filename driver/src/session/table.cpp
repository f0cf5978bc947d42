// The process-wide session table. Allocation, storing and release take the
// mutex; a lookup is one atomic load, so the exchange path takes no lock.
#include "internal.h"

#include <atomic>
#include <mutex>

namespace kox::drv {

namespace {

struct Slot {
    // null: free (or reserved by an open in progress). Written under the
    // mutex, read without it.
    std::atomic<kox_protocol *> protocol;
    kox_errcode last_status;
    uint8_t owned;
    bool reserved; // handed to an open function that has not finished
};

Slot g_slots[KOX_DRV_MAX_SESSIONS];
std::mutex g_table_mutex;

bool in_range(int handle) {
    return handle >= 0 && handle < KOX_DRV_MAX_SESSIONS;
}

bool in_use(const Slot &s) {
    return s.protocol.load(std::memory_order_relaxed) != nullptr || s.reserved;
}

// Sessions other than `handle` whose stack is `stack`; the mutex is held.
bool shared_with_another(int handle, const kox_protocol *stack) {
    for (int i = 0; i < KOX_DRV_MAX_SESSIONS; ++i)
        if (i != handle && g_slots[i].protocol.load(std::memory_order_relaxed) == stack) return true;
    return false;
}

} // namespace

bool alloc_slot(int *handle) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    *handle = 0;
    for (int i = 0; i < KOX_DRV_MAX_SESSIONS; ++i) {
        Slot &s = g_slots[i];
        if (in_use(s)) continue;
        s.last_status = KOX_OK;
        s.owned = 1;
        s.reserved = true;
        *handle = i;
        return true;
    }
    *handle = -1;
    return false;
}

void store_session(int handle, kox_protocol *stack, bool owned) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    Slot &s = g_slots[handle];
    s.owned = owned ? 1 : 0;
    s.reserved = false;
    s.protocol.store(stack, std::memory_order_release);
}

void release_slot(int handle) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    g_slots[handle].reserved = false;
}

kox_protocol *lookup(int handle) {
    if (!in_range(handle)) return nullptr;
    return g_slots[handle].protocol.load(std::memory_order_acquire);
}

kox_protocol *take_session(int handle, bool *owned) {
    if (!in_range(handle)) return nullptr;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    Slot &s = g_slots[handle];
    kox_protocol *stack = s.protocol.exchange(nullptr, std::memory_order_acq_rel);
    *owned = s.owned != 0;
    return stack;
}

kox_drv_status take_base(int handle, kox_protocol **stack) {
    *stack = nullptr;
    if (!in_range(handle)) return KOX_DRV_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    Slot &s = g_slots[handle];
    kox_protocol *base = s.protocol.load(std::memory_order_relaxed);
    if (!base || base->opened || shared_with_another(handle, base))
        return KOX_DRV_INVALID_PARAMETER;
    s.protocol.store(nullptr, std::memory_order_release);
    *stack = base;
    return KOX_DRV_OK;
}

kox_errcode &last_status(int handle) {
    return g_slots[handle].last_status;
}

} // namespace kox::drv
