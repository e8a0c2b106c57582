// board.ini as a user changes it and the board's state as a user looks at it: the
// library side of `velto-sim set` and `velto-sim status`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim_board/BoardConfig.h"

namespace sim_board {

struct BoardSetting {
    std::string section;
    std::string key;
    std::string value;
};

// "Section.Key=Value" (the section ends at the first dot, the key at the first "=").
// False with one readable line in *error for malformed text, a key board.ini does not
// have, or a value its key does not take (switches are true or false).
bool ParseBoardSetting(const std::string& text, BoardSetting* setting, std::string* error);

// Applies the settings to <device>/board.ini in one atomic replacement: a running program
// sees all of them or none. Comments and layout stay; a key the file lacks is added to its
// section. *changes (optional) receives one line per setting ("Power.BatteryVolts: 7.6 ->
// 6.8").
bool SetBoardValues(const std::filesystem::path& deviceRoot, const std::vector<BoardSetting>& settings,
                    std::vector<std::string>* changes, std::string* error);

// The text of board.ini with the settings applied, as SetBoardValues writes it. False when
// the device's INI reader would not read a setting back as given.
bool EditBoardIniText(const std::string& text, const std::vector<BoardSetting>& settings, std::string* updated,
                      std::string* error);

// What `velto-sim status` shows of a device's board.
struct DeviceBoardStatus {
    BoardConfig config;
    bool driven = false;  // a program of the device has driven the board since it was created
    bool ledRed = true;   // LED_SR lights at power-up
    bool ledGreen = false;
    bool liTest = false;
    bool gpsPower = false;
    bool fpgaConfigured = false;
    bool rfInitialised = false;
    int rfBand = 4;
    double rfFrequencyHz = 0;
    double synthesizerHz = 0;
    unsigned pllLock = 0;
    unsigned dacCode = 0;
    bool padInserted = false;
    // Drivers and chips that are absent or failing, and the other fault settings in force.
    std::vector<std::string> faults;
};
bool ReadDeviceBoardStatus(const std::filesystem::path& deviceRoot, DeviceBoardStatus* status, std::string* error);
std::string FormatDeviceBoardStatus(const DeviceBoardStatus& status);

}  // namespace sim_board
