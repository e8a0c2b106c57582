// velto-sim key DIR KEY...: presses keys on the display of a running device program.
#include "Command.h"
#include "sim_display/SimDisplay.h"

namespace velto_sim {
namespace {

// Checks the key names and forwards them as one request to the running device program, then turns
// the reply into an exit status. Run parses each name before anything is sent, so a misspelt key
// leaves the device untouched. The command entry and Run refer to each other, hence the forward
// declaration.
const char kUsage[] =
    "usage: velto-sim key DIR KEY...\n"
    "\n"
    "Presses the keys, in order, for the program in front on the display of the device in DIR\n"
    "(through DIR/run/display/remote.sock); all of them reach it or none. Key names (any case):\n"
    "  F1 ... F20        soft keys F1-F12, F15/F16 antenna handle, F19, F20\n"
    "  POWER             the power key (F20)\n"
    "  0 ... 9           digits; NUM0 ... NUM9 the keypad digits\n"
    "  SPACE RETURN ENTER ESCAPE ESC BACK BACKSPACE TAB LEFT RIGHT\n"
    "  ALT MENU DECIMAL POINT\n"
    "  UP DOWN           one step of the rotary knob; KNOB+N / KNOB-N for N steps (1..127)\n"
    "  VK:N              any virtual key by number (0..255)\n";

int Run(const std::vector<std::string>& args);

const Command kCommand{"key", "press keys on a running device's display", kUsage, Run};

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) return UsageError(kCommand, "a device folder and at least one key are needed");
    std::string request = "key";
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The parsed action is dropped: parsing here just validates, and the names go out as
        // typed, for example "key F1 KNOB+3".
        sim_display::KeyAction action;
        if (!sim_display::ParseKeyName(args[i], &action)) return UsageError(kCommand, "unknown key '" + args[i] + "'");
        request += " " + args[i];
    }
    sim_display::RemoteReply reply;
    std::string error;
    if (!sim_display::SendRemoteCommand(args[0], request, &reply, &error)) return Fail("key", error);
    // A request that was delivered can still be refused; a status other than "ok" then becomes the
    // error text.
    if (reply.status != "ok") return Fail("key", reply.status);
    return kExitOk;
}

VELTO_SIM_COMMAND(kCommand);

}  // namespace
}  // namespace velto_sim
