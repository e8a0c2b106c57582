// VeltoShell: the host program around the shell's WinMain.
#include "platform/program.h"
#include "shell/Shell.h"

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, &WinMain); }
