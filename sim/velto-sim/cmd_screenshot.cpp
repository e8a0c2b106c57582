// velto-sim screenshot DIR FILE.png: saves what the display of a running program shows.
#include <cstring>
#include <sstream>

#include "Command.h"
#include "platform/imaging.h"
#include "sim_display/SimDisplay.h"

namespace velto_sim {
namespace {

const char kUsage[] =
    "usage: velto-sim screenshot DIR FILE.png\n"
    "\n"
    "Writes what the display of the program running on the device in DIR shows (its whole\n"
    "framebuffer, at one file pixel per display pixel) to FILE.png.\n";

int Run(const std::vector<std::string>& args);

const Command kCommand{"screenshot", "save a running device's display as a PNG file", kUsage, Run};

int Run(const std::vector<std::string>& args) {
    if (args.size() != 2) return UsageError(kCommand, "a device folder and a file name are needed");
    sim_display::RemoteReply reply;
    std::string error;
    if (!sim_display::SendRemoteCommand(args[0], "screenshot", &reply, &error)) return Fail("screenshot", error);
    if (reply.status.rfind("ok ", 0) != 0) return Fail("screenshot", reply.status);
    std::istringstream in(reply.status.substr(3));
    int w = 0, h = 0;
    in >> w >> h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    std::memcpy(pixels.data(), reply.payload.data(), pixels.size() * 4);
    if (!platform::WritePngFile(args[1], pixels.data(), w, h, w)) {
        return Fail("screenshot", "cannot write " + args[1]);
    }
    return kExitOk;
}

VELTO_SIM_COMMAND(kCommand);

}  // namespace
}  // namespace velto_sim
