// What one program start costs on the simulated device, each started as the shell starts the
// firmware (CreateProcessW, then a wait): a C program that does nothing (the anchor),
// VeltoShell until its WinMain has read the run mode (run mode Shell ends right there), and
// FirmwareHost until its threads run (the system checker's first status; time scale 0, so
// no start-up wait counts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StartDevice {
    StartDevice() {
        fs::copy(VELTO_DEVICE_TEMPLATE_DIR, device.Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(device.Run());
        fs::create_symlink(BinDir() / "bench_nop_program", device.Host(L"\\NAND Flash\\Nop.exe"));
        fs::create_symlink(BinDir() / "VeltoShell", device.Host(L"\\NAND Flash\\VeltoShell.exe"));
        fs::create_symlink(VELTO_FIRMWAREHOST, device.Host(L"\\NAND Flash\\FirmwareHost.exe"));
        // Run mode Shell without a USB mode: WinMain returns 2 once it has read the run mode.
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, 0, &key);
        for (const auto& [name, value] : {std::pair{L"APPMode", L"Shell"}, std::pair{L"USBMode", L"None"}}) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
        ::setenv("VELTO_TIME_SCALE", "0", 1);
        ::setenv("VELTO_DISPLAY", "headless", 1);
    }
    platform_testing::TempDevice device;
};

StartDevice& Device() {
    static StartDevice* device = new StartDevice;
    return *device;
}

HANDLE Start(const wchar_t* program) {
    wchar_t commandLine[] = L" 0,0,0";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Start and end of a program that ends by itself.
void RunToEnd(benchmark::State& state, const wchar_t* program, DWORD expectedExit) {
    Device();
    for (auto _ : state) {
        HANDLE process = Start(program);
        if (process == nullptr) {
            state.SkipWithError("cannot start the program");
            return;
        }
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        if (code != expectedExit) {
            state.SkipWithError("unexpected exit code");
            return;
        }
    }
}

void BM_StartNop(benchmark::State& state) { RunToEnd(state, L"\\NAND Flash\\Nop.exe", 0); }
BENCHMARK(BM_StartNop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_StartVeltoShellToWinMain(benchmark::State& state) { RunToEnd(state, L"\\NAND Flash\\VeltoShell.exe", 2); }
BENCHMARK(BM_StartVeltoShellToWinMain)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Until the threads run; the switch-off afterwards is not timed.
void BM_StartFirmwareHostToThreads(benchmark::State& state) {
    StartDevice& device = Device();
    const fs::path status = device.device.Run() / "firmware-status.ini";
    HANDLE switchOff = CreateEventW(nullptr, FALSE, FALSE, L"VeltoFirmwareSwitchOff");
    for (auto _ : state) {
        fs::remove(status);
        const auto begin = std::chrono::steady_clock::now();
        HANDLE process = Start(L"\\NAND Flash\\FirmwareHost.exe");
        if (process == nullptr) {
            state.SkipWithError("cannot start the firmware");
            break;
        }
        bool running = false;
        for (int i = 0; i < 100000 && !running; ++i) {
            running = ReadText(status).find("Running = true") != std::string::npos;
            if (!running) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        SetEvent(switchOff);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        if (!running) {
            state.SkipWithError("the firmware's threads never ran");
            break;
        }
    }
    CloseHandle(switchOff);
}
BENCHMARK(BM_StartFirmwareHostToThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
