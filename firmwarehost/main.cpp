// FirmwareHost: the host program around the firmware's WinMain. It runs on the simulated
// board of its device and shows its screen on the simulated display. The user interface
// decides the exit code of a restart (33), which the host's WinMain leaves to it.
#include <cstdio>
#include <string>

#include "platform/device.h"
#include "platform/program.h"
#include "firmwarehost/Host.h"
#include "screenlib/Gui.h"
#include "sim_board/SimulatedBoard.h"
#include "sim_display/SimDisplay.h"

namespace {

// The exit code goes out through WinMain's result: a process whose threads are still winding
// down ends right after WinMain, before main could add the user interface's code.
int HostWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    const int result = WinMain(instance, previous, commandLine, show);
    return result == 0 ? static_cast<int>(GUI_GetExitCode()) : result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!platform::AttachDevice({}, &error) || !sim_board::InstallSimulatedBoard(&error)) {
        std::fprintf(stderr, "FirmwareHost: %s\n", error.c_str());
        return 1;
    }
    sim_display::InstallDisplay(sim_display::OptionsFromEnvironment());
    return PLAT_RunProgram(argc, argv, &HostWinMain);
}
