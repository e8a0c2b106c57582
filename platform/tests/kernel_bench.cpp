// Cost of the named kernel objects: the log's path costs one named-mutex wait and one release
// per record; a waiter blocked in another process is woken across processes.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel_test_support.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

void NamedMutexUncontended(benchmark::State& state) {
    platform_testing::TempDevice device;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Trace");
    for (auto _ : state) {
        if (WaitForSingleObject(mutex, 3000) != WAIT_OBJECT_0 || !ReleaseMutex(mutex)) {
            state.SkipWithError("mutex wait failed");
            break;
        }
    }
    CloseHandle(mutex);
}
BENCHMARK(NamedMutexUncontended);

// Another process takes and releases the same mutex in a loop meanwhile, so most waits
// hand the mutex over between the two processes.
void NamedMutexContendedByAnotherProcess(benchmark::State& state) {
    platform_testing::TempDevice device;
    kernel_test::InstallChild(device, L"\\Windows\\kchild.exe");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global_Trace");
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"BenchStop");
    std::wstring line = L" spin Global_Trace BenchStop spinning.txt";
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(L"kchild.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &child) ||
        !kernel_test::WaitForRunFile(device, "spinning.txt")) {
        state.SkipWithError("the spinning child did not start");
        return;
    }
    for (auto _ : state) {
        if (WaitForSingleObject(mutex, 3000) != WAIT_OBJECT_0 || !ReleaseMutex(mutex)) {
            state.SkipWithError("mutex wait failed");
            break;
        }
    }
    SetEvent(stop);
    if (WaitForSingleObject(child.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
    }
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(stop);
    CloseHandle(mutex);
}
BENCHMARK(NamedMutexContendedByAnotherProcess)->UseRealTime();

// One round trip: wake a thread blocked in another process and be woken by it in turn (what
// a hand-off to a blocked waiter costs, twice).
void NamedEventRoundTripBetweenProcesses(benchmark::State& state) {
    platform_testing::TempDevice device;
    kernel_test::InstallChild(device, L"\\Windows\\kchild.exe");
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, L"BenchPing");
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, L"BenchPong");
    std::wstring line = L" pong BenchPing BenchPong ready.txt";
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(L"kchild.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &child) ||
        !kernel_test::WaitForRunFile(device, "ready.txt")) {
        state.SkipWithError("the answering child did not start");
        return;
    }
    for (auto _ : state) {
        SetEvent(ping);
        if (WaitForSingleObject(pong, 3000) != WAIT_OBJECT_0) {
            state.SkipWithError("no answer");
            break;
        }
    }
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(NamedEventRoundTripBetweenProcesses)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
