// Attaching a device together with its simulated board, for the commands that reach the
// CPU module EEPROM (the stores' checksum slots) the way the device's programs do.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "sim_board/SimulatedBoard.h"

namespace velto_sim {

// False (with one line in *error) when DIR is not a device or its board.ini cannot be read.
// A bus 2 that cannot be opened (a fault board.ini injects) is only reported on standard
// error: the command goes on, and the EEPROM accesses then fail as on the device.
inline bool AttachDeviceWithBoard(const char* command, const std::filesystem::path& dir, std::string* error) {
    if (!platform::AttachDevice(dir, error) || !sim_board::InstallSimulatedBoard(error)) return false;
    if (I2C_Init(2) != RET_OK) {
        std::fprintf(stderr, "velto-sim %s: warning: I2C bus 2 does not open, the EEPROM checksum slots are out of reach\n",
                     command);
    }
    return true;
}

}  // namespace velto_sim
