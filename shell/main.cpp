// VeltoShell: the host program around the shell's WinMain. It runs on the simulated board
// of its device, which it installs before the shell starts.
#include <cstdio>
#include <string>

#include "platform/device.h"
#include "platform/program.h"
#include "shell/Shell.h"
#include "sim_board/SimulatedBoard.h"

int main(int argc, char** argv) {
    std::string error;
    if (!platform::AttachDevice({}, &error) || !sim_board::InstallSimulatedBoard(&error)) {
        std::fprintf(stderr, "VeltoShell: %s\n", error.c_str());
        return 1;
    }
    return PLAT_RunProgram(argc, argv, &WinMain);
}
