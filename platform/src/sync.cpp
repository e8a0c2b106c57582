/*
 * Turns handles into objects a thread can wait on, and implements mutexes, events, critical
 * sections and interlocked operations over host primitives. Unnamed events keep their state under
 * the lock of one process-wide channel and wake sleepers through its condition; mutexes and named
 * events bring their own acquire and wait, working on storage that may be shared between
 * processes. A wait resolves its handles to shared pointers, then sleeps on the object itself, on
 * the channel when the whole list is local, or polls a mixed list. Outcomes travel as WaitResult
 * and become Win32 codes at the end; failures are reported through the last error.
 */
#include "platform/sync.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <thread>

#include "shared_objects.h"
#include "waitable.h"

namespace platform::detail {

// The initialiser of m_when reads m_infinite, so m_infinite has to be declared first in the class.
// For INFINITE the stored time is simply the moment of construction and means nothing.
Deadline::Deadline(DWORD milliseconds)
    : m_infinite(milliseconds == INFINITE),
      m_when(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_infinite ? 0 : milliseconds)) {}

bool Deadline::Passed() const { return !m_infinite && std::chrono::steady_clock::now() >= m_when; }

// Never negative: a deadline already behind gives 0. An infinite deadline gives 0 as well, so
// callers must ask Infinite() before using this.
std::chrono::nanoseconds Deadline::Remaining() const {
    auto left = m_when - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(left), std::chrono::nanoseconds(0));
}

// One lock and one condition serve the local objects together, so a waiter must recheck its own
// object after each wake-up. Code that makes a local object ready changes it under this lock and
// then notifies.
LocalChannel& Channel() {
    // Never destroyed: threads may still end while the process exits.
    static LocalChannel* channel = new LocalChannel;
    return *channel;
}

WaitResult Waitable::TryAcquire() {
    std::lock_guard<std::mutex> lock(Channel().lock);
    return TryAcquireLocked() ? WaitResult::Signalled : WaitResult::Timeout;
}

// The object is tried before the deadline is looked at, so one that became ready just as time ran
// out still counts as signalled. The check and the start of the sleep share the lock, which leaves
// no gap for a change to slip through unnoticed.
WaitResult Waitable::Wait(const Deadline& deadline) {
    LocalChannel& channel = Channel();
    std::unique_lock<std::mutex> lock(channel.lock);
    for (;;) {
        if (TryAcquireLocked()) {
            return WaitResult::Signalled;
        }
        if (deadline.Passed()) {
            return WaitResult::Timeout;
        }
        if (deadline.Infinite()) {
            channel.changed.wait(lock);
        } else {
            channel.changed.wait_until(lock, deadline.When());
        }
    }
}

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
    if (handle == kCurrentThreadPseudoHandle) {
        return LookupThread(handle);
    }
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object) {
        return nullptr;
    }
    switch (object->Type()) {
    case ObjectType::Mutex:
    case ObjectType::Event:
    case ObjectType::Thread:
    case ObjectType::Process:
        // The cast is unchecked and relies on the type tag alone: a kind may be listed here only
        // if its class derives from Waitable.
        return std::static_pointer_cast<Waitable>(object);
    default:
        return nullptr;
    }
}

namespace {

// ---- Mutexes ------------------------------------------------------------------------------

class MutexObject final : public Waitable {
public:
    // A process-private mutex.
    MutexObject() : Waitable(ObjectType::Mutex), m_mutex(new pthread_mutex_t) {
        RobustMutexInit(m_mutex, false);
    }
    // A named one; the slot holds its storage.
    explicit MutexObject(std::unique_ptr<NamedSlot> slot)
        : Waitable(ObjectType::Mutex), m_slot(std::move(slot)), m_mutex(m_slot->Mutex()) {}

    ~MutexObject() override {
        // The slot test comes first so that a named mutex is never retired here: closing one
        // handle must not release levels the thread holds, and the storage belongs to the slot.
        if (!m_slot && RobustMutexRetire(m_mutex)) {
            pthread_mutex_destroy(m_mutex);
            delete m_mutex;
        }
        // Otherwise another thread still owns the private mutex after its last handle was
        // closed; its memory stays, as that thread's list of owned mutexes runs through it.
    }

    // False for the private mutex too: its state is in the pthread mutex, not under the channel,
    // so a wait on several objects that includes it has to poll.
    bool IsLocal() const override { return false; }
    WaitResult TryAcquire() override { return RobustMutexTryLock(m_mutex); }
    WaitResult Wait(const Deadline& deadline) override { return RobustMutexLock(m_mutex, deadline); }
    bool Release() { return RobustMutexUnlock(m_mutex); }

private:
    // Null for a private mutex, whose storage this object then owns. Must stay declared before
    // m_mutex, which is initialised from it.
    std::unique_ptr<NamedSlot> m_slot;
    pthread_mutex_t* m_mutex;
};

// ---- Events -------------------------------------------------------------------------------

class EventObject : public Waitable {
public:
    EventObject() : Waitable(ObjectType::Event) {}
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual void Pulse() = 0;
};

// An unnamed event: its state lives under the local channel, so a wait over it and threads
// or processes sleeps in one place.
class LocalEvent final : public EventObject {
public:
    LocalEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

    bool IsLocal() const override { return true; }

    // The caller holds the channel lock. An auto-reset event is lowered by the successful take, so
    // one Set lets a single waiter through; a manual-reset event stays up for the others.
    bool TryAcquireLocked() override {
        if (!m_signalled) {
            return false;
        }
        if (!m_manualReset) {
            m_signalled = false;
        }
        return true;
    }

    WaitResult Wait(const Deadline& deadline) override {
        LocalChannel& channel = Channel();
        std::unique_lock<std::mutex> lock(channel.lock);
        // A manual-reset pulse leaves the flag down, so sleepers recognise it by the counter. If
        // it was 3 on entry and a pulse makes it 4, this wait ends as signalled although
        // TryAcquireLocked fails.
        const unsigned pulses = m_pulses;
        for (;;) {
            if (TryAcquireLocked() || m_pulses != pulses) {
                return WaitResult::Signalled;
            }
            if (deadline.Passed()) {
                return WaitResult::Timeout;
            }
            // Counted only around the sleep. The condition takes the lock again before returning,
            // so both changes happen under it and Pulse reads an exact number.
            ++m_waiters;
            if (deadline.Infinite()) {
                channel.changed.wait(lock);
            } else {
                channel.changed.wait_until(lock, deadline.When());
            }
            --m_waiters;
        }
    }

    void Set() override { Change([this] { m_signalled = true; }); }
    // No notification: lowering the flag cannot complete anybody's wait.
    void Reset() override {
        std::lock_guard<std::mutex> lock(Channel().lock);
        m_signalled = false;
    }
    // For manual reset, the threads already inside Wait are released through the counter and later
    // arrivals find the flag down. For auto reset, the flag is raised only if someone sleeps in
    // Wait, and the first thread to take it lowers it again; otherwise it is left as it was.
    void Pulse() override {
        Change([this] {
            if (m_manualReset) {
                ++m_pulses;
                m_signalled = false;
            } else if (m_waiters > 0) {
                m_signalled = true;
            }
        });
    }

private:
    template <class F>
    void Change(F change) {
        LocalChannel& channel = Channel();
        {
            std::lock_guard<std::mutex> lock(channel.lock);
            change();
        }
        // Wakes all, since the channel is shared: a single wake-up could go to a thread waiting
        // for a different object, and the right one would sleep on.
        channel.changed.notify_all();
    }

    // Guarded by Channel().lock:
    bool m_manualReset;
    bool m_signalled;
    unsigned m_pulses = 0;
    unsigned m_waiters = 0;
};

// Overrides both TryAcquire and Wait, so the local channel is never involved. The state lives in
// the slot's mapping, hence m_slot is held as long as m_state is used and is declared before it.
class NamedEvent final : public EventObject {
public:
    explicit NamedEvent(std::unique_ptr<NamedSlot> slot) : m_slot(std::move(slot)), m_state(m_slot->Event()) {}

    bool IsLocal() const override { return false; }
    WaitResult TryAcquire() override {
        return EventTryConsume(m_state) ? WaitResult::Signalled : WaitResult::Timeout;
    }
    WaitResult Wait(const Deadline& deadline) override { return EventWait(m_state, deadline); }
    void Set() override { EventSet(m_state); }
    void Reset() override { EventReset(m_state); }
    void Pulse() override { EventPulse(m_state); }

private:
    std::unique_ptr<NamedSlot> m_slot;
    EventState* m_state;
};

// ---- Waits --------------------------------------------------------------------------------

DWORD ResultCode(WaitResult result, DWORD index) {
    switch (result) {
    case WaitResult::Signalled:
        return WAIT_OBJECT_0 + index;
    case WaitResult::Abandoned:
        // The index tells the caller which object was abandoned: for the third in a list, index 2,
        // the result is WAIT_ABANDONED_0 + 2. The caller owns the mutex in this case too.
        return WAIT_ABANDONED_0 + index;
    case WaitResult::Timeout:
        return WAIT_TIMEOUT;
    case WaitResult::Failed:
        break;
    }
    return WAIT_FAILED;
}

using WaitList = std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS>;

// The lock is held from the scan into the sleep, so no Set can fall between them. The lowest ready
// index wins and the scan stops there, leaving later auto-reset events unconsumed.
DWORD WaitForAnyLocal(const WaitList& objects, DWORD count, const Deadline& deadline) {
    LocalChannel& channel = Channel();
    std::unique_lock<std::mutex> lock(channel.lock);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->TryAcquireLocked()) {
                return WAIT_OBJECT_0 + i;
            }
        }
        if (deadline.Passed()) {
            return WAIT_TIMEOUT;
        }
        if (deadline.Infinite()) {
            channel.changed.wait(lock);
        } else {
            channel.changed.wait_until(lock, deadline.When());
        }
    }
}

// Mutexes and named events cannot be slept on together with anything else, so a mixed wait
// looks at each in turn and naps between rounds; the naps stay short enough (2 ms at most)
// that a hand-off is seen promptly.
DWORD WaitForAnyPolling(const WaitList& objects, DWORD count, const Deadline& deadline) {
    auto nap = std::chrono::microseconds(50);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            WaitResult result = objects[i]->TryAcquire();
            // An abandoned or failed object ends the wait just as a signalled one does; only
            // Timeout means going on to the next.
            if (result != WaitResult::Timeout) {
                return ResultCode(result, i);
            }
        }
        if (deadline.Passed()) {
            return WAIT_TIMEOUT;
        }
        std::chrono::nanoseconds sleep = nap;
        // Remaining() is 0 for an infinite deadline, and taking the minimum then would turn the
        // naps into a busy loop. For a finite one the last nap is cut to end at the deadline, and
        // one more round follows it.
        if (!deadline.Infinite()) {
            sleep = std::min(sleep, deadline.Remaining());
        }
        std::this_thread::sleep_for(sleep);
        // Naps run 50, 100, 200, 400, 800 and 1600 microseconds, then stay at 2000, as doubling
        // 1600 gives 3200 and is capped.
        nap = std::min(nap * 2, std::chrono::microseconds(2000));
    }
}

bool ValidName(const wchar_t* name) {
    // The terminator is not counted, and a name of exactly MAX_PATH characters passes.
    if (std::wcslen(name) > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Success also writes the last error, because that is how a caller tells a newly created object
// from one that was opened. It is set after the insertion so that nothing done there can overwrite
// it.
HANDLE Publish(std::shared_ptr<KernelObject> object, bool existed) {
    HANDLE handle = InsertHandle(std::move(object));
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectType type) {
    std::shared_ptr<T> object = LookupHandleAs<T>(handle, type);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    std::shared_ptr<Waitable> waitable = LookupWaitable(object);
    if (!waitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Most waits find the object ready (the log's mutex nearly always): try first, and read
    // the clock only when there is something to wait for.
    WaitResult result = waitable->TryAcquire();
    if (result == WaitResult::Timeout && milliseconds != 0) {
        // The deadline starts only now, after the first try. Wait tries again itself, so an object
        // that became ready in between is not missed.
        result = waitable->Wait(Deadline(milliseconds));
    }
    return ResultCode(result, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    WaitList list;
    bool allLocal = true;
    for (DWORD i = 0; i < count; ++i) {
        // Handles are resolved before anything is acquired, so a bad one fails the call without
        // consuming an event. The shared pointers keep the objects alive even if another thread
        // closes a handle during the wait.
        list[i] = LookupWaitable(objects[i]);
        if (!list[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        allLocal = allLocal && list[i]->IsLocal();
    }
    Deadline deadline(milliseconds);
    // A single object uses its own Wait, which lets a mutex or named event really sleep instead of
    // being polled.
    if (count == 1) {
        return ResultCode(list[0]->Wait(deadline), 0);
    }
    return allLocal ? WaitForAnyLocal(list, count, deadline) : WaitForAnyPolling(list, count, deadline);
}

HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initialOwner, const wchar_t* name) {
    std::shared_ptr<MutexObject> mutex;
    bool existed = false;
    if (name == nullptr || *name == L'\0') {
        mutex = std::make_shared<MutexObject>();
        if (initialOwner) {
            // Cannot meet contention, as no handle to the mutex has been published yet.
            mutex->TryAcquire();
        }
    } else {
        if (!ValidName(name)) {
            return nullptr;
        }
        // Ownership is settled inside the open, since only a new mutex is taken for the caller;
        // one that existed must still be waited for.
        std::unique_ptr<NamedSlot> slot = OpenNamedMutex(name, initialOwner != FALSE, &existed);
        if (!slot) {
            return nullptr;
        }
        mutex = std::make_shared<MutexObject>(std::move(slot));
    }
    return Publish(std::move(mutex), existed);
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = LookupAs<MutexObject>(mutex, ObjectType::Mutex);
    if (!object) {
        return FALSE;
    }
    // Gives back one level; a thread that acquired the mutex three times has to release it three
    // times.
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, const wchar_t* name) {
    std::shared_ptr<EventObject> event;
    bool existed = false;
    if (name == nullptr || *name == L'\0') {
        event = std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE);
    } else {
        if (!ValidName(name)) {
            return nullptr;
        }
        std::unique_ptr<NamedSlot> slot = OpenNamedEvent(name, manualReset != FALSE, initialState != FALSE, &existed);
        if (!slot) {
            return nullptr;
        }
        event = std::make_shared<NamedEvent>(std::move(slot));
    }
    return Publish(std::move(event), existed);
}

namespace {
// The local shared pointer keeps the event alive while the operation runs, even if its handle is
// closed meanwhile.
template <class Op>
BOOL WithEvent(HANDLE handle, Op op) {
    auto event = LookupAs<EventObject>(handle, ObjectType::Event);
    if (!event) {
        return FALSE;
    }
    op(*event);
    return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
    return WithEvent(event, [](EventObject& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE event) {
    return WithEvent(event, [](EventObject& e) { e.Reset(); });
}

BOOL PulseEvent(HANDLE event) {
    return WithEvent(event, [](EventObject& e) { e.Pulse(); });
}

// ---- Critical sections --------------------------------------------------------------------

namespace {
std::recursive_mutex* SectionLock(CRITICAL_SECTION* section) {
    return static_cast<std::recursive_mutex*>(section->impl);
}
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { section->impl = new std::recursive_mutex; }

// No thread may hold or be waiting for the section here, and it must be initialised again before
// further use.
void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete SectionLock(section);
    section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { SectionLock(section)->lock(); }

// A thread already inside succeeds again, as the lock is recursive; each success needs its own
// LeaveCriticalSection from the same thread.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return SectionLock(section)->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION* section) { SectionLock(section)->unlock(); }

// ---- Interlocked operations ---------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

// Returns the new value: of two threads dropping a count from 2, exactly one gets 0.
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

// Returns the value that was replaced, unlike the increment and decrement, which return the
// result.
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
