// What the simulated board is made of and what its inputs read: the contents of
// <device>/board.ini, or a configuration built in code by a test.
//
// Every driver and chip can be made absent or failing; every input (voltages, power line,
// temperatures, accessories, PLL lock states) can be set. A running program sees a change
// of board.ini at its next driver call (control calls in a burst look at most once a ms).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim_board {

// A stream driver: absent (opening fails) or failing (every control call fails).
struct DriverFaults {
    bool present = true;
    bool fails = false;
};

// An I2C chip: absent (never acknowledges) or failing (every transfer breaks off with a bus
// error instead of an answer).
struct ChipFaults {
    bool present = true;
    bool fails = false;
};

struct TemperatureSensorConfig {
    ChipFaults chip;
    double celsius = 25.0;
    // When not empty: the two bytes of the temperature register as hex ("7FFF"), read
    // instead of the converted temperature (for values no sensor would produce).
    std::string raw;
};

struct EepromConfig {
    ChipFaults chip;
    // Duration of the internal write cycle after a page write; the chip does not acknowledge
    // until it is over.
    double writeCycleMs = 5.0;
    // After the next page write the chip never acknowledges again.
    bool stuckAfterWrite = false;
    // During the write cycle the chip breaks the transfer off with a bus error instead of
    // not acknowledging.
    bool pollBusError = false;
};

struct FpgaConfig {
    DriverFaults driver;
    // Status the configuration download answers: 0 programmed, 1 memory clear timed out,
    // 2 checksum error, 3 start-up timed out, anything else programming failed.
    std::uint32_t downloadStatus = 0;
    bool traceCounterRuns = true;
    // Registers that read a fixed value while the FPGA runs: "06:24,08:3FF" (hex).
    std::string registerOverrides;
};

struct DdcConfig {
    DriverFaults driver;
    // Registers that read a fixed value: "0013:001F:64CE" (selector:address:value, hex),
    // separated by commas.
    std::string registerOverrides;
};

struct ConverterConfig {
    DriverFaults driver;
    // Input voltage of each channel in volts (channel 8 and 11 come from PowerConfig).
    std::array<double, 16> volts{};
    // Channels whose conversion fails: "8,11".
    std::string failingChannels;
};

struct PowerConfig {
    double batteryVolts = 7.6;        // at the battery, before the 5.36 divider of channel 8
    double bufferBatteryVolts = 3.0;  // lithium cell, before the 2.01 divider of channel 11
    bool externalPower = false;       // PWR_EXT reads 0 when true, 1 when false
};

struct GpioConfig {
    DriverFaults driver;
    // Levels of the input pins that no other part of the board drives.
    std::uint32_t powerOff = 0;   // PWR_OFF
    std::uint32_t probeCtl0 = 0;  // PRB_CTL0
    std::uint32_t rotInt = 0;     // ROT_INT
    std::array<std::uint32_t, 3> resGpio{};  // RES_GPIO0..2
};

struct I2cBusConfig {
    DriverFaults driver;
};

struct StoreConfig {
    bool storePresent = true;      // "DSK1:" opens
    bool partitionPresent = true;  // "Part00" opens
    std::uint32_t capacityMiB = 256;  // size of the "\NAND Flash\" volume
};

struct BridgeConfig {
    ChipFaults chip;
    // Whether the software-reset write is acknowledged (the chip resets during it and
    // usually does not).
    bool acknowledgeReset = false;
};

struct CompassConfig {
    ChipFaults chip;
    double headingDegrees = 123.4;
};

// Lock state override of one band: "auto" follows the synthesizer programming, else the
// lock bits as the PLL state reads them (bit k: chip k + 1), hex.
struct RfBoardConfig {
    bool present = true;  // false: no chip of the RF board on bus 3 acknowledges
    std::uint32_t revision = 2;
    // Expanders that do not acknowledge: any of the letters A to E.
    std::string absentExpanders;
    bool dacPresent = true;
    std::array<std::string, 4> lockOverride{"auto", "auto", "auto", "auto"};
};

struct AccessoriesConfig {
    // Checksums of the attached accessories' identification; 0 means none attached. An
    // attached accessory's EEPROM answers on bus 1.
    std::uint32_t antenna = 0;
    std::uint32_t cable = 0;
    std::uint32_t activeAntennaHandle = 0;
    std::uint32_t extDevice = 0;
    // The active antenna handle: identification (two bytes), buttons (bit 0 button 1, bit 1
    // button 2), compass heading and its two further values, whether it answers.
    std::uint32_t handleId = 0xFFFF;
    std::uint32_t handleButtons = 0;
    double handleHeading = 0.0;
    double handlePitch = 0.0;
    double handleRoll = 0.0;
    bool handleAnswers = true;
};

struct PositioningConfig {
    bool present = true;
    std::string chipName = "SIM-GNSS 1.0";
    bool fix = true;
    double latitude = 48.1372;
    double longitude = 11.5755;
    double altitude = 519.0;
    std::uint32_t satellites = 8;
};

// A script for unattended boots: the firmware's user interface acts as a user would after
// the firmware has run for a while. Not hardware, but the board is where a test sets up what
// happens on the device.
struct FirmwareScriptConfig {
    std::uint32_t runSeconds = 0;  // 0: no script, the firmware runs until told otherwise
    std::string then = "quit";     // "quit" (switch off) or "restart" (a restart from the menus)
    // With "restart": how many starts of the firmware restart; the start after them quits.
    std::uint32_t restarts = 1;
};

struct BoardConfig {
    bool trace = false;
    FpgaConfig fpga;
    DdcConfig ddc;
    ConverterConfig converter;
    PowerConfig power;
    GpioConfig gpio;
    DriverFaults spi;
    DriverFaults pwm;
    DriverFaults rot;
    std::array<I2cBusConfig, 3> i2c;
    StoreConfig store;
    bool sdHostPresent = true;
    // A card in the slot: its folder "\SD Memory" appears when the SD host driver is loaded.
    bool sdCardInserted = false;
    TemperatureSensorConfig mainboardTemp;
    TemperatureSensorConfig rfTemp;
    EepromConfig cpuEeprom;
    EepromConfig mainboardEeprom;
    EepromConfig rfEeprom;
    EepromConfig accessoryEeprom;  // the four accessory EEPROMs on bus 1
    BridgeConfig bridge;
    ChipFaults lnb;
    CompassConfig compass;
    RfBoardConfig rf;
    AccessoriesConfig accessories;
    PositioningConfig positioning;
    FirmwareScriptConfig firmware;

    BoardConfig();  // a healthy board
};

// Every key of board.ini, bound to its field. The loader, `velto-sim set` (which refuses
// keys the board does not know) and the tests of the template walk this one list.
class ConfigVisitor {
public:
    virtual ~ConfigVisitor() = default;
    virtual void Bool(const char* section, const char* key, bool& value) = 0;
    virtual void Number(const char* section, const char* key, std::uint32_t& value) = 0;  // decimal
    virtual void Hex(const char* section, const char* key, std::uint32_t& value) = 0;
    virtual void Real(const char* section, const char* key, double& value) = 0;
    virtual void Text(const char* section, const char* key, std::string& value) = 0;
};
void VisitBoardConfig(BoardConfig& config, ConfigVisitor& visitor);

// Reads board.ini over the defaults of a healthy board. Keys that are missing keep their
// defaults. False (with one readable line in *error) when the file cannot be read, is not a
// board description (bytes that are no INI text: a NUL byte, a line that is neither a
// section, a key nor a comment, a line the reader would stop at) or gives a key a value
// that `velto-sim set` would refuse (BatteryVolts = nan, Present = yes); the line names the
// key or the line.
bool LoadBoardConfig(const std::filesystem::path& file, BoardConfig* config, std::string* error);
// The same over the file's text; `name` is what the error line calls the file.
bool ParseBoardConfigText(const std::string& text, const std::string& name, BoardConfig* config, std::string* error);

// Whether Section.Key of board.ini takes `value` (*canonical: its spelling in the file,
// "ON" -> "true"); false with one line in *error ("Power.BatteryVolts takes a finite
// number, not 'nan'") for an unknown key or a value the key does not take.
bool CheckBoardValue(const std::string& section, const std::string& key, const std::string& value,
                     std::string* canonical, std::string* error);

// Whether "Section.Key" is a key of board.ini (section and key as they are spelled there).
bool IsBoardConfigKey(const std::string& section, const std::string& key);
// The kind of value a key takes.
enum class ConfigKind { Bool, Number, Hex, Real, Text };
// The kind of "Section.Key", or nothing for a key board.ini does not have.
std::optional<ConfigKind> BoardConfigKind(const std::string& section, const std::string& key);
// Every (section, key) of board.ini, in the order of the list.
const std::vector<std::pair<std::string, std::string>>& BoardConfigKeys();
// The value of every key as board.ini would spell it, in the order of BoardConfigKeys().
std::vector<std::string> BoardConfigValues(const BoardConfig& config);

}  // namespace sim_board
