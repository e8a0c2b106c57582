/*
 * Simulates the main board's FPGA and DDC registers, the pin wiring and the voltage converter.
 * FPGA register access depends on a configured state that Download sets and stores for later
 * programs; until then writes are dropped and reads give zero. For both chips, register overrides
 * from the configuration are looked up on each read and win over the stored values. Pins and
 * converter keep no state here: they are a constant table with a search, and a plain calculation.
 */
#include "MainboardChips.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sim_board {
namespace {

struct RegisterDefault {
    unsigned reg;
    std::uint32_t value;
};

// The parameter registers after the defaults pulse.
constexpr RegisterDefault kDefaults[] = {
    {0x00, 0x000FFFFF}, {0x02, 0x00000000}, {0x04, 0x00000008}, {0x06, 0x00000003}, {0x08, 0x00000400},
    {0x0A, 0x00000001}, {0x0C, 0x00000000}, {0x10, 0x00000001}, {0x12, 0x00000001}, {0x18, 0x00000000},
    {0x1A, 0x00010000}, {0x1C, 0x00000000}, {0x22, 0x00000004}, {0x3E, 0x00000000},
};

// Verification registers of the DDC and what a healthy chip computes for them.
struct DdcFixed {
    std::uint16_t selector;
    std::uint16_t address;
    std::uint16_t value;
};
constexpr DdcFixed kDdcVerification[] = {
    {0x13, 0x1F, 0x64CF}, {0x33, 0x1F, 0x4747}, {0x53, 0x1F, 0x7BD9}, {0x73, 0x1F, 0x4747}};

// Splits "a:b,c:d" at the commas and each item at its last colon, and hands the two texts
// to `each`; items without a colon are skipped. (A colon, not "=", because an unquoted INI
// value ends at its first "=".)
template <class F>
void ForEachAssignment(const std::string& list, F each) {
    // An empty list or a trailing comma yields an empty item, which has no colon and is skipped.
    // The loop ends once start passes the end of the text.
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        // Splitting at the last colon lets a key contain one itself: "13:1F:64CF" gives the key
        // "13:1F" and the value "64CF", as Ddc::Read needs.
        std::size_t colon = item.rfind(':');
        if (colon != std::string::npos) each(item.substr(0, colon), item.substr(colon + 1));
        start = end + 1;
    }
}

// Trims spaces from its own copy, so "3E : 1" parses in both parts. *value may be changed even
// when the result is false, so callers must test the result first.
bool ParseHex(std::string text, unsigned long* value) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoul(text.c_str(), &end, 16);
    return end != text.c_str() && *end == '\0';
}

// Two positions appear twice: port 1 pin 3 (PRB_MUX2 and PWR_EXT) and port 3 pin 0 (ROT_DATA and
// HW_BITFIELD). The order of entries therefore decides what FindPin returns.
const std::array<PinWiring, 22> kPins{{
    {"PLL_1_LOCKED", 3, 2, PinSource::Pll1Lock, 0},
    {"LC_ENA", 3, 23, PinSource::Output, 0},
    {"GPS_DETECT", 3, 28, PinSource::GpsDetect, 0},
    {"GPS_PWR_CTL", 1, 6, PinSource::Output, 0},
    {"GPS_PWR", 2, 25, PinSource::Output, 0},
    {"PRB_MUX0", 1, 1, PinSource::Output, 0},
    {"PRB_MUX1", 1, 2, PinSource::Output, 0},
    {"PRB_MUX2", 1, 3, PinSource::Output, 0},
    {"PRB_CTL0", 2, 24, PinSource::ProbeCtl0, 0},
    {"LED_SR", 1, 25, PinSource::Output, 1},
    {"LED_SG", 1, 26, PinSource::Output, 0},
    {"ROT_INT", 3, 30, PinSource::RotInt, 0},
    {"ROT_IQUIT", 2, 16, PinSource::Output, 0},
    {"ROT_DATA", 3, 0, PinSource::ReadsZero, 0},
    {"RES_GPIO0", 1, 0, PinSource::ResGpio0, 0},
    {"RES_GPIO1", 2, 21, PinSource::ResGpio1, 0},
    {"RES_GPIO2", 2, 26, PinSource::ResGpio2, 0},
    {"PWR_HOLD", 3, 27, PinSource::Output, 0},
    {"PWR_OFF", 2, 20, PinSource::PowerOff, 0},
    {"PWR_EXT", 1, 3, PinSource::PowerLine, 0},
    {"LI_TEST", 3, 31, PinSource::Output, 0},
    {"HW_BITFIELD", 3, 0, PinSource::ReadsZero, 0},
}};

}  // namespace

// ---- FPGA -------------------------------------------------------------------------------

bool Fpga::Configured() {
    // The state file is asked once; after that the cached answer holds until Download replaces it.
    if (!m_configured) m_configured = m_state.Configured();
    return *m_configured;
}

std::uint16_t Fpga::Download(const BYTE* data, std::size_t length) {
    std::uint16_t status = static_cast<std::uint16_t>(m_config->downloadStatus);
    bool ok = status == 0 && data != nullptr && length > 0;
    // A failed download also clears the state, here and in the file, so an FPGA that was
    // configured before stops answering.
    m_configured = ok;
    m_state.SetConfigured(ok);
    if (ok) {
        // A freshly configured FPGA starts with cleared registers and its counter running.
        m_regs.fill(0);
        m_runningSince = std::chrono::steady_clock::now();
    }
    return status;
}

void Fpga::LoadDefaults() {
    // Registers not listed in kDefaults keep their contents.
    for (const RegisterDefault& d : kDefaults) m_regs[d.reg] = d.value;
}

std::optional<std::uint32_t> Fpga::Override(unsigned reg) const {
    std::optional<std::uint32_t> result;
    ForEachAssignment(m_config->registerOverrides, [&](const std::string& key, const std::string& value) {
        unsigned long r = 0;
        unsigned long v = 0;
        // Both texts must parse, otherwise the item is ignored. Later matches replace earlier
        // ones, so the last entry for a register wins.
        if (ParseHex(key, &r) && ParseHex(value, &v) && r == reg) result = static_cast<std::uint32_t>(v);
    });
    return result;
}

void Fpga::Write(unsigned reg, std::uint32_t value) {
    if (!Configured() || reg >= kRegisters) return;
    if (reg == kDefaultsRegister) {
        // While the bit is set the parameter registers are held at their defaults.
        if (value & 1) LoadDefaults();
        // Stored after LoadDefaults, whose table also sets register 0x3E to zero; in the other
        // order the written value would be lost.
        m_regs[reg] = value;
        return;
    }
    if (reg == kTraceCounter) return;  // driven by the FPGA itself
    m_regs[reg] = value;
}

std::uint32_t Fpga::Read(unsigned reg) {
    // An FPGA without configuration answers nothing but zeros.
    if (!Configured() || reg >= kRegisters) return 0;
    // An override also beats the running trace counter, but not the missing configuration tested
    // above.
    if (std::optional<std::uint32_t> fixed = Override(reg)) return *fixed;
    if (reg == kTraceCounter) {
        if (!m_config->traceCounterRuns) return m_lastTrace;
        // The counter runs at 62.5 MHz; two reads never see the same address.
        auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                          m_runningSince)
                         .count() /
                     16;
        // One tick is 16 ns, so 1 ms gives 62500. Keeping only 32 bits makes the counter wrap
        // after about 68.7 seconds.
        std::uint32_t value = static_cast<std::uint32_t>(ticks);
        // Two reads can fall within the same 16 ns tick; the second one is then moved on by one.
        if (value == m_lastTrace) ++value;
        m_lastTrace = value;
        return value;
    }
    return m_regs[reg];
}

// ---- DDC --------------------------------------------------------------------------------

void Ddc::Write(std::uint16_t selector, std::uint16_t address, std::uint16_t value) {
    m_regs[{selector, address}] = value;
    ++m_writes;
}

std::uint16_t Ddc::Read(std::uint16_t selector, std::uint16_t address) const {
    std::optional<std::uint16_t> result;
    ForEachAssignment(m_config->registerOverrides, [&](const std::string& key, const std::string& value) {
        // The key holds selector and address, so it needs a colon of its own; an item such as
        // "1F:64CF" has none left in its key and is skipped.
        std::size_t colon = key.find(':');
        unsigned long s = 0;
        unsigned long a = 0;
        unsigned long v = 0;
        if (colon != std::string::npos && ParseHex(key.substr(0, colon), &s) && ParseHex(key.substr(colon + 1), &a) &&
            ParseHex(value, &v) && s == selector && a == address) {
            result = static_cast<std::uint16_t>(v);
        }
    });
    if (result) return *result;
    // Checked before the stored registers: a write to one of these addresses is kept and counted,
    // but reads still return the fixed value.
    for (const DdcFixed& f : kDdcVerification) {
        if (f.selector == selector && f.address == address) return f.value;
    }
    // A register that was never written reads zero, and the lookup does not create an entry for
    // it.
    auto it = m_regs.find({selector, address});
    return it == m_regs.end() ? 0 : it->second;
}

// ---- Pins and converter -----------------------------------------------------------------

const std::array<PinWiring, 22>& BoardPins() { return kPins; }

const PinWiring* FindPin(unsigned port, unsigned pin, bool preferInput) {
    const PinWiring* found = nullptr;
    for (const PinWiring& p : kPins) {
        if (p.port != port || p.pin != pin) continue;
        bool input = p.source != PinSource::Output;
        // The first match stands unless preferInput is set, when a later input replaces it. Port 1
        // pin 3 gives PWR_EXT with preferInput and PRB_MUX2 without.
        if (found == nullptr || (preferInput && input)) found = &p;
    }
    return found;
}

std::uint16_t ConverterDigits(double volts) {
    // Rounds to the nearest digit: 1.0 V is 444.78 and becomes 445.
    double digits = std::floor(volts / 2.3 * 1023.0 + 0.5);
    // The negated comparison also turns NaN into 0. Both limits are applied before the cast, which
    // is undefined for values outside the 16-bit range.
    if (!(digits > 0)) return 0;
    return digits > 1023 ? 1023 : static_cast<std::uint16_t>(digits);
}

}  // namespace sim_board
