// Cost of the named mutex on the log's path: one wait and one release per record.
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

}  // namespace

BENCHMARK_MAIN();
