// The simulated board: the stream drivers of the instrument's board and the chips behind
// them, as a driver back-end of the platform.
//
// Programs install it once at start (InstallSimulatedBoard); tests create one with a
// configuration in code or from a board.ini, install it, and use its back-end face to
// change inputs, inject faults and watch the bus. Every driver call is served under one
// lock, so the drivers may be used from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/driver.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

// One message of an I2C transfer as it went over the bus.
struct I2cMessageRecord {
    std::uint8_t address = 0;
    bool read = false;
    std::vector<std::uint8_t> bytes;  // written, or read back
    std::int32_t result = 0;          // 0 or the failure the message answered
};

// One driver call, as the bus trace shows it.
struct DriverCallRecord {
    std::string driver;   // "I2C2", "FPG1", ...
    std::uint32_t code = 0;
    std::string request;  // what was asked, readable
    std::string answer;   // what the driver answered, readable
    bool succeeded = false;
    int bus = 0;          // I2C bus 1 to 3, else 0
    std::vector<I2cMessageRecord> messages;
};

// What a user would look at on the real board.
struct BoardSnapshot {
    bool ledRed = false;    // LED_SR
    bool ledGreen = false;  // LED_SG
    bool liTest = false;
    bool gpsPower = false;
    bool externalPower = false;
    double batteryVolts = 0;
    double bufferBatteryVolts = 0;
    bool fpgaConfigured = false;
    int rfRevision = 0;
    int rfBand = 4;
    double rfFrequencyHz = 0;
    double synthesizerHz = 0;
    std::uint8_t pllLock = 0;
    std::uint16_t dacCode = 0;
    bool padInserted = false;
    double mainboardCelsius = 0;
    double rfCelsius = 0;
};

class SimulatedBoard : public platform::DriverBackend {
public:
    // A board whose configuration comes from code. Persistent state (EEPROM contents, the
    // FPGA's configuration) and the bus trace live below `deviceRoot`.
    SimulatedBoard(const BoardConfig& config, const std::filesystem::path& deviceRoot);
    // A board configured by <deviceRoot>/board.ini, read again whenever the file changes.
    // Null (and one readable line in *error) when the file cannot be read.
    static std::unique_ptr<SimulatedBoard> FromDevice(const std::filesystem::path& deviceRoot, std::string* error);
    ~SimulatedBoard() override;

    // ---- Back-end face ----
    BoardConfig Config() const;
    // Changes the configuration as a changed board.ini would.
    void UpdateConfig(const std::function<void(BoardConfig&)>& change);
    // Sees every driver call after it was served (called under the board's lock; must not
    // call back into the board).
    void SetObserver(std::function<void(const DriverCallRecord&)> observer);
    // Overrides the answer to single I2C messages: called with the bus and the message
    // before the chip sees it (bytes of a write; a read's bytes are empty); returning a
    // result (-7, or any other failure) answers the message with it and skips the chip,
    // returning nothing leaves the message to the chip. Called under the board's lock.
    using I2cHook = std::function<std::optional<std::int32_t>(int bus, const I2cMessageRecord& message)>;
    void SetI2cHook(I2cHook hook);
    BoardSnapshot Snapshot();
    // Page writes one EEPROM received in this process, by (bus, address).
    unsigned EepromPageWrites(int bus, std::uint8_t address);
    // Host file of an EEPROM's contents, by (bus, address); empty when there is none.
    std::filesystem::path EepromFilePath(int bus, std::uint8_t address) const;

    // ---- platform::DriverBackend ----
    std::unique_ptr<platform::StreamDriverInstance> OpenDriver(const std::wstring& name, DWORD access, DWORD share,
                                                               DWORD flags, DWORD* error) override;
    BOOL ActivateDevice(const std::wstring& registryPath, DWORD* handleValue, DWORD* error) override;
    BOOL GetStoreInfo(const std::wstring& store, STOREINFO* info, DWORD* error) override;
    BOOL GetPartitionInfo(const std::wstring& store, const std::wstring& partition, PARTINFO* info,
                          DWORD* error) override;
    // The "\NAND Flash\" volume: the configured capacity, less what the device's files
    // below "\NAND Flash\" hold. Other folders keep the host's figures.
    BOOL GetVolumeSpace(const std::wstring& cePath, ULONGLONG* totalBytes, ULONGLONG* freeBytes) override;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Creates the board of the attached device from <device>/board.ini and installs it as the
// process's driver back-end for the rest of the process. Opening reads board.ini and
// nothing else. False (with one readable line in *error) when board.ini cannot be read.
bool InstallSimulatedBoard(std::string* error = nullptr);

// The live state a running program of the device last left on the board (LEDs, RF band
// and frequency), published below <device>/run/ for `velto-sim status`.
std::filesystem::path BoardStatusFile(const std::filesystem::path& deviceRoot);

}  // namespace sim_board
