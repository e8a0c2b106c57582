// What the simulated board costs a program: opening it from board.ini, and the driver calls
// the start-up makes most often (I2C register reads, the DDC's 1337-record base setup).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "driverapi/BoardDrivers.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace {

namespace fs = std::filesystem;

// The temp device member is constructed before the constructor body runs, so its root already
// exists when board.ini is copied there.
struct Device {
    Device() { fs::copy_file(fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "board.ini", device.Root() / "board.ini"); }
    platform_testing::TempDevice device;
};

void BM_OpenBoardFromBoardIni(benchmark::State& state) {
    Device d;
    for (auto _ : state) {
        // The board lives inside the loop body, so each timed iteration covers its destruction as
        // well as opening and parsing.
        std::string error;
        auto board = sim_board::SimulatedBoard::FromDevice(d.device.Root(), &error);
        benchmark::DoNotOptimize(board.get());
    }
}
BENCHMARK(BM_OpenBoardFromBoardIni);

void BM_TemperatureRead(benchmark::State& state) {
    Device d;
    std::string error;
    auto board = sim_board::SimulatedBoard::FromDevice(d.device.Root(), &error);
    DWORD e = 0;
    // Board and bus are opened once, outside the loop, so that only the transfers are timed.
    auto bus = board->OpenDriver(L"I2C2:", 0, 0, 0, &e);
    BYTE command = 0xAA;
    BYTE reading[2] = {};
    LONG results[2] = {};
    // One transfer carries both messages: the command byte is written first, then two bytes are
    // read from the same address, each message with its own result slot.
    sI2C_MESSAGE messages[2] = {{0x4F, I2C_DIRECTION_WRITE, 0, &command, 1, 0, &results[0]},
                                {0x4F, I2C_DIRECTION_READ, 0, reading, 2, 0, &results[1]}};
    sI2C_TRANSFER transfer{messages, 2};
    for (auto _ : state) {
        DWORD returned = 0;
        benchmark::DoNotOptimize(bus->IoControl(IOCTL_I2C_TRANSFER, &transfer, sizeof transfer, nullptr, 0, &returned, &e));
    }
}
BENCHMARK(BM_TemperatureRead);

// One iteration is all 1337 writes, so the reported time is for the whole setup, not per call.
void BM_DdcBaseSetupWrites(benchmark::State& state) {
    Device d;
    std::string error;
    auto board = sim_board::SimulatedBoard::FromDevice(d.device.Root(), &error);
    DWORD e = 0;
    auto ddc = board->OpenDriver(L"DDC1:", 0, 0, 0, &e);
    for (auto _ : state) {
        for (WORD i = 0; i < 1337; ++i) {
            // 0x75 and 32 share no factor, so no pair of the first two fields repeats within 1337
            // records; i = 1336 gives 49, 24 and 1336.
            sDDC_REG_WRITE record{static_cast<WORD>(i % 0x75), static_cast<WORD>(i & 0x1F), i};
            sDDC_OUT out{};
            DWORD returned = 0;
            ddc->IoControl(IOCTL_DDC_REG_WRITE, &record, sizeof record, &out, sizeof out, &returned, &e);
        }
    }
}
BENCHMARK(BM_DdcBaseSetupWrites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
