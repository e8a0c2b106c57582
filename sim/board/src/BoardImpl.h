// Inside the simulated board: the chip models, the configuration they read and the driver
// calls that reach them. Everything here is guarded by Impl::lock.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "AccessoryChips.h"
#include "BusTrace.h"
#include "Ds1631.h"
#include "Eeprom.h"
#include "LedTrace.h"
#include "MainboardChips.h"
#include "RfBoard.h"
#include "AccessoryChips.h"
#include "SmallChips.h"
#include "sim_board/SimulatedBoard.h"

namespace sim_board {

enum class DriverKind { Fpga, Ddc, Pmi, Gpio, Spi, Pwm, Rot, I2c1, I2c2, I2c3 };

// Identity of board.ini as last read: a change of any of these means a new file.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// A chip at one bus address, with the faults that apply to it now.
struct ChipSlot {
    I2cChip* chip = nullptr;
    bool present = false;
    bool fails = false;
};

class SimulatedBoard::Impl {
public:
    Impl(const BoardConfig& initial, const std::filesystem::path& deviceRoot, bool fromFile);

    // Re-reads board.ini when it changed since the last call (boards configured by file).
    void Refresh();
    // The same for the control calls, which come in bursts: the file is looked at again only
    // once a millisecond has passed since the last look, so a burst costs no file system
    // calls while an edit is still seen at once by any caller that is not in one.
    void RefreshForCall();
    // Whether anyone reads the texts of a call record: the trace or an observer.
    bool Describing() const { return config.trace || traceFromEnvironment || static_cast<bool>(observer); }
    // printf-style text for a call record; empty, and not formatted, while no one reads it.
    std::string Text(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    BOOL Call(DriverKind kind, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
              DWORD* error);
    const DriverFaults& Faults(DriverKind kind) const;
    ChipSlot Chip(int bus, std::uint8_t address);
    BoardSnapshot TakeSnapshot();
    // Writes the live state for `velto-sim status` when it changed since the last time.
    void PublishStatus();
    void Record(DriverCallRecord& record);

    std::mutex lock;
    BoardConfig config;
    std::filesystem::path deviceRoot;
    std::filesystem::path iniPath;
    bool fromFile;
    FileStamp stamp;
    std::chrono::steady_clock::time_point lastLook{};
    // VELTO_BOARD_TRACE, read once: a program's environment does not change under it.
    bool traceFromEnvironment;
    // Texts of the call in progress are made (set at the start of each control call).
    bool describing = true;

    Fpga fpga;
    Ddc ddc;
    RfBoard rf;
    Ds1631 mainboardTemp;
    Ds1631 rfTemp;
    Eeprom cpuEeprom;
    Eeprom mainboardEeprom;
    Eeprom rfEeprom;
    Eeprom antennaEeprom;
    Eeprom cableEeprom;
    Eeprom handleEeprom;
    Eeprom extDeviceEeprom;
    AccessoryEeprom antennaId;
    AccessoryEeprom cableId;
    AccessoryEeprom handleId;
    AccessoryEeprom extDeviceId;
    AntennaHandleController handleController;
    Sc16is750 bridge;
    Hmc6352 compass;
    Lnbh23 lnb;

    // Output levels of the pins, by port index and pin.
    std::array<std::array<std::uint32_t, 32>, 3> pinLevels{};
    std::uint32_t rotConfiguration = 0;
    std::array<std::uint32_t, 3> i2cClockHz{};

    BusTrace trace;
    LedTrace leds;
    std::function<void(const DriverCallRecord&)> observer;
    SimulatedBoard::I2cHook i2cHook;
    std::string publishedStatus;

private:
    BOOL FpgaCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DriverCallRecord& r, DWORD* error);
    BOOL DdcCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DriverCallRecord& r, DWORD* error);
    BOOL PmiCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DriverCallRecord& r, DWORD* error);
    BOOL GpioCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DriverCallRecord& r, DWORD* error);
    BOOL SpiCall(DWORD code, void* in, DWORD inSize, DriverCallRecord& r, DWORD* error);
    BOOL I2cCall(int bus, DWORD code, void* in, DWORD inSize, DriverCallRecord& r, DWORD* error);
    std::uint32_t ReadPin(unsigned portIndex, unsigned pin);
    double ChannelVolts(unsigned channel);
};

const char* DriverName(DriverKind kind);

}  // namespace sim_board
