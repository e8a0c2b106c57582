// A copy of the demo device for one test, booted in the test process: its board installed
// from its board.ini, its stores filled as a firmware leaves them, the test firmware named
// in "\Windows\startup.txt", time scale 0.
#pragma once

#include <map>
#include <string>

#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace shell_tests {

// One value of an executed test's registry entry "_SelfTest\Test<n>".
struct RegistryEntry {
    std::wstring name, step, state, comment;
    long errorCode = -1;
    long blinkCode = -1;
};

// What a store holds after a boot, read as the shell's stores read it.
struct StoreState {
    bool trusted = false;
    unsigned long pending = 0;  // deletions still to do
    unsigned long valid = 0;
};

class DemoDevice {
public:
    // `fillStores`: data sets in the three stores, a few marked for deletion.
    explicit DemoDevice(bool fillStores = false);
    ~DemoDevice();

    platform_testing::TempDevice& Temp() { return m_device; }
    // Sets KEY in SECTION of board.ini (the running board sees it at its next call).
    void SetBoard(const std::string& section, const std::string& key, const std::string& value);
    // Appends a parameter line to the device parameter file the demo product reads last.
    void SetParameter(const std::string& line);
    // Sets one registry text value below HKEY_LOCAL_MACHINE.
    void SetRegistryText(const std::wstring& key, const std::wstring& name, const std::wstring& value);
    // What the test firmware does at each start: "0", "33 33 0", "crash" ...
    void SetFirmwarePlan(const std::string& plan);

    // One boot: fresh board and logs, WinMain; the console output is kept.
    int Boot();

    const std::string& Console() const { return m_console; }
    std::string Trace() const;
    std::string DebugLog() const;
    std::string FirmwareLog() const;
    int FirmwareStarts() const;
    int PowerOffs() const;
    long RegistryCount() const;
    RegistryEntry RegistryTest(int n) const;
    // store: 0 data sets, 1 screenshots, 2 demodulation recordings (eDL_STORE).
    StoreState Store(int store) const;
    // Removes the store's TOC files, as a power cut while writing them would leave it.
    void BreakStore(int store);
    // Links another program file to the test firmware.
    void LinkFirmware(const std::wstring& cePath);
    sim_board::SimulatedBoard& Board() { return *m_board; }

private:
    platform_testing::TempDevice m_device;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;
    std::string m_console;
};

// How often `part` occurs in `text`.
int CountOf(const std::string& text, const std::string& part);

}  // namespace shell_tests
