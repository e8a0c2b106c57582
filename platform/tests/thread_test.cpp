/*
 * Exercises the thread calls of the platform layer: creation, suspension and resumption,
 * priorities, exit codes, waits and handle closing. Each helper struct carries the state a test
 * shares with a thread it starts: the test passes the struct's address to CreateThread, and the
 * static procedure casts it back. Events hold a thread at a known point, so what is checked in
 * between does not depend on scheduling. Because the struct lives on the test's stack, its thread
 * must be finished with it before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

constexpr DWORD kBound = 10000;  // ms; no wait of these tests may hang

// A thread procedure that records its id, waits for a go event and returns a given code.
struct Worker {
    // Manual reset, so the event stays set: a go given before the thread reaches its wait is not
    // lost.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Needs no atomic: a test sets it before creating the thread and leaves it alone afterwards.
    DWORD exitCode = 0;
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};

    // The thread must have ended by now, since Run reads both `go` and `exitCode` through its
    // pointer to this object.
    ~Worker() { CloseHandle(go); }

    static DWORD Run(void* raw) {
        auto* self = static_cast<Worker*>(raw);
        self->seenId = GetCurrentThreadId();
        self->ran = true;
        WaitForSingleObject(self->go, kBound);
        return self->exitCode;
    }
};

TEST(Thread, RunsWithItsOwnIdAndReportsStillActiveUntilItEnds) {
    Worker worker;
    worker.exitCode = 42;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &worker, 0, &id);
    ASSERT_NE(thread, nullptr);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // The thread cannot end before `go` is set, so this holds whether or not it has begun to run.
    // The code 42 used here differs from STILL_ACTIVE, which keeps the two states apart.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(worker.go);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A thread that has ended stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);

    // Read only after the wait for the thread's end; earlier the thread might not have stored its
    // id yet.
    EXPECT_EQ(worker.seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, CreatedSuspendedStartsOnlyOnResume) {
    Worker worker;
    // With `go` already set, only the suspension can hold the thread back, so the timeout below
    // proves that it has not started.
    SetEvent(worker.go);
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &worker, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(worker.ran.load());

    // The result is the suspend count before the call: 1 for a thread created suspended, which
    // this one resume brings to 0.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(worker.ran.load());
    // Resuming a thread that has ended changes nothing.
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

// Shares the state of a thread that suspends itself. `mayProceed` keeps it away from the
// suspension until the test has tried an early resume.
struct SelfSuspender {
    HANDLE mayProceed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> suspendResult{0};
    std::atomic<bool> resumed{false};
    ~SelfSuspender() { CloseHandle(mayProceed); }

    static DWORD Run(void* raw) {
        auto* self = static_cast<SelfSuspender*>(raw);
        WaitForSingleObject(self->mayProceed, kBound);
        // Returns only once another thread has resumed this one, so `resumed` cannot become true
        // before that. The stored value is the suspend count before the call, 0 here; a failure
        // would store 0xFFFFFFFF.
        self->suspendResult = SuspendThread(GetCurrentThread());
        self->resumed = true;
        return 7;
    }
};

TEST(Thread, ResumeBeforeSuspendIsNoOpAndSelfSuspendBlocksUntilResumed) {
    SelfSuspender suspender;
    HANDLE thread = CreateThread(nullptr, 0, SelfSuspender::Run, &suspender, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    // Not suspended yet: no effect, and nothing is banked for the coming suspension.
    EXPECT_EQ(ResumeThread(thread), 0u);
    // Set only after the early resume; otherwise the thread might already be suspended and that
    // resume would return 1.
    SetEvent(suspender.mayProceed);

    // The thread now suspends itself; the first resume that finds it suspended says so.
    DWORD previous = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A result of 0 means that the thread is still on its way to SuspendThread, so the loop tries
    // again every millisecond. A 1 means that this very call released it. After ten seconds the
    // loop gives up with 0, and the check below fails.
    while ((previous = ResumeThread(thread)) == 0 && std::chrono::steady_clock::now() < until) {
        EXPECT_FALSE(suspender.resumed.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(previous, 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(suspender.resumed.load());
    EXPECT_EQ(suspender.suspendResult.load(), 0u);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

TEST(Thread, SuspendingAnotherThreadOrABadHandleFails) {
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &worker, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A thread may suspend only itself here. The target is alive, held by `go`, so the refusal is
    // about the kind of request and not about an ended thread.
    EXPECT_EQ(SuspendThread(thread), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetEvent(worker.go);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    CloseHandle(thread);

    // Keeps the value of the handle just closed. No handle is created in between, so the number
    // cannot have been given to a new object.
    HANDLE closed = thread;
    EXPECT_EQ(SuspendThread(closed), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(closed), 0xFFFFFFFFu);
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(closed, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Thread, PrioritiesAreRecordedWithinTheCeRange) {
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &worker, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(CeGetThreadPriority(thread), CE_THREAD_PRIO_256_NORMAL);
    EXPECT_TRUE(CeSetThreadPriority(thread, 239));
    EXPECT_EQ(CeGetThreadPriority(thread), 239);
    // The nearest values outside the range 0 to 255. A refused value must leave the earlier 239 in
    // place.
    for (int bad : {-1, 256}) {
        EXPECT_FALSE(CeSetThreadPriority(thread, bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(CeGetThreadPriority(thread), 239);
    }
    // The pseudo handle must reach the calling thread's own priority, which stays at 252 after
    // this test.
    EXPECT_TRUE(CeSetThreadPriority(GetCurrentThread(), 252));
    EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 252);
    EXPECT_EQ(CeGetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);

    SetEvent(worker.go);
    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// Shows that ExitThread runs the destructors of the frames it leaves. Guard sits in Deep, one call
// below Run, so its flag is set only if the stack is unwound.
struct Exiter {
    std::atomic<bool> unwound{false};
    struct Guard {
        std::atomic<bool>* flag;
        ~Guard() { *flag = true; }
    };
    static void Deep(Exiter* self) {
        Guard guard{&self->unwound};
        ExitThread(33);
    }
    static DWORD Run(void* raw) {
        Deep(static_cast<Exiter*>(raw));
        return 1;  // never reached
    }
};

TEST(Thread, ExitThreadEndsWithItsCodeAndUnwinds) {
    Exiter exiter;
    HANDLE thread = CreateThread(nullptr, 0, Exiter::Run, &exiter, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // 33 comes from ExitThread; a 1 would mean that the call had returned and Run had gone on to
    // its own return.
    EXPECT_EQ(code, 33u);
    EXPECT_TRUE(exiter.unwound.load());
    CloseHandle(thread);
}

TEST(Thread, WaitForMultipleObjectsReturnsTheFirstEndedThreadInArrayOrder) {
    Worker running, first, second;
    first.exitCode = 1;
    second.exitCode = 2;
    HANDLE threads[3] = {
        CreateThread(nullptr, 0, Worker::Run, &running, 0, nullptr),
        CreateThread(nullptr, 0, Worker::Run, &first, 0, nullptr),
        CreateThread(nullptr, 0, Worker::Run, &second, 0, nullptr),
    };
    // All three threads are blocked on their own `go`, so nothing is signalled and the wait must
    // run out.
    EXPECT_EQ(WaitForMultipleObjects(3, threads, FALSE, 20), WAIT_TIMEOUT);

    SetEvent(second.go);
    // Only the thread at index 2 can have ended, so the result is WAIT_OBJECT_0 + 2.
    EXPECT_EQ(WaitForMultipleObjects(3, threads, FALSE, kBound), WAIT_OBJECT_0 + 2);
    SetEvent(first.go);
    // Makes sure that the first thread has really ended. Without this wait, the next call could
    // still find only index 2 signalled.
    ASSERT_EQ(WaitForSingleObject(threads[1], kBound), WAIT_OBJECT_0);
    // Both ended: the lower index wins.
    EXPECT_EQ(WaitForMultipleObjects(3, threads, FALSE, kBound), WAIT_OBJECT_0 + 1);

    SetEvent(running.go);
    ASSERT_EQ(WaitForSingleObject(threads[0], kBound), WAIT_OBJECT_0);
    for (HANDLE thread : threads) {
        CloseHandle(thread);
    }
}

TEST(Thread, WaitForMultipleObjectsRefusesBadArguments) {
    // Created signalled, so a call that wrongly accepted its arguments would succeed at once
    // instead of failing.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE withBad[2] = {event, reinterpret_cast<HANDLE>(0x7FFFFF00)};
    // Each row breaks one rule. The row with too many handles still passes an array of two, so the
    // count must be refused before the array is read. With count 2 the first handle is signalled,
    // yet the bad second one must still fail the call.
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {0, withBad, FALSE, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, withBad, FALSE, ERROR_INVALID_PARAMETER},
        {1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {2, withBad, FALSE, ERROR_INVALID_HANDLE},
        {1, withBad, TRUE, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.count;
        EXPECT_EQ(GetLastError(), c.error) << c.count;
    }
    EXPECT_EQ(WaitForSingleObject(withBad[1], 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

// Reports through `done` that the thread got to its end, because the test gives up the thread
// handle and cannot wait on it.
struct Relay {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Relay() {
        CloseHandle(go);
        CloseHandle(done);
    }
    static DWORD Run(void* raw) {
        auto* self = static_cast<Relay*>(raw);
        WaitForSingleObject(self->go, kBound);
        SetEvent(self->done);  // last touch of *self
        return 0;
    }
};

TEST(Thread, ClosingTheHandleNeitherWaitsForNorStopsTheThread) {
    Relay relay;
    HANDLE thread = CreateThread(nullptr, 0, Relay::Run, &relay, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread is blocked on `go`: a closing that waited for it would never return.
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(relay.go);
    // The thread could set `done` only by running on after its handle was closed.
    EXPECT_EQ(WaitForSingleObject(relay.done, kBound), WAIT_OBJECT_0);
}

TEST(Thread, CurrentThreadPseudoHandleIsNeverSignalled) {
    // The pseudo handle stands for the calling thread, which is by definition still running, so a
    // wait on it can only time out.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
}

}  // namespace
