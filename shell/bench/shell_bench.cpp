// How long a healthy demo device takes from the shell's start to the firmware's start at the
// real time scale, set against the waits the start-up must make on that path (the sum of
// every Sleep the shell's process asks for until the firmware runs).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/DataLoggerInit.h"
#include "datastore/StoreFill.h"
#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "ShellTesting.h"
#include "shell/Shell.h"
#include "sim_board/SimulatedBoard.h"

namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The performance counter value the firmware logged at its start, or 0.
long long FirmwareStartCounter(const fs::path& log) {
    const std::string text = ReadText(log);
    const std::size_t at = text.find(" counter ");
    return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 9);
}

// The demo device with filled stores and the test firmware, which runs long enough for the
// measurement to be read while the shell waits for it.
struct BenchDevice {
    explicit BenchDevice(bool window) {
        fs::copy(VELTO_DEVICE_TEMPLATE_DIR, device.Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(device.Run());
        fs::create_symlink(BinDir() / "TestFirmware", device.Host(L"\\NAND Flash\\TestFirmware.exe"));
        device.WriteFile(L"\\Windows\\startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
        std::ofstream(device.Run() / "firmware-exit.txt") << "0@1000\n";
        // The demo product boots behind its window; on the console the path to the firmware
        // start is the sequence's waits alone, while the window's timers run beside it.
        const std::string parameters = device.ReadFile(L"\\NAND Flash\\VMX3000.ini");
        device.WriteFile(L"\\NAND Flash\\VMX3000.ini",
                         parameters + (window ? "g_bVELTOSHELL_GUI_ON=true\n" : "g_bVELTOSHELL_GUI_ON=false\n"));
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
        std::string error;
        auto board = sim_board::SimulatedBoard::FromDevice(device.Root(), &error);
        platform::InstallDriverBackend(board.get());
        I2C_Init(2);
        for (eDL_STORE store : {DL_STORE_DATALOGGER, DL_STORE_SCREENSHOTS, DL_STORE_DEMODWAVE}) {
            wchar_t root[MAX_PATH];
            DL_GetStoreRoot(store, root);
            CStoreData data(root, DL_GetStoreDesc(store).pwszExtension, DL_GetStoreCallbacks(store));
            std::vector<unsigned> written;
            datastore::FillStore(data, 20, 3, 5, &written);
            data.Close();
        }
        platform::InstallDriverBackend(nullptr);
    }
    platform_testing::TempDevice device;
};

// One boot as VeltoShell's main() runs it: the board from board.ini, then WinMain.
int Boot(const fs::path& root) {
    // Each boot of the device is a new process: the shell's state starts afresh (the boot
    // screen at its first state).
    shell_testing::ResetShellForTest();
    std::string error;
    auto board = sim_board::SimulatedBoard::FromDevice(root, &error);
    platform::InstallDriverBackend(board.get());
    const int exitCode = WinMain(nullptr, nullptr, const_cast<wchar_t*>(L""), 1);
    platform::InstallDriverBackend(nullptr);
    return exitCode;
}

void BM_ShellStartToFirmwareStart(benchmark::State& state) {
    platform::SetTimeScale(1.0);
    const bool window = state.range(0) != 0;
    BenchDevice bench(window);
    const fs::path log = bench.device.Run() / "firmware.log";
    // The console goes nowhere during the runs; the figures are the benchmark's output.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    // A first boot restores the product record, as a new device does once.
    Boot(bench.device.Root());

    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    double totalSeconds = 0;
    double totalWaits = 0;
    for (auto _ : state) {
        fs::remove(log);
        LARGE_INTEGER start{};
        QueryPerformanceCounter(&start);
        const unsigned long long sleptBefore = platform::RequestedSleepMilliseconds();
        std::thread shell([&] { Boot(bench.device.Root()); });
        long long started = 0;
        while ((started = FirmwareStartCounter(log)) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The shell now waits for the firmware (which runs for a second): no sleep is asked for.
        const double waits = static_cast<double>(platform::RequestedSleepMilliseconds() - sleptBefore) / 1000.0;
        const double seconds = static_cast<double>(started - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        shell.join();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalWaits += waits;
    }
    std::fflush(stdout);
    if (devNull >= 0) {
        dup2(savedStdout, 1);
        close(devNull);
    }
    close(savedStdout);
    const double runs = static_cast<double>(state.iterations());
    state.counters["start_to_firmware_ms"] = totalSeconds / runs * 1000.0;
    if (window) {
        // The window's thread sleeps beside the sequence: the sum of all sleeps is no path.
        state.counters["sleeps_of_all_threads_ms"] = totalWaits / runs * 1000.0;
    } else {
        state.counters["mandated_waits_ms"] = totalWaits / runs * 1000.0;
        state.counters["ratio"] = totalWaits > 0 ? totalSeconds / totalWaits : 0.0;
    }
}
// 0: the console boot, whose path to the firmware is the mandated waits; 1: behind the window.
BENCHMARK(BM_ShellStartToFirmwareStart)->ArgName("window")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
