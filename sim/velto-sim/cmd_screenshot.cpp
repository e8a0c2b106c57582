// velto-sim screenshot DIR FILE.png: saves what the display of a running program shows.
#include <cstring>
#include <sstream>

#include "Command.h"
#include "platform/imaging.h"
#include "sim_display/SimDisplay.h"

namespace velto_sim {
namespace {

// Fetches the picture of a running device's display and saves it in the format that the file
// name's ending selects. Run settles the format before it contacts the display, then checks the
// reply's status line and payload size against each other before it copies or writes a pixel.
const char kUsage[] =
    "usage: velto-sim screenshot DIR FILE\n"
    "\n"
    "Writes what the display of the device in DIR shows (the program in front, its whole\n"
    "framebuffer at one file pixel per display pixel) to FILE: PNG for FILE.png, JPEG for\n"
    "FILE.jpg or FILE.jpeg, 24-bit BMP for FILE.bmp. FILE is replaced only when the new\n"
    "picture is written completely.\n";

int Run(const std::vector<std::string>& args);

const Command kCommand{"screenshot", "save a running device's display as a PNG, JPEG or BMP file", kUsage, Run};

int Run(const std::vector<std::string>& args) {
    if (args.size() != 2) return UsageError(kCommand, "a device folder and a file name are needed");
    platform::PictureFileFormat format;
    if (!platform::PictureFileFormatOf(args[1], &format)) {
        return UsageError(kCommand, args[1] + " does not end in .png, .jpg, .jpeg or .bmp");
    }
    sim_display::RemoteReply reply;
    std::string error;
    if (!sim_display::SendRemoteCommand(args[0], "screenshot", &reply, &error)) return Fail("screenshot", error);
    // A good status starts with "ok " followed by width and height, such as "ok 320 240". Anything
    // else is passed on as the error text.
    if (reply.status.rfind("ok ", 0) != 0) return Fail("screenshot", reply.status);
    std::istringstream in(reply.status.substr(3));
    // Zero is the fallback: if the numbers are missing, the size test below refuses the reply.
    int w = 0, h = 0;
    in >> w >> h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    // Four bytes are expected per pixel, so 320 by 240 needs exactly 307200. The copy below relies
    // on this match.
    if (w <= 0 || h <= 0 || reply.payload.size() != pixels.size() * 4) {
        return Fail("screenshot", "the display sent no complete picture");
    }
    std::memcpy(pixels.data(), reply.payload.data(), pixels.size() * 4);
    if (!platform::WritePictureFile(args[1], pixels.data(), w, h, w, &error)) return Fail("screenshot", error);
    return kExitOk;
}

VELTO_SIM_COMMAND(kCommand);

}  // namespace
}  // namespace velto_sim
