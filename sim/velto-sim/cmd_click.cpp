// velto-sim click DIR X Y: touches the display of a running device program.
#include <cstdlib>

#include "Command.h"
#include "sim_display/SimDisplay.h"

namespace velto_sim {
namespace {

// Turns three text arguments into one "click X Y" command for the device's program and maps the
// answer to an exit status. Both coordinates are checked before anything is sent, so a malformed
// number is a usage error, while a failed exchange or a reply other than "ok" is a command
// failure.
const char kUsage[] =
    "usage: velto-sim click DIR X Y\n"
    "\n"
    "Touches the display of the device in DIR (the program in front) at pixel (X, Y): the\n"
    "window under the point receives WM_LBUTTONDOWN and WM_LBUTTONUP.\n";

int Run(const std::vector<std::string>& args);

const Command kCommand{"click", "touch a running device's display at a point", kUsage, Run};

bool Coordinate(const std::string& text, int* value) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use: "12px" leaves end at 'p' and is refused.
    // "4095" passes, "4096" does not, and value is written only on success.
    if (text.empty() || *end != '\0' || v < 0 || v > 4095) return false;
    *value = static_cast<int>(v);
    return true;
}

int Run(const std::vector<std::string>& args) {
    int x = 0, y = 0;
    if (args.size() != 3) return UsageError(kCommand, "a device folder, X and Y are needed");
    if (!Coordinate(args[1], &x) || !Coordinate(args[2], &y)) {
        return UsageError(kCommand, "X and Y are pixel numbers from 0");
    }
    sim_display::RemoteReply reply;
    std::string error;
    if (!sim_display::SendRemoteCommand(args[0], "click " + std::to_string(x) + " " + std::to_string(y), &reply,
                                        &error)) {
        return Fail("click", error);
    }
    if (reply.status != "ok") return Fail("click", reply.status);
    return kExitOk;
}

VELTO_SIM_COMMAND(kCommand);

}  // namespace
}  // namespace velto_sim
