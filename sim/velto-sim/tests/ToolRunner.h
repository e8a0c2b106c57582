// What the velto-sim tests share: they run the built tool as a technician does from a shell
// and look at what it printed and wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velto_sim_testing {

// The folder of the built programs: $VELTO_BUILD_DIR/bin under CTest, else the test's own.
std::filesystem::path BinDir();

// The bytes of a host file (empty when missing); writing creates the file's folders.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// How many line ends a text holds.
int Lines(const std::string& text);

// A fresh folder below the temporary directory, or an empty path when none can be made.
std::filesystem::path MakeScratchFolder(const std::string& prefix);
void RemoveScratchFolder(const std::filesystem::path& folder);

struct ToolOptions {
    // A run still going after this is killed and fails the test.
    int seconds = 60;
    // Standard error goes into `out`, interleaved as it is on a terminal.
    bool errorIntoOutput = false;
    // "NAME=value" entries that are added to the test's environment or replace one of it.
    std::vector<std::string> environment;
};

struct ToolResult {
    int exitCode = -1;  // -1: it did not start, was killed or died from a signal
    std::string out;
    std::string err;

    // Whether one of the output's lines is exactly `line`.
    bool Has(const std::string& line) const;
};

// Runs velto-sim with the arguments and waits for its end.
ToolResult RunVeltoSim(const std::vector<std::string>& arguments, const ToolOptions& options = {});

}  // namespace velto_sim_testing
