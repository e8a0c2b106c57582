// Waitable kernel objects: the common shape of mutexes, events, threads and processes.
//
// Two kinds of state exist. Local objects (threads, processes, unnamed events) keep their
// state under one process-wide lock and announce every change on one condition variable,
// so a wait over several of them sleeps on that single channel. The other objects (mutexes,
// named events) synchronise themselves through primitives that also work across processes
// and are waited for one by one; a wait over a mix polls them (see WaitForMultipleObjects).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>

#include "handles.h"

namespace platform::detail {

// The end of a wait given in milliseconds (INFINITE: none).
class Deadline {
public:
    explicit Deadline(DWORD milliseconds);

    bool Infinite() const { return m_infinite; }
    bool Passed() const;
    std::chrono::steady_clock::time_point When() const { return m_when; }
    // Time left, never negative.
    std::chrono::nanoseconds Remaining() const;

private:
    bool m_infinite;
    std::chrono::steady_clock::time_point m_when;
};

enum class WaitResult {
    Signalled,
    Abandoned,  // a mutex whose owner died; the waiter now owns it
    Timeout,
    Failed,     // the last error is set
};

// The lock and the change announcement of all local objects of the process.
struct LocalChannel {
    std::mutex lock;
    std::condition_variable changed;
};
LocalChannel& Channel();

class Waitable : public KernelObject {
public:
    using KernelObject::KernelObject;

    virtual bool IsLocal() const = 0;
    // Local objects only, with Channel().lock held: takes the object if it is signalled
    // (consumes an auto-reset event) and tells whether it did.
    virtual bool TryAcquireLocked() { return false; }
    // Takes the object if that is possible without blocking.
    virtual WaitResult TryAcquire();
    // Blocks until the object is taken or the deadline passes.
    virtual WaitResult Wait(const Deadline& deadline);
};

// The waitable object behind a handle (the current-thread pseudo handle included); null
// when the handle is not open or names something that cannot be waited for.
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// What the thread functions need of a thread object, local or the main thread of a child.
class ThreadObject : public Waitable {
public:
    ThreadObject() : Waitable(ObjectType::Thread) {}

    bool IsLocal() const final { return true; }
    // STILL_ACTIVE until the thread has ended; with Channel().lock held.
    virtual DWORD ExitCodeLocked() const = 0;
    virtual DWORD Suspend() = 0;  // previous count, or 0xFFFFFFFF with the last error set
    virtual DWORD Resume() = 0;

    int Priority() const { return m_priority.load(); }
    void SetPriority(int priority) { m_priority.store(priority); }

private:
    std::atomic<int> m_priority{251};
};

// The thread object of a thread handle or of the pseudo handle; null when neither.
std::shared_ptr<ThreadObject> LookupThread(HANDLE handle);

// The pseudo handle that GetCurrentThread returns; never a table handle.
inline HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Threads started by CreateThread that have not ended yet.
int RunningPlatformThreads();

}  // namespace platform::detail
