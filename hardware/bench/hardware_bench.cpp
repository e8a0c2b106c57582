// The hardware operations of the start-up that move the most data: the FPGA download of a
// 4 MB configuration file, set against just reading the file and against the driver call
// alone (the data reaches the driver by address, so the download costs the read plus the
// driver and nothing more), and the DDC base setup of 1337 driver calls against as many
// real ioctl system calls.
#include <benchmark/benchmark.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <new>
#include <string>

#include "DriverHandles.h"
#include "driverapi/BoardDrivers.h"
#include "hardware/Ddc.h"
#include "hardware/DriverAccess.h"
#include "hardware/Fpga.h"
#include "platform/driver.h"
#include "platform/file.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace {

constexpr DWORD kDataBytes = 4u << 20;
constexpr const wchar_t* kPath = L"\\NAND Flash\\big.bit";

// A device with a healthy board installed and the drivers of the operations open.
struct Board {
    Board() : board(sim_board::BoardConfig{}, device.Root()) {
        platform::InstallDriverBackend(&board);
        FPGA_Open();
        DDC_Open();
    }
    ~Board() {
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
    }
    platform_testing::TempDevice device;
    sim_board::SimulatedBoard board;
};

void WriteBitFile(const platform_testing::TempDevice& device) {
    std::string file = std::string("\x00\x09\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00\x00\x01", 13);
    for (const char* field : {"a\x00\x08top.ncd", "b\x00\x0C" "3s1000fg456", "c\x00\x0B" "2010/03/15", "d\x00\x09" "14:32:07"}) {
        file.append(field, 3 + static_cast<unsigned char>(field[2]) - 1);
        file.push_back('\0');
    }
    file += 'e';
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(kDataBytes >> shift));
    for (DWORD i = 0; i < kDataBytes; ++i) file.push_back(static_cast<char>(i * 2654435761u >> 24));
    device.WriteFile(kPath, file);
}

void BM_FpgaDownload4MB(benchmark::State& state) {
    Board b;
    WriteBitFile(b.device);
    for (auto _ : state) {
        if (FPGA_Download(kPath) != RET_OK) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(BM_FpgaDownload4MB)->Unit(benchmark::kMillisecond);

// What FPGA_Download does before the driver call: open, size, allocate, read, free.
void BM_ReadFile4MB(benchmark::State& state) {
    Board b;
    WriteBitFile(b.device);
    for (auto _ : state) {
        HANDLE file = CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
        const DWORD size = GetFileSize(file, nullptr);
        BYTE* image = new (std::nothrow) BYTE[size];
        DWORD read = 0;
        ReadFile(file, image, size, &read, nullptr);
        benchmark::DoNotOptimize(image);
        delete[] image;
        CloseHandle(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(BM_ReadFile4MB)->Unit(benchmark::kMillisecond);

// The driver's own share: the download call on data already in memory.
void BM_DriverDownload4MB(benchmark::State& state) {
    Board b;
    BYTE* data = new BYTE[kDataBytes];
    for (DWORD i = 0; i < kDataBytes; ++i) data[i] = static_cast<BYTE>(i * 2654435761u >> 24);
    for (auto _ : state) {
        sFPGA_DOWNLOAD_IN in{};
        in.pData = data;
        in.ulLength = kDataBytes;
        sFPGA_OUT out{};
        DWORD returned = 0;
        if (!DeviceIoControl(g_hFpga, IOCTL_FPGA_DOWNLOAD, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
            state.SkipWithError("download call failed");
        }
    }
    delete[] data;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}
BENCHMARK(BM_DriverDownload4MB)->Unit(benchmark::kMillisecond);

void BM_DdcBaseSetup(benchmark::State& state) {
    Board b;
    for (auto _ : state) {
        if (DDC_BaseSetup(46) != RET_OK) state.SkipWithError("base setup failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DDC_TABLE_RECORDS);
}
BENCHMARK(BM_DdcBaseSetup)->Unit(benchmark::kMicrosecond);

// The same on a board configured by its board.ini, as a device's programs run it (the board
// watches the file for changes).
void BM_DdcBaseSetupBoardFromFile(benchmark::State& state) {
    platform_testing::TempDevice device;
    device.WriteFile(L"\\NAND Flash\\.keep", "");
    { std::ofstream(device.Root() / "board.ini") << "; a healthy board\n"; }
    std::string error;
    std::unique_ptr<sim_board::SimulatedBoard> board = sim_board::SimulatedBoard::FromDevice(device.Root(), &error);
    if (!board) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::InstallDriverBackend(board.get());
    DDC_Open();
    for (auto _ : state) {
        if (DDC_BaseSetup(46) != RET_OK) state.SkipWithError("base setup failed");
    }
    HWD_CloseAllDrivers();
    platform::InstallDriverBackend(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DDC_TABLE_RECORDS);
}
BENCHMARK(BM_DdcBaseSetupBoardFromFile)->Unit(benchmark::kMicrosecond);

// The raw anchor of the base setup: as many real ioctl system calls (FIONREAD on a pipe).
void BM_RawFloor_1337Ioctls(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < DDC_TABLE_RECORDS; ++i) {
            int pending = 0;
            benchmark::DoNotOptimize(ioctl(fds[0], FIONREAD, &pending));
        }
    }
    close(fds[0]);
    close(fds[1]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DDC_TABLE_RECORDS);
}
BENCHMARK(BM_RawFloor_1337Ioctls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
