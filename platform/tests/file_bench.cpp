// What one log record costs on the file layer: the log opens, seeks to the end, writes,
// flushes and closes for every record. Compared with the same loop on the host's calls, the
// difference is the price of CE path resolution, share modes and the write gate.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/file.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"

namespace {

const std::string kRecord = "17.03.2022 14:05:09: Error PLL locked BandB 0x3\r\n";

void BM_HostOpenSeekWriteClose(benchmark::State& state) {
    platform_testing::TempDevice device;
    std::filesystem::create_directories(device.Fs() / "NAND Flash" / "LogFiles");
    std::string path = (device.Fs() / "NAND Flash" / "LogFiles" / "Trace.log").string();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        lseek(fd, 0, SEEK_END);
        benchmark::DoNotOptimize(write(fd, kRecord.data(), kRecord.size()));
        close(fd);
    }
}
BENCHMARK(BM_HostOpenSeekWriteClose);

void CeRecordLoop(benchmark::State& state, const wchar_t* path, DWORD flags) {
    platform_testing::TempDevice device;
    std::filesystem::create_directories(device.Fs() / "NAND Flash" / "LogFiles");
    for (auto _ : state) {
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, flags, nullptr);
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, kRecord.data(), static_cast<DWORD>(kRecord.size()), &written, nullptr);
        FlushFileBuffers(file);
        CloseHandle(file);
    }
}

void BM_CeOpenSeekWriteFlushClose(benchmark::State& state) {
    CeRecordLoop(state, L"\\NAND Flash\\LogFiles\\Trace.log", FILE_ATTRIBUTE_NORMAL);
}
BENCHMARK(BM_CeOpenSeekWriteFlushClose);

// The spelling differs from the folders' on the host: every component is found by a scan.
void BM_CeOpenOtherCase(benchmark::State& state) {
    CeRecordLoop(state, L"\\nand flash\\logfiles\\trace.log", FILE_ATTRIBUTE_NORMAL);
}
BENCHMARK(BM_CeOpenOtherCase);

void BM_CeWriteThrough(benchmark::State& state) {
    CeRecordLoop(state, L"\\NAND Flash\\LogFiles\\Trace.log", FILE_FLAG_WRITE_THROUGH);
}
BENCHMARK(BM_CeWriteThrough);

}  // namespace

BENCHMARK_MAIN();
