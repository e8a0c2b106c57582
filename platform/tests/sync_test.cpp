/*
 * Exercises mutexes, events, critical sections and interlocked counters through the Win32-style
 * calls, looking at return codes and the last error. Ownership belongs to a thread, so
 * OnOtherThread supplies the second thread: it runs a lambda to its end and hands back the result
 * as an exit code. MutexKinds and EventKinds run each body twice, once without a name and once
 * with one, while a TempDevice exists. The remaining tests cover name lookup, waits on several
 * handles, handles of the wrong kind and counting under contention. Most probes wait with a
 * timeout of 0, which reports the state at once instead of blocking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform_testing/TempDevice.h"

namespace {

// Limit in milliseconds, 10 seconds, for waits that are expected to succeed. A lost wakeup then
// shows up as a failed expectation instead of a test run that hangs.
constexpr DWORD kBound = 10000;

// Runs `body` on a platform thread and returns its exit code once it has ended.
template <class F>
DWORD OnOtherThread(F body) {
    // Carries the body through the thread's single void* argument. Both call and body live in this
    // stack frame, so the thread has to end before the function returns, which is what the wait
    // below is for.
    struct Call {
        F* body;
        static DWORD Run(void* raw) { return (*static_cast<Call*>(raw)->body)(); }
    } call{&body};
    HANDLE thread = CreateThread(nullptr, 0, Call::Run, &call, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
    // Starts at a value that is no wait result. WAIT_OBJECT_0 is 0, so starting at 0 would make an
    // exit code that was never written look like success.
    DWORD code = 0xDEAD;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

// Mutex behaviour must not depend on whether the mutex is named (shared memory) or not.
class MutexKinds : public ::testing::TestWithParam<const wchar_t*> {
protected:
    // gtest builds a new fixture for each test, so the device exists before the body creates its
    // first object and outlives the handles the body closes.
    platform_testing::TempDevice device;
};

// The owner waits twice, so the mutex is held two levels deep. Releases take it from 2 to 1 to 0,
// and another thread probes after each step; only at 0 may the probe succeed.
TEST_P(MutexKinds, RecursiveForTheOwnerAndExclusiveForOthers) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, GetParam());
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

    // A probe that gets the mutex gives it back before its thread ends. Otherwise the mutex would
    // be left abandoned rather than free.
    auto tryFromOtherThread = [mutex] {
        DWORD result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0) {
            ReleaseMutex(mutex);
        }
        return result;
    };
    EXPECT_EQ(OnOtherThread(tryFromOtherThread), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(OnOtherThread(tryFromOtherThread), WAIT_TIMEOUT);  // one level still held
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(OnOtherThread(tryFromOtherThread), WAIT_OBJECT_0);

    // Two waits were matched by two releases, so a third has nothing to undo. The last error is
    // read straight after the call, before another call can replace it.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(mutex);
}

TEST_P(MutexKinds, ReleaseByAnotherThreadFailsAndLeavesTheOwner) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, GetParam());
    ASSERT_NE(mutex, nullptr);
    // One exit code carries both outcomes: 0 if the release worked, otherwise the error. The error
    // is read inside the lambda because Win32 keeps the last error per thread.
    EXPECT_EQ(OnOtherThread([mutex] { return ReleaseMutex(mutex) ? 0u : GetLastError(); }), ERROR_NOT_OWNER);
    // The refused release must not have changed the state, so a further thread still finds the
    // mutex owned.
    EXPECT_EQ(OnOtherThread([mutex] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_P(MutexKinds, OwnerThreadEndingHandsItOnAsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, GetParam());
    ASSERT_NE(mutex, nullptr);
    // The thread takes the mutex and ends without releasing it, which is what makes it abandoned.
    EXPECT_EQ(OnOtherThread([mutex] { return WaitForSingleObject(mutex, 0); }), WAIT_OBJECT_0);

    EXPECT_EQ(WaitForSingleObject(mutex, kBound), WAIT_ABANDONED);
    // The abandoned wait made the caller the owner, once.
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Abandonment is reported to one wait only. After that owner releases, a second release fails
    // and the next wait returns plain WAIT_OBJECT_0.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_P(MutexKinds, TimedWaitGivesUpAfterItsLimit) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, GetParam());
    ASSERT_NE(mutex, nullptr);
    // The wait has to run on another thread, since the owner's own wait would succeed at once by
    // recursion. Any result other than a timeout returns 0, which fails the check for 100.
    // Milliseconds are truncated, so a wait of 99.9 ms counts as 99 and fails too.
    DWORD elapsed = OnOtherThread([mutex] {
        auto start = std::chrono::steady_clock::now();
        DWORD result = WaitForSingleObject(mutex, 100);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return result == WAIT_TIMEOUT ? static_cast<DWORD>(ms.count()) : 0u;
    });
    EXPECT_GE(elapsed, 100u);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A null parameter means an unnamed object. The lambda supplies readable test suffixes, which
// gtest requires to be unique.
INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, MutexKinds, ::testing::Values(nullptr, L"Global_Trace"),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST(NamedObjects, SameNameOpensTheSameObjectAndNamesAreCaseSensitive) {
    platform_testing::TempDevice device;
    HANDLE first = CreateMutexW(nullptr, TRUE, L"Global_Trace");
    ASSERT_NE(first, nullptr);
    // A successful create also sets the last error: ERROR_SUCCESS for a new object,
    // ERROR_ALREADY_EXISTS for one that was opened. The handle alone does not tell the two apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, TRUE, L"Global_Trace");  // initialOwner ignored
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateMutexW(nullptr, FALSE, L"global_trace");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The mutex is owned through the first handle, and the second handle sees that. The name in
    // lower case leads to a separate mutex, which is still free.
    EXPECT_EQ(OnOtherThread([second] { return WaitForSingleObject(second, 0); }), WAIT_TIMEOUT);
    EXPECT_EQ(OnOtherThread([other] {
                  DWORD result = WaitForSingleObject(other, 0);
                  ReleaseMutex(other);
                  return result;
              }),
              WAIT_OBJECT_0);
    // Owned once through the first handle: one release through the second frees it.
    EXPECT_TRUE(ReleaseMutex(second));
    // Had the second create added a level of ownership, this release would succeed.
    EXPECT_FALSE(ReleaseMutex(first));
    for (HANDLE h : {first, second, other}) {
        CloseHandle(h);
    }
}

TEST(NamedObjects, RefusesOverlongNamesAndTheOtherKindsName) {
    platform_testing::TempDevice device;
    // MAX_PATH characters is the longest name accepted; one more is refused with
    // ERROR_FILENAME_EXCED_RANGE.
    std::wstring longest(MAX_PATH, L'n');
    HANDLE ok = CreateEventW(nullptr, FALSE, FALSE, longest.c_str());
    EXPECT_NE(ok, nullptr);
    std::wstring tooLong(MAX_PATH + 1, L'n');
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    // Events and mutexes share one set of names, so this name is taken by the event. The event's
    // handle must stay open until here, because a name is freed with its last handle.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, longest.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(ok);
}

TEST(NamedObjects, LastHandleClosedMakesTheNameFreshAgain) {
    platform_testing::TempDevice device;
    // This event is manual-reset and set, while the next one is auto-reset and unset. If the old
    // object survived the close, the last error would be ERROR_ALREADY_EXISTS and the wait would
    // succeed instead of timing out.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, L"SYSCHECKEREVENT");
    CloseHandle(event);
    event = CreateEventW(nullptr, FALSE, FALSE, L"SYSCHECKEREVENT");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);

    // An abandoned mutex nobody holds a handle to starts over unowned.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Debug");
    OnOtherThread([mutex] { return WaitForSingleObject(mutex, 0); });
    CloseHandle(mutex);
    mutex = CreateMutexW(nullptr, FALSE, L"Global_Debug");
    // WAIT_ABANDONED here would mean that the state left by the ended thread outlived the last
    // handle.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(NamedObjects, TableIsRebuiltOverAStaleFileWhenNobodyUsesIt) {
    platform_testing::TempDevice device;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before CreateMutexW runs. Its 4096 bytes of 0x5A stand for leftover content that must not be
    // taken as valid.
    std::ofstream(device.Run() / "kernel.shm", std::ios::binary) << std::string(4096, '\x5A');
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Trace");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(NamedObjects, WorkWithinTheProcessWithoutADevice) {
    // The case needs a process that has no device yet, so whether it runs depends on the tests
    // that ran before it.
    if (platform::IsDeviceAttached()) {
        GTEST_SKIP() << "an earlier test of this process attached a device";
    }
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"NoDeviceEvent");
    ASSERT_NE(a, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, L"NoDeviceEvent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(a);
    // Setting the event through one handle is seen through the other, so both refer to a single
    // object.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

// Events: the same behaviour named (shared memory) and unnamed (process-local).
class EventKinds : public ::testing::TestWithParam<const wchar_t*> {
protected:
    platform_testing::TempDevice device;
};

TEST_P(EventKinds, AutoResetReleasesOneWaitManualStaysSet) {
    // Created set, so the first wait succeeds and consumes the signal, and the second one times
    // out.
    HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, GetParam());
    ASSERT_NE(autoEvent, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    CloseHandle(autoEvent);

    // In the named run the manual-reset event gets a name of its own, so it cannot open an
    // auto-reset event instead.
    std::wstring manualName = GetParam() ? std::wstring(GetParam()) + L"-manual" : L"";
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, manualName.c_str());
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
}

TEST_P(EventKinds, SetWakesABlockedWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, GetParam());
    // Tells the main thread that the waiter is running. It is unnamed in both runs, as only the
    // event under test varies.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Args {
        HANDLE event, started;
    } args{event, started};
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](void* raw) -> DWORD {
            auto* a = static_cast<Args*>(raw);
            SetEvent(a->started);
            return WaitForSingleObject(a->event, kBound);
        },
        &args, 0, nullptr);
    // This shows only that the waiter is about to wait, not that it is blocked. If SetEvent comes
    // first, the auto-reset event stays set until the wait takes it, so either order ends in
    // WAIT_OBJECT_0.
    ASSERT_EQ(WaitForSingleObject(started, kBound), WAIT_OBJECT_0);
    EXPECT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(waiter, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    // The waiter consumed the auto-reset signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    for (HANDLE h : {event, started, waiter}) {
        CloseHandle(h);
    }
}

TEST_P(EventKinds, ManualPulseReleasesWaitersAndLeavesItReset) {
    std::wstring name = GetParam() ? std::wstring(GetParam()) + L"-pulse" : L"";
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    std::atomic<int> woken{0};
    struct Args {
        HANDLE event;
        std::atomic<int>* woken;
    } args{event, &woken};
    auto wait = [](void* raw) -> DWORD {
        auto* a = static_cast<Args*>(raw);
        DWORD result = WaitForSingleObject(a->event, kBound);
        // Counts every wait that returned, even one that timed out. The exit codes checked below
        // tell the two apart.
        a->woken->fetch_add(1);
        return result;
    };
    HANDLE waiters[2] = {CreateThread(nullptr, 0, wait, &args, 0, nullptr),
                         CreateThread(nullptr, 0, wait, &args, 0, nullptr)};
    // Pulse until both have been released: a pulse reaches only those already waiting.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A single pulse could come before a thread has started waiting and be lost, hence the
    // repetition. The deadline ends the loop if pulses never arrive.
    while (woken.load() < 2 && std::chrono::steady_clock::now() < until) {
        PulseEvent(event);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A multiple wait on one thread handle, so that threads are covered by both wait calls.
    EXPECT_EQ(WaitForMultipleObjects(1, &waiters[0], FALSE, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(waiters[1], kBound), WAIT_OBJECT_0);
    for (HANDLE waiter : waiters) {
        DWORD code = 0;
        GetExitCodeThread(waiter, &code);
        EXPECT_EQ(code, WAIT_OBJECT_0);
        CloseHandle(waiter);
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, EventKinds, ::testing::Values(nullptr, L"SYSCHECKEREVENT"),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST(WaitForMultipleObjects, MixedHandlesReportTheFirstSignalledWithItsKind) {
    platform_testing::TempDevice device;
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE named = CreateEventW(nullptr, TRUE, FALSE, L"Mixed");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"MixedMutex");
    // The order matters: results are the base code plus the index, so local is 0, named is 1 and
    // mutex is 2.
    HANDLE handles[3] = {local, named, mutex};

    // Held by a thread that has ended: the mutex is the only one ready, and abandoned.
    OnOtherThread([mutex] { return WaitForSingleObject(mutex, 0); });
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kBound), WAIT_ABANDONED_0 + 2);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // The named event and the free mutex are now both ready, and the lower index wins. Once local
    // is set as well, index 0 wins. Both events are manual-reset, so they stay set until they are
    // reset below.
    SetEvent(named);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kBound), WAIT_OBJECT_0 + 1);
    SetEvent(local);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kBound), WAIT_OBJECT_0);
    ResetEvent(local);
    ResetEvent(named);
    // Free mutex: taken by the wait.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, kBound), WAIT_OBJECT_0 + 2);
    EXPECT_TRUE(ReleaseMutex(mutex));
    OnOtherThread([mutex] { return WaitForSingleObject(mutex, INFINITE); });  // now abandoned again
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    // A count of 2 leaves the mutex out, and both events are reset, so the wait runs its full 20
    // ms.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), WAIT_TIMEOUT);
    ReleaseMutex(mutex);
    for (HANDLE h : handles) {
        CloseHandle(h);
    }
}

TEST(WaitForMultipleObjects, SleepsUntilALocalEventIsSetFromAnotherThread) {
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE setter = CreateThread(
        nullptr, 0,
        [](void* raw) -> DWORD {
            // Sets the second event, so the wait must report index 1. If this runs before the main
            // thread waits, the signal is kept until then.
            SetEvent(static_cast<HANDLE*>(raw)[1]);
            return 0;
        },
        events, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, kBound), WAIT_OBJECT_0 + 1);
    // Consumed: auto-reset.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
    // The setter reads the events array in this frame, so it must have ended before the handles
    // are closed.
    WaitForSingleObject(setter, kBound);
    for (HANDLE h : {events[0], events[1], setter}) {
        CloseHandle(h);
    }
}

TEST(Events, BadHandlesAreRefused) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Null is no handle at all, while the mutex is a valid handle of the wrong kind. Both must
    // give the same error.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), mutex}) {
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ResetEvent(bad));
        EXPECT_FALSE(PulseEvent(bad));
    }
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST(CriticalSection, RecursiveForTheOwnerExclusiveForOthers) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // A successful try counts as a level just like an enter, so two leaves are needed before
    // another thread can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_EQ(OnOtherThread([&section] {
                  BOOL entered = TryEnterCriticalSection(&section);
                  if (entered) LeaveCriticalSection(&section);
                  return static_cast<DWORD>(entered);
              }),
              0u);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(OnOtherThread([&section] {
                  BOOL entered = TryEnterCriticalSection(&section);
                  if (entered) LeaveCriticalSection(&section);
                  return static_cast<DWORD>(entered);
              }),
              1u);
    DeleteCriticalSection(&section);
}

TEST(Interlocked, CountersStayExactUnderConcurrentUse) {
    // The counter is changed only by interlocked calls, while guarded uses a plain increment and
    // relies on the section alone. A lost update in either one shows as a total that is too low.
    struct Shared {
        volatile LONG counter = 0;
        volatile LONG flag = 0;
        CRITICAL_SECTION section;
        LONG guarded = 0;
    } shared;
    InitializeCriticalSection(&shared.section);
    auto work = [](void* raw) -> DWORD {
        auto* s = static_cast<Shared*>(raw);
        for (int i = 0; i < 5000; ++i) {
            // Two increments and one decrement add 1 per round, so 4 threads with 5000 rounds each
            // end at 20000.
            InterlockedIncrement(&s->counter);
            InterlockedIncrement(&s->counter);
            InterlockedDecrement(&s->counter);
            EnterCriticalSection(&s->section);
            s->guarded++;
            LeaveCriticalSection(&s->section);
        }
        InterlockedExchange(&s->flag, 1);
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE& thread : threads) {
        thread = CreateThread(nullptr, 0, work, &shared, 0, nullptr);
    }
    for (HANDLE thread : threads) {
        // All threads must have ended before the totals are read and the section is deleted.
        ASSERT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(shared.counter, 4 * 5000);
    EXPECT_EQ(shared.guarded, 4 * 5000);
    // The exchange returns the previous value, the 1 stored by the workers, and leaves 5 behind.
    EXPECT_EQ(InterlockedExchange(&shared.flag, 5), 1);
    EXPECT_EQ(shared.flag, 5);
    DeleteCriticalSection(&shared.section);
}

}  // namespace
