// velto-ui-example as a user runs it: its help, its picture against the one in the docs,
// and what it leaves on a device when it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging.h"
#include "platform_testing/TempDevice.h"

extern char** environ;

namespace {

struct ExampleRun {
    int status = -1;
    std::string output;
};

ExampleRun RunExample(std::vector<std::string> args) {
    std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("velto-ui-example-out-" + std::to_string(getpid()));
    args.insert(args.begin(), VELTO_UI_EXAMPLE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ExampleRun run;
    pid_t pid = -1;
    bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return run;
    for (int i = 0; i < 30000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (run.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    std::filesystem::remove(out);
    return run;
}

TEST(UiExample, HelpSaysHowToRunIt) {
    ExampleRun help = RunExample({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: velto-ui-example", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--device DIR"), std::string::npos);
    EXPECT_EQ(RunExample({"--no-such-option"}).status, 2);
}

// The picture in docs/display.md is what the program draws. Text may differ by a few
// levels with another FreeType release (as in the reference-image tests), nothing else.
TEST(UiExample, ItsPictureIsTheOneInTheDocs) {
    std::filesystem::path actual = std::filesystem::path(VELTO_ACTUAL_DIR) / "ui-example.png";
    std::filesystem::create_directories(actual.parent_path());
    ASSERT_EQ(RunExample({"--headless", "--screenshot", actual.string()}).status, 0);
    std::vector<std::uint32_t> got, expected;
    int gw = 0, gh = 0, ew = 0, eh = 0;
    ASSERT_TRUE(platform::ReadPngFile(actual, &got, &gw, &gh));
    ASSERT_TRUE(platform::ReadPngFile(VELTO_DOCS_PICTURE, &expected, &ew, &eh)) << "missing " << VELTO_DOCS_PICTURE;
    ASSERT_EQ(gw, ew);
    ASSERT_EQ(gh, eh);
    long differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16}) {
            d = std::max(d, std::abs(static_cast<int>((got[i] >> shift) & 0xFF) -
                                     static_cast<int>((expected[i] >> shift) & 0xFF)));
        }
        if (d > 3) ++differing;
    }
    EXPECT_LE(differing, static_cast<long>(got.size() / 200))
        << differing << " pixels differ from " << VELTO_DOCS_PICTURE << "; see " << actual;
}

TEST(UiExample, OnADeviceItTakesItsDisplayAwayWhenItEnds) {
    platform_testing::TempDevice device;
    std::filesystem::path shot = device.Root() / "shot.png";
    ASSERT_EQ(RunExample({"--headless", "--device", device.Root().string(), "--screenshot", shot.string()}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(shot));
    std::filesystem::path display = device.Run() / "display";
    EXPECT_FALSE(std::filesystem::exists(display / "remote.sock"));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(display, ec)) {
        EXPECT_EQ(entry.path().filename().string().rfind("frame-", 0), std::string::npos) << entry.path();
    }
}

}  // namespace
