// Subcommands of velto-sim. Each lives in its own file and registers itself with
// VELTO_SIM_COMMAND, so adding a command touches no shared table.
//
// Exit status: 0 success, 1 failure (one clear line on standard error), 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace velto_sim {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Command {
    const char* name;     // "new", "boot", ...
    const char* summary;  // one line for the overview
    const char* usage;    // the full --help text of the command
    int (*run)(const std::vector<std::string>& args);  // arguments after the command name
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Prints "velto-sim <command>: <message>" on standard error and returns kExitFailure.
int Fail(const char* command, const std::string& message);
// Prints the usage problem and the command's usage on standard error, returns kExitUsage.
int UsageError(const Command& command, const std::string& message);
// True when args ask for help ("--help" or "-h" anywhere).
bool WantsHelp(const std::vector<std::string>& args);

}  // namespace velto_sim

#define VELTO_SIM_CONCAT_INNER(a, b) a##b
#define VELTO_SIM_CONCAT(a, b) VELTO_SIM_CONCAT_INNER(a, b)
#define VELTO_SIM_COMMAND(...) \
    static const bool VELTO_SIM_CONCAT(s_registered_, __LINE__) = ::velto_sim::RegisterCommand({__VA_ARGS__})
