// The status LEDs' trace: every write of LED_SR or LED_SG as one line of <device>/run/leds.log,
// so that a technician (and the scenario matrix) can read the blink codes afterwards, however
// short the pulses were. Always on: LED writes are few. Lines of all programs of the device
// go to the same file, each written in one piece:
//
//     8412345 pid 4242 FirmwareHost.exe LED_SG=1 -> LED_SR=0 LED_SG=1
//
// (milliseconds of the host's monotonic clock, as in the bus trace; the program; the pin
// written; both LEDs after the write).
#pragma once

#include <filesystem>

namespace sim_board {

class LedTrace {
public:
    explicit LedTrace(std::filesystem::path deviceRoot) : m_root(std::move(deviceRoot)) {}
    ~LedTrace();
    LedTrace(const LedTrace&) = delete;
    LedTrace& operator=(const LedTrace&) = delete;

    // The LEDs as the device shows them before this program drives one: what the last line
    // of the trace left, as the pins keep their levels from one program to the next (the
    // firmware's writes reach the shell's board this way). False when there is nothing to
    // take over: no trace, or the device was switched off since (the power-up levels hold).
    bool TakeOver(bool* red, bool* green);
    // `pin` is "LED_SR" or "LED_SG"; red and green are both LEDs after the write.
    void Write(const char* pin, bool level, bool red, bool green);

    static std::filesystem::path File(const std::filesystem::path& deviceRoot);

private:
    std::filesystem::path m_root;
    int m_fd = -1;
    bool m_failed = false;
};

}  // namespace sim_board
