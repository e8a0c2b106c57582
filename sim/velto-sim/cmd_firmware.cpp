// velto-sim firmware DIR quit | restart | status: acts on the device's running firmware as
// its user would, and shows its state.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "screenlib/Gui.h"

namespace velto_sim {
namespace {

// Acts on a device in two ways: status copies a text file from the device's run directory to
// standard output, while quit and restart set a named event that the running firmware holds. The
// device is attached first, before the run directory is asked for or an event is opened. Success
// of quit or restart means only that the request was signalled; the command does not wait for the
// firmware to end.
const char* const kUsage =
    "usage: velto-sim firmware DIR quit | restart | status\n"
    "\n"
    "Acts on the firmware (FirmwareHost) running on the device in DIR as its user would:\n"
    "  quit     switch off: the firmware quits, leaves the colour scheme for the shell and\n"
    "           sends it \"VeltoShutdown\"; the shell then cleans up and powers off\n"
    "  restart  choose a restart in the firmware's menus: the firmware ends with exit\n"
    "           code 33 and the shell starts it again\n"
    "  status   the firmware's state as it last published it (about once a second): its\n"
    "           threads, the system checker's jobs, tick and elapsed time, the battery\n"
    "           record and the quit request\n"
    "quit and restart fail when no firmware with a user interface runs on the device.\n"
    "board.ini's [Firmware] section scripts the same for unattended boots: RunSeconds,\n"
    "Then (quit or restart) and Restarts.\n";

int Run(const std::vector<std::string>& args);

const Command kFirmware = {"firmware", "quit, restart or show the device's running firmware", kUsage, &Run};
VELTO_SIM_COMMAND(kFirmware);

// A file that cannot be opened gives the same empty text as an empty one, and Run takes both to
// mean that no status was published.
std::string ReadText(const std::filesystem::path& file) {
    std::string text;
    if (std::FILE* in = std::fopen(file.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

// Signals the user interface's event; only a running firmware holds it.
bool Signal(const wchar_t* name) {
    // CreateEventW opens the event if the name exists and creates it otherwise; only the last
    // error tells the two apart, so it is read before another call can change it.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
    if (event == nullptr) return false;
    const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
    if (running) SetEvent(event);
    // If the event was created just now, closing its only handle removes it again, so asking
    // leaves nothing that a later call could mistake for a running firmware.
    CloseHandle(event);
    return running;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() != 2) return UsageError(kFirmware, args.size() < 2 ? "DIR and an action are needed" : "too many arguments");
    const std::string& action = args[1];
    // The action is checked before the device is attached, so a typo is a usage error whatever the
    // state of the device.
    if (action != "quit" && action != "restart" && action != "status") {
        return UsageError(kFirmware, "unknown action '" + action + "'");
    }
    std::string error;
    if (!platform::AttachDevice(args[0], &error)) return Fail("firmware", error);
    const std::filesystem::path statusFile = platform::DeviceRunDir() / "firmware-status.ini";
    if (action == "status") {
        const std::string status = ReadText(statusFile);
        if (status.empty()) return Fail("firmware", "no firmware has run on this device since its last boot");
        std::fputs(status.c_str(), stdout);
        return kExitOk;
    }
    const bool quit = action == "quit";
    if (!Signal(quit ? GUI_SWITCH_OFF_EVENT : GUI_RESTART_EVENT)) {
        return Fail("firmware", "no firmware with a user interface is running on this device");
    }
    std::printf("%s requested\n", quit ? "switch-off" : "restart");
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
