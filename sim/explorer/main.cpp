// The demo device's "\Windows\explorer.exe": stands for the CE desktop. It only records that
// it ran, in <device>/run/explorer.log, and ends.
#include <fstream>

#include "platform/device.h"
#include "platform/program.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand) {
    std::ofstream log(platform::DeviceRunDir() / "explorer.log", std::ios::app | std::ios::binary);
    log << "explorer.exe started, pid " << GetCurrentProcessId() << ", command line \""
        << PLAT_WideToUtf8(commandLine != nullptr ? commandLine : L"") << "\"\n";
    return log.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, &WinMain); }
