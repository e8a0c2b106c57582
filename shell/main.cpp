// VeltoShell: the host program around the shell's WinMain. It runs on the simulated board
// of its device, which it installs before the shell starts, and shows its screens on the
// display chosen by --sdl / --headless (or VELTO_DISPLAY).
#include <cstdio>
#include <string>

#include "platform/device.h"
#include "platform/program.h"
#include "shell/Shell.h"
#include "sim_board/SimulatedBoard.h"
#include "sim_display/SimDisplay.h"

int main(int argc, char** argv) {
    std::string error;
    if (!platform::AttachDevice({}, &error) || !sim_board::InstallSimulatedBoard(&error)) {
        std::fprintf(stderr, "VeltoShell: %s\n", error.c_str());
        return 1;
    }
    sim_display::InstallDisplay(sim_display::OptionsFromCommandLine(&argc, argv));
    return PLAT_RunProgram(argc, argv, &WinMain);
}
