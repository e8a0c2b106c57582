// The main board's chips behind the stream drivers: the FPGA, the DDC, the converter of the
// power-management controller and the general-purpose pins.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "PersistentState.h"
#include "sim_board/BoardConfig.h"

namespace sim_board {

// The FPGA: 256 registers of 32 bits, usable only while it holds a valid configuration
// (which survives from one program to the next). The pulse on register 0x3E returns the
// parameter registers to their defaults; register 0x14, the trace address counter,
// advances on its own while the FPGA runs.
class Fpga {
public:
    static constexpr unsigned kRegisters = 256;
    static constexpr unsigned kDefaultsRegister = 0x3E;
    static constexpr unsigned kTraceCounter = 0x14;

    Fpga(const FpgaConfig* config, FpgaStateFile state) : m_config(config), m_state(std::move(state)) {}

    bool Configured();
    // Programs `length` bytes of configuration data; returns the driver status.
    std::uint16_t Download(const BYTE* data, std::size_t length);
    void Write(unsigned reg, std::uint32_t value);
    std::uint32_t Read(unsigned reg);

private:
    void LoadDefaults();
    std::optional<std::uint32_t> Override(unsigned reg) const;

    const FpgaConfig* m_config;
    FpgaStateFile m_state;
    std::optional<bool> m_configured;  // read from the state file at first use
    std::array<std::uint32_t, kRegisters> m_regs{};
    std::chrono::steady_clock::time_point m_runningSince = std::chrono::steady_clock::now();
    std::uint32_t m_lastTrace = 0;
};

// The DDC: 16-bit registers addressed by (selector, address); direct registers under the
// selector 0xFFFF. Registers read what was written, except the four verification
// registers, which a healthy chip computes to their expected values.
class Ddc {
public:
    explicit Ddc(const DdcConfig* config) : m_config(config) {}
    void Initialise() { ++m_initialisations; }
    void Write(std::uint16_t selector, std::uint16_t address, std::uint16_t value);
    std::uint16_t Read(std::uint16_t selector, std::uint16_t address) const;
    unsigned Writes() const { return m_writes; }
    unsigned Initialisations() const { return m_initialisations; }

private:
    const DdcConfig* m_config;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> m_regs;
    unsigned m_writes = 0;
    unsigned m_initialisations = 0;
};

// One pin of the board's wiring: what drives the pin when it is read.
enum class PinSource {
    Output,        // reads what was written last (initial level at power-up)
    PowerLine,     // PWR_EXT: 0 with external power, 1 without
    Pll1Lock,      // PLL_1_LOCKED: the lock of synthesizer 1
    GpsDetect,     // GPS_DETECT: 1 when a positioning receiver is fitted
    PowerOff,      // PWR_OFF
    ProbeCtl0,     // PRB_CTL0
    RotInt,        // ROT_INT
    ResGpio0,
    ResGpio1,
    ResGpio2,
    ReadsZero,     // pin groups (ROT_DATA, HW_BITFIELD): not modelled, read 0
};

struct PinWiring {
    const char* name;
    unsigned port;  // 1 to 3
    unsigned pin;
    PinSource source;
    std::uint32_t initialLevel;
};
// The board's named pins, as wired.
const std::array<PinWiring, 22>& BoardPins();
// The first named pin at (port, pin), or null.
const PinWiring* FindPin(unsigned port, unsigned pin, bool preferInput);

// Converter: a 10-bit reading of the channel's input voltage at 2.3 V full scale.
std::uint16_t ConverterDigits(double volts);

}  // namespace sim_board
