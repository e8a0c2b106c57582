// Named kernel objects shared by the processes of one device, and the primitives under
// mutexes and events that work in shared memory.
//
// The objects live in a table in <device>/run/kernel.shm, mapped by every process of the
// device that uses a named object. Each process holds a shared flock on the file while it is
// mapped; the first process to map it when nobody else holds it starts a fresh table, so a
// new boot never inherits the objects of the last one (as after a device reset). Creation of
// the table is serialised by an exclusive flock on run/kernel.lock. Without an attached
// device, named objects are shared by the threads of the process only.
//
// Handles are counted per process (at most 64 processes of a device use named objects at
// once); a process that has ended holds none, however it ended. A name, once used, keeps its
// table slot until every process of the device has ended; a slot without handles is reused
// by the next object of the same name, which starts fresh (and an event slot without handles
// by any name when the table is full).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/windef.h"
#include "waitable.h"

namespace platform::detail {

// An event's state as four futex-friendly words; the same code runs it in a process-private
// or a shared mapping. A wake-up is announced by bumping `sequence`.
struct EventState {
    std::atomic<std::uint32_t> signalled;
    std::atomic<std::uint32_t> manualReset;
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> pulses;
    std::atomic<std::uint32_t> waiters;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void EventInit(EventState* event, bool manualReset, bool initialState);
void EventSet(EventState* event);
void EventReset(EventState* event);
void EventPulse(EventState* event);
bool EventTryConsume(EventState* event);
WaitResult EventWait(EventState* event, const Deadline& deadline);

// Robust recursive mutexes: a dead owner (thread or process) hands the mutex to the next
// locker, which is told so (WaitResult::Abandoned).
void RobustMutexInit(pthread_mutex_t* mutex, bool processShared);
WaitResult RobustMutexTryLock(pthread_mutex_t* mutex);
WaitResult RobustMutexLock(pthread_mutex_t* mutex, const Deadline& deadline);
// False (nothing done) when the calling thread does not own it.
bool RobustMutexUnlock(pthread_mutex_t* mutex);
bool RobustMutexOwnedByCaller(pthread_mutex_t* mutex);
// Releases every level the calling thread holds and tells whether the storage may be freed
// (no other live thread owns the mutex).
bool RobustMutexRetire(pthread_mutex_t* mutex);

class SharedRegion;

enum class NamedKind : std::uint32_t { Free = 0, Mutex = 1, Event = 2 };

// One handle's reference to a named object's slot; dropping it releases the reference.
class NamedSlot {
public:
    NamedSlot(std::shared_ptr<SharedRegion> region, std::uint32_t index);
    ~NamedSlot();
    NamedSlot(const NamedSlot&) = delete;
    NamedSlot& operator=(const NamedSlot&) = delete;

    pthread_mutex_t* Mutex() const;
    EventState* Event() const;

private:
    std::shared_ptr<SharedRegion> m_region;
    std::uint32_t m_index;
};

// Opens the object of that name (*existed true) or creates it. A new mutex is taken by the
// caller when initialOwner is set; a new event starts in the given state. Null with the last
// error set on failure (ERROR_INVALID_HANDLE when the name belongs to the other kind).
std::unique_ptr<NamedSlot> OpenNamedMutex(const wchar_t* name, bool initialOwner, bool* existed);
std::unique_ptr<NamedSlot> OpenNamedEvent(const wchar_t* name, bool manualReset, bool initialState,
                                          bool* existed);

// The share modes of open files, in the device's table: an open records its access and what
// it shares, and an open that asks for what another denies, or denies what another has, is
// refused. Records of processes that have ended or are ending count for nothing.
std::uint64_t ShareKey(std::string_view relativePath);  // the file, by its path below fs/

// One handle's record; dropping it releases the record.
class ShareClaim {
public:
    ShareClaim(std::shared_ptr<SharedRegion> region, std::uint32_t index);
    ~ShareClaim();
    ShareClaim(const ShareClaim&) = delete;
    ShareClaim& operator=(const ShareClaim&) = delete;

private:
    std::shared_ptr<SharedRegion> m_region;
    std::uint32_t m_index;
};

// Null with *refused false when nothing needs recording (no access, everything shared, or no
// table for this device); null with *refused true and the last error set
// (ERROR_SHARING_VIOLATION, ERROR_TOO_MANY_OPEN_FILES) when the open must fail.
std::unique_ptr<ShareClaim> ClaimShare(std::uint64_t key, DWORD access, DWORD share, bool* refused);
// Whether any handle of any process has the file open.
bool ShareHeld(std::uint64_t key);

}  // namespace platform::detail
