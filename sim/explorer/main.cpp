// The demo device's "\Windows\explorer.exe": stands for the CE desktop. It only records that
// it ran, in <device>/run/explorer.log, and ends.
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/device.h"
#include "platform/program.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand) {
    const std::string line = "explorer.exe started, pid " + std::to_string(GetCurrentProcessId()) +
                             ", command line \"" + PLAT_WideToUtf8(commandLine != nullptr ? commandLine : L"") +
                             "\"\n";
    // Below the device folder: a link in run/ cannot lead the record out of it.
    int fd = platform::OpenBelowDevice(platform::DeviceRoot(), platform::DeviceRunDir() / "explorer.log",
                                       O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return 1;
    const bool whole = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, &WinMain); }
