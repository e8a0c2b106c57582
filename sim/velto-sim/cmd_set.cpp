// velto-sim set DIR SECTION.KEY=VALUE ...: changes the simulated board of a device.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "sim_board/BoardFile.h"

namespace velto_sim {
namespace {

// Changes values in a device's board.ini from the command line. Run checks the arguments, parses
// them into a list and passes the whole list to SetBoardValues in a single call, then prints the
// changes that call reports. A mistake in any argument ends the command before the file is
// touched.
const char* const kUsage =
    "usage: velto-sim set DIR SECTION.KEY=VALUE ...\n"
    "\n"
    "Changes values of DIR/board.ini, the simulated board of the device in DIR, all in one\n"
    "step: a running program of the device sees all changes at its next driver call, or\n"
    "none. Comments and layout of the file stay. Only keys the board knows are taken, and\n"
    "only values of their kind (switches are true or false). Prints each change.\n"
    "\n"
    "Examples:\n"
    "  velto-sim set DIR Power.ExternalPower=true          plug the charger in\n"
    "  velto-sim set DIR Power.BatteryVolts=6.4            run the battery down\n"
    "  velto-sim set DIR PWM1.Present=false                remove a driver\n"
    "  velto-sim set DIR CpuEeprom.StuckAfterWrite=true    an EEPROM that stops acknowledging\n"
    "  velto-sim set DIR RfBoard.LockBand3=0F              a PLL state the self-test rejects\n";

int Run(const std::vector<std::string>& args);

const Command kSet = {"set", "change the simulated board of a device (board.ini)", kUsage, &Run};
VELTO_SIM_COMMAND(kSet);

int Run(const std::vector<std::string>& args) {
    // Also guarantees that args[0] exists for the lines below; the message tells a missing folder
    // from a missing setting.
    if (args.size() < 2) return UsageError(kSet, args.empty() ? "DIR is missing" : "no SECTION.KEY=VALUE given");
    const std::filesystem::path dir = args[0];
    std::error_code ec;
    // The error_code overload reports a bad path as false instead of throwing, so a missing folder
    // ends in the same message as a missing file.
    if (!std::filesystem::is_regular_file(dir / "board.ini", ec)) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of string operator+.
        std::string message = "'";
        message.append(dir.string()).append("' is not a device with a board.ini");
        return Fail("set", message);
    }
    std::vector<sim_board::BoardSetting> settings;
    // Parsing finishes before anything is written. With one good and one malformed setting, the
    // good one is not applied either.
    for (std::size_t i = 1; i < args.size(); ++i) {
        sim_board::BoardSetting setting;
        std::string error;
        if (!sim_board::ParseBoardSetting(args[i], &setting, &error)) return UsageError(kSet, error);
        settings.push_back(setting);
    }
    std::vector<std::string> changes;
    std::string error;
    // On failure the command returns before the loop below, so no change is printed as done.
    if (!sim_board::SetBoardValues(dir, settings, &changes, &error)) return Fail("set", error);
    for (const std::string& change : changes) std::printf("%s\n", change.c_str());
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
