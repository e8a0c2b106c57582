#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <utility>

#include "waitable.h"

namespace platform::detail {
namespace {

constexpr DWORD kCountFailed = 0xFFFFFFFFu;

std::atomic<int> g_runningThreads{0};

void HandToJoiner();

DWORD HostThreadId() {
    // The kernel's thread id: unique on the whole machine while the thread lives, so lines
    // of different processes in one log never share an id, and it matches what host tools
    // (ps -L, gdb) show.
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

// A thread of this process: one started by CreateThread, or one that was already running
// (the main thread) and met the platform through GetCurrentThread or ExitThread.
class LocalThread final : public ThreadObject {
public:
    LocalThread(LPTHREAD_START_ROUTINE start, void* parameter, bool suspended)
        : m_start(start), m_parameter(parameter), m_suspendCount(suspended ? 1 : 0) {}
    explicit LocalThread(DWORD adoptedId) : m_id(adoptedId), m_started(true) {}

    bool TryAcquireLocked() override { return m_ended; }
    DWORD ExitCodeLocked() const override { return m_ended ? m_exitCode : STILL_ACTIVE; }

    DWORD Suspend() override {
        LocalChannel& channel = Channel();
        std::unique_lock<std::mutex> lock(channel.lock);
        if (!m_started || m_ended || m_id != HostThreadId()) {
            // The device's code only ever suspends itself; stopping another thread at an
            // arbitrary point has no safe host equivalent.
            SetLastError(ERROR_NOT_SUPPORTED);
            return kCountFailed;
        }
        DWORD previous = m_suspendCount++;
        channel.changed.wait(lock, [this] { return m_suspendCount == 0; });
        return previous;
    }

    DWORD Resume() override {
        LocalChannel& channel = Channel();
        DWORD previous;
        {
            std::lock_guard<std::mutex> lock(channel.lock);
            previous = m_suspendCount;
            if (m_suspendCount > 0) {
                --m_suspendCount;
            }
        }
        if (previous == 1) {
            channel.changed.notify_all();
        }
        return previous;
    }

    DWORD Id() {
        std::lock_guard<std::mutex> lock(Channel().lock);
        return m_id;
    }

    // Runs on the new thread: announces its id, waits while created suspended, runs the
    // start routine. ExitThread leaves through pthread_exit, whose unwinding passes the guard.
    void Run() {
        LocalChannel& channel = Channel();
        {
            std::unique_lock<std::mutex> lock(channel.lock);
            m_id = HostThreadId();
            m_started = true;
            channel.changed.notify_all();
            channel.changed.wait(lock, [this] { return m_suspendCount == 0; });
        }
        struct EndGuard {
            ~EndGuard() { HandToJoiner(); }
        } guard;
        m_result = m_start(m_parameter);
    }

    // Written only by the thread itself before it ends.
    void SetResult(DWORD exitCode) { m_result = exitCode; }

    void Finish() {
        LocalChannel& channel = Channel();
        {
            std::lock_guard<std::mutex> lock(channel.lock);
            m_exitCode = m_result;
            m_ended = true;
        }
        channel.changed.notify_all();
    }

    void WaitUntilStarted() {
        LocalChannel& channel = Channel();
        std::unique_lock<std::mutex> lock(channel.lock);
        channel.changed.wait(lock, [this] { return m_started; });
    }

private:
    LPTHREAD_START_ROUTINE m_start = nullptr;
    void* m_parameter = nullptr;
    DWORD m_result = 0;
    // Guarded by Channel().lock:
    DWORD m_id = 0;
    bool m_started = false;
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    DWORD m_suspendCount = 0;
};

// The calling thread's object. An adopted thread is marked ended when it exits, like one of
// ours, in case someone still holds its object.
struct CurrentThreadSlot {
    std::shared_ptr<LocalThread> object;
    bool adopted = false;
    ~CurrentThreadSlot() {
        if (adopted && object) {
            object->Finish();
        }
    }
};
thread_local CurrentThreadSlot t_current;

std::shared_ptr<LocalThread> CurrentThreadObject() {
    if (!t_current.object) {
        t_current.object = std::make_shared<LocalThread>(HostThreadId());
        t_current.adopted = true;
    }
    return t_current.object;
}

// Threads are signalled as ended only once the host thread is gone: only then has the kernel
// handed the robust mutexes it still held to their next waiters as abandoned, so a wait
// that follows the end of a thread sees those mutexes abandoned, as on the device. One
// joiner thread per process collects the ending threads for this.
class Joiner {
public:
    // Starts the joiner thread once; false when that is impossible.
    bool Start() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_started) {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_t thread;
            m_started = pthread_create(&thread, &attributes, Entry, this) == 0;
            pthread_attr_destroy(&attributes);
        }
        return m_started;
    }

    void Submit(pthread_t thread, std::shared_ptr<LocalThread> object) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ending.emplace_back(thread, std::move(object));
        }
        m_changed.notify_one();
    }

private:
    static void* Entry(void* raw) {
        static_cast<Joiner*>(raw)->Run();
        return nullptr;
    }

    [[noreturn]] void Run() {
        for (;;) {
            std::pair<pthread_t, std::shared_ptr<LocalThread>> next;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [this] { return !m_ending.empty(); });
                next = std::move(m_ending.front());
                m_ending.pop_front();
            }
            pthread_join(next.first, nullptr);
            next.second->Finish();
            g_runningThreads.fetch_sub(1);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<pthread_t, std::shared_ptr<LocalThread>>> m_ending;
    bool m_started = false;
};

Joiner& TheJoiner() {
    // Never destroyed: its thread runs until the process ends.
    static Joiner* joiner = new Joiner;
    return *joiner;
}

void HandToJoiner() { TheJoiner().Submit(pthread_self(), t_current.object); }

void* ThreadEntry(void* raw) {
    auto* transfer = static_cast<std::shared_ptr<LocalThread>*>(raw);
    t_current.object = std::move(*transfer);
    delete transfer;
    t_current.object->Run();
    return nullptr;
}

}  // namespace

std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
    if (handle == kCurrentThreadPseudoHandle) {
        return CurrentThreadObject();
    }
    return LookupHandleAs<ThreadObject>(handle, ObjectType::Thread);
}

int RunningPlatformThreads() { return g_runningThreads.load(); }

}  // namespace platform::detail

using platform::detail::LookupThread;

HANDLE CreateThread(SECURITY_ATTRIBUTES* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
    using platform::detail::LocalThread;
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<LocalThread>(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    HANDLE handle = platform::detail::InsertHandle(thread);
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    if (!platform::detail::TheJoiner().Start()) {
        platform::detail::RemoveHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The device's small stack sizes would be too tight for host code (and sanitizers);
    // only a request above the host default is honoured.
    std::size_t defaultStack = 0;
    pthread_attr_getstacksize(&attributes, &defaultStack);
    if (stackSize > defaultStack) {
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    auto* transfer = new std::shared_ptr<LocalThread>(thread);
    platform::detail::g_runningThreads.fetch_add(1);
    pthread_t host;
    int error = pthread_create(&host, &attributes, platform::detail::ThreadEntry, transfer);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        platform::detail::g_runningThreads.fetch_sub(1);
        delete transfer;
        platform::detail::RemoveHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is the new thread's own, so the caller waits for it to announce it.
    thread->WaitUntilStarted();
    if (threadId != nullptr) {
        *threadId = thread->Id();
    }
    return handle;
}

HANDLE GetCurrentThread() { return platform::detail::kCurrentThreadPseudoHandle; }

DWORD GetCurrentThreadId() { return platform::detail::HostThreadId(); }

BOOL CeSetThreadPriority(HANDLE thread, int priority) {
    auto object = LookupThread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priority < 0 || priority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->SetPriority(priority);
    return TRUE;
}

int CeGetThreadPriority(HANDLE thread) {
    auto object = LookupThread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return object->Priority();
}

DWORD SuspendThread(HANDLE thread) {
    auto object = LookupThread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return platform::detail::kCountFailed;
    }
    return object->Suspend();
}

DWORD ResumeThread(HANDLE thread) {
    auto object = LookupThread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return platform::detail::kCountFailed;
    }
    return object->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto object = LookupThread(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(platform::detail::Channel().lock);
    *exitCode = object->ExitCodeLocked();
    return TRUE;
}

void ExitThread(DWORD exitCode) {
    platform::detail::CurrentThreadObject()->SetResult(exitCode);
    pthread_exit(nullptr);
}
