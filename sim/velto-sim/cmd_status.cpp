// velto-sim status DIR: the simulated board as a user would look at the real one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "sim_board/BoardFile.h"

namespace velto_sim {
namespace {

// Prints a readable report on a device's simulated board. Run checks that the folder holds a
// board.ini, has ReadDeviceBoardStatus fill a status structure, and prints its formatted text
// under a heading with the folder's name.
const char* const kUsage =
    "usage: velto-sim status DIR\n"
    "\n"
    "Shows the simulated board of the device in DIR: the status LEDs and the RF band and\n"
    "frequency as the program that drove the board last left them, the power line, battery\n"
    "and buffer battery, whether the FPGA holds a configuration, temperatures, attached\n"
    "accessories, positioning and compass, and every fault board.ini injects.\n";

int Run(const std::vector<std::string>& args);

const Command kStatus = {"status", "show the state of a device's simulated board", kUsage, &Run};
VELTO_SIM_COMMAND(kStatus);

int Run(const std::vector<std::string>& args) {
    // Exactly one argument is taken; the message depends on whether there are none or too many.
    if (args.size() != 1) return UsageError(kStatus, args.empty() ? "DIR is missing" : "too many arguments");
    const std::filesystem::path dir = args[0];
    std::error_code ec;
    // Tested first so that a wrong folder gets a plain message. With the error_code argument a
    // failing lookup gives false and throws nothing.
    if (!std::filesystem::is_regular_file(dir / "board.ini", ec)) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of string operator+.
        std::string message = "'";
        message.append(dir.string()).append("' is not a device with a board.ini");
        return Fail("status", message);
    }
    sim_board::DeviceBoardStatus status;
    std::string error;
    if (!sim_board::ReadDeviceBoardStatus(dir, &status, &error)) return Fail("status", error);
    // No newline follows the formatted text, so its last line has to bring its own.
    std::printf("Board of %s\n%s", dir.string().c_str(), sim_board::FormatDeviceBoardStatus(status).c_str());
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
