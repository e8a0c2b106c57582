// docs/user-guide.md stays true: its sh blocks run in order, as a reader would type them,
// in one scratch folder with the built programs on the PATH.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// Only a line that is exactly "```sh" opens a block, so an indented fence or one with a trailing
// blank is passed over, and fences of other languages are skipped with their text. Each block
// keeps its line ends. A block still open at the end of the text fails the test and is not
// returned.
std::vector<std::string> ShellBlocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    std::istringstream in(markdown);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```sh") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    EXPECT_FALSE(inside) << "an sh block is not closed";
    return blocks;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(UserGuide, EveryCommandRunsAsWritten) {
    const std::vector<std::string> blocks = ShellBlocks(ReadFile(VELTO_USER_GUIDE));
    ASSERT_FALSE(blocks.empty()) << VELTO_USER_GUIDE;
    const fs::path scratch = MakeScratchFolder("velto-user-guide");
    ASSERT_FALSE(scratch.empty());
    // The folder must be absolute because the command changes directory before any program is
    // looked up. "$PATH" stands outside the single quotes, so the shell still expands it.
    const std::string environment = "PATH=" + Quoted(fs::absolute(BinDir())) + ":\"$PATH\" VELTO_TIME_SCALE=0.05 " +
                                    "VELTO_DISPLAY=headless";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const fs::path script = scratch / ("block-" + std::to_string(i) + ".sh");
        const fs::path out = scratch / ("block-" + std::to_string(i) + ".out");
        WriteFile(script, blocks[i]);
        // With -e a block stops at its first failing command instead of reporting just the last
        // one. A block cut off by timeout exits with 124, so it fails too.
        const std::string command = "cd " + Quoted(scratch) + " && " + environment + " timeout 300 sh -e " +
                                    Quoted(script) + " > " + Quoted(out) + " 2>&1";
        // std::system returns a wait status, not an exit code, hence the two macros.
        const int status = std::system(command.c_str());
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(ok) << "block " << i << " of the guide:\n" << blocks[i] << "--- gave:\n" << ReadFile(out);
        if (!ok) break;  // the later blocks build on this one
    }
    RemoveScratchFolder(scratch);
}

}  // namespace
