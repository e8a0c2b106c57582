// velto-sim: creates, boots and inspects simulated devices.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"

namespace velto_sim {

// The vector is a local static, built on the first call, so a command registered while another
// source's statics are still being initialized finds it ready whatever the order of the sources.
std::vector<Command>& MutableCommands() {
    static std::vector<Command> commands;
    return commands;
}

// The result is true in every case, so a call can initialize a namespace-scope variable and
// register before main runs. Duplicate names are not refused: main runs the first match.
bool RegisterCommand(const Command& command) {
    MutableCommands().push_back(command);
    return true;
}

const std::vector<Command>& Commands() { return MutableCommands(); }

int Fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "velto-sim %s: %s\n", command, message.c_str());
    return kExitFailure;
}

// Unlike Fail, this prints the usage text after the message and returns the code for a wrong call
// rather than for failed work.
int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "velto-sim %s: %s\n\n%s", command.name, message.c_str(), command.usage);
    return kExitUsage;
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

}  // namespace velto_sim

namespace {

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: velto-sim COMMAND [ARGS...]   (velto-sim COMMAND --help for details)\n\ncommands:\n");
    for (const velto_sim::Command& command : velto_sim::Commands()) {
        std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(stderr);
        return velto_sim::kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return velto_sim::kExitOk;
    }
    // At least one argument is certain here, so argv + 2 is at most argv + argc and a bare command
    // gets an empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const velto_sim::Command& command : velto_sim::Commands()) {
        if (name == command.name) {
            // Help wins wherever it stands among the arguments, so the command never runs with it.
            if (velto_sim::WantsHelp(args)) {
                std::fputs(command.usage, stdout);
                return velto_sim::kExitOk;
            }
            return command.run(args);
        }
    }
    std::fprintf(stderr, "velto-sim: unknown command '%s'\n\n", name.c_str());
    PrintOverview(stderr);
    return velto_sim::kExitUsage;
}
