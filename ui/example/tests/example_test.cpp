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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imaging.h"
#include "platform_testing/TempDevice.h"

// Runs the example program as a child process and judges it by its exit status, by what it prints
// and by the files it leaves. An Example object starts the child in its constructor, with output
// going to a temporary file that can be read while the child runs; Finish waits for the end, and
// the destructor kills a child that is still there and removes the file. RunExample does it in one
// go for tests with nothing to do in between. The environment declared here is copied for the
// child, less the names a test wants absent.
extern char** environ;

namespace {

struct ExampleRun {
    // Stays -1 when the child could not be started, did not end in time or was ended by a signal.
    int status = -1;
    std::string output;  // standard output and error
};

// The example as a process of its own; `unset` names environment variables it goes without.
class Example {
public:
    explicit Example(std::vector<std::string> args, const std::vector<std::string>& unset = {}) {
        // The process id keeps test processes running side by side apart, the counter the objects
        // within one process.
        m_out = std::filesystem::temp_directory_path() /
                ("velto-ui-example-out-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        args.insert(args.begin(), VELTO_UI_EXAMPLE);
        std::vector<char*> argv;
        // The pointers lead into the strings themselves, so args must be complete before this
        // loop: a later insert could move the strings. The same holds for env further down. Both
        // arrays end with a null pointer.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            bool drop = false;
            // Matches the whole name at the start of the entry: DISPLAY drops "DISPLAY=:0" but
            // keeps "WAYLAND_DISPLAY=...".
            for (const std::string& name : unset) drop = drop || entry.rfind(name + "=", 0) == 0;
            if (!drop) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The order counts: descriptor 1 is opened on the file first and then duplicated to 2.
        // Both share one file position, so output and errors follow each other and do not
        // overwrite.
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Example() {
        // -1 stands for no child, and kill with -1 would signal every process it may reach. The
        // wait after the kill collects the child so that no zombie stays behind.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove(m_out);
    }
    // Waits for the end (at most 30 s); the exit status, -1 when it had to be killed.
    ExampleRun Finish() {
        ExampleRun run;
        for (int i = 0; i < 30000 && m_pid > 0; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The child has been collected and its id may be given to another process, so the
                // destructor must not kill it.
                m_pid = -1;
                // A child ended by a signal gives -1, so a status of 0 after Ctrl-C proves that
                // the program caught the signal and left by itself.
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        run.output = Output();
        return run;
    }
    std::string Output() const {
        std::ifstream in(m_out);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Signal(int signal) const { kill(m_pid, signal); }

private:
    static inline int s_count = 0;
    std::filesystem::path m_out;
    pid_t m_pid = -1;
};

ExampleRun RunExample(std::vector<std::string> args, const std::vector<std::string>& unset = {}) {
    // The temporary lives until the end of this statement: the output is already in the result
    // when the destructor removes the file.
    return Example(std::move(args), unset).Finish();
}

// Polls up to 1000 times with 10 ms between, about ten seconds plus the time the condition itself
// takes.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
    // Equal sizes are a precondition of the loop below, which uses one index for both pictures.
    ASSERT_EQ(gw, ew);
    ASSERT_EQ(gh, eh);
    long differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16}) {
            // A pixel counts by its largest difference in one channel, so 3, 3, 3 passes and 0, 0,
            // 4 does not. The top byte is not compared.
            d = std::max(d, std::abs(static_cast<int>((got[i] >> shift) & 0xFF) -
                                     static_cast<int>((expected[i] >> shift) & 0xFF)));
        }
        if (d > 3) ++differing;
    }
    // One pixel in 200, or 0.5 %, may differ by more; in a picture of 800 x 480 that would be
    // 1920.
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
    // With the error code a missing directory gives an empty loop and no exception, so removing
    // the whole directory passes as well.
    for (const auto& entry : std::filesystem::directory_iterator(display, ec)) {
        EXPECT_EQ(entry.path().filename().string().rfind("frame-", 0), std::string::npos) << entry.path();
    }
}

TEST(UiExample, HeadlessItSaysWhereItsDisplayIsAndEndsByKeyOrCtrlC) {
    platform_testing::TempDevice device;
    std::filesystem::path socket = device.Run() / "display" / "remote.sock";
    // Both rounds use the same device, so the second also shows that the program can start again
    // where the first one ended.
    for (bool byKey : {true, false}) {
        Example example({"--headless", "--device", device.Root().string()});
        // The closing hint in the output is the sign that the program is up; the socket is looked
        // for and the key or signal sent after that.
        ASSERT_TRUE(WaitUntil([&] { return example.Output().find("ends it") != std::string::npos; }))
            << example.Output();
        EXPECT_NE(example.Output().find("served at " + socket.string()), std::string::npos) << example.Output();
        EXPECT_NE(example.Output().find("velto-sim key " + device.Root().string() + " POWER"), std::string::npos);
        ASSERT_TRUE(std::filesystem::exists(socket));
        if (byKey) {
            // Without VELTO_BUILD_DIR the simulator is looked for under the current directory.
            std::string sim = std::string(std::getenv("VELTO_BUILD_DIR") ? std::getenv("VELTO_BUILD_DIR") : ".") +
                              "/bin/velto-sim key " + device.Root().string() + " POWER";
            EXPECT_EQ(std::system(sim.c_str()), 0);
        } else {
            example.Signal(SIGINT);
        }
        EXPECT_EQ(example.Finish().status, 0) << (byKey ? "power key" : "Ctrl-C");
        EXPECT_FALSE(std::filesystem::exists(socket)) << (byKey ? "power key" : "Ctrl-C");
    }
}

TEST(UiExample, AskedForAWindowWithoutADesktopItSaysItRunsHeadless) {
    std::filesystem::path shot = std::filesystem::path(VELTO_ACTUAL_DIR) / "no-desktop.png";
    std::filesystem::create_directories(shot.parent_path());
    // Without the two display variables there is no desktop to connect to, and without
    // SDL_VIDEODRIVER the caller's environment cannot pick a driver that would do without one.
    ExampleRun run = RunExample({"--sdl", "--screenshot", shot.string()}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("running headless"), std::string::npos) << run.output;
}

}  // namespace
