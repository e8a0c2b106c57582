// The headless display, the remote control socket, and velto-sim's key, click and
// screenshot commands driving a display in this process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/imaging.h"
#include "platform/wingdi.h"
#include "platform_testing/TempDevice.h"
#include "sim_display/SimDisplay.h"

// Handed to posix_spawn so that the started programs inherit this process's environment.
extern char** environ;

namespace {

// Shared by the window procedure, which has no access to the fixture, and the tests. It outlives
// each test, so SetUp clears it.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Turns input into text the tests can compare, and tells the two windows apart by the first letter
// of their title. Key-up messages are not recorded, so a press and release leave one entry.
LRESULT Recorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    wchar_t name[16] = {};
    GetWindowTextW(hwnd, name, 16);
    std::string who = name[0] == L'c' ? "child" : "main";
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Bits 16 to 23 of lParam are read as a signed byte: a knob turn of -2 arrives as 0xFE
            // and is logged as "-2", while a plain key logs 0.
            Log().push_back(who + " down " + std::to_string(wParam) + " " +
                            std::to_string(static_cast<signed char>((lParam >> 16) & 0xFF)));
            return 0;
        case WM_LBUTTONDOWN:
            // The position is relative to the window that was hit: display point 110,60 on the
            // child at 100,50 is logged as 10,10.
            Log().push_back(who + " touch " + std::to_string(GET_X_LPARAM(lParam)) + "," +
                            std::to_string(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            // Two distinct fills let a screenshot show which window covers a pixel.
            HBRUSH b = CreateSolidBrush(who == "child" ? RGB(0, 200, 0) : RGB(200, 0, 0));
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Dispatches what is queued and returns without blocking. The bound of 10000 messages keeps a
// window that posts without end from hanging the test.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

// A headless display served from this process on a temporary device. The main window fills 800 x
// 480, and the child covers x 100 to 139 and y 50 to 79, so a click inside that area must reach
// the child and not its parent.
class RemoteDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        sim_display::DisplayOptions options;
        options.mode = sim_display::Mode::Headless;
        ASSERT_TRUE(sim_display::InstallDisplay(options));
        WNDCLASSW wc{};
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = L"RemoteRecorder";
        RegisterClassW(&wc);
        m_main = CreateWindowExW(0, L"RemoteRecorder", L"main", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        m_child = CreateWindowExW(0, L"RemoteRecorder", L"child", WS_CHILD | WS_VISIBLE, 100, 50, 40, 30, m_main,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(m_child, nullptr);
        // Creation and first paint are handled here, before the log is cleared, so a test sees
        // just the input it caused.
        Pump();
        Log().clear();
    }
    void TearDown() override {
        // A test that destroys the main window itself sets m_main to null first. Destroying the
        // parent takes the child with it.
        if (m_main != nullptr) DestroyWindow(m_main);
        Pump();
        platform::ShutdownDisplay();
    }
    // Fails the test when no answer arrives. A refused request is still an answer, so its "error
    // ..." status is returned for comparison.
    sim_display::RemoteReply Send(const std::string& request) {
        sim_display::RemoteReply reply;
        std::string error;
        EXPECT_TRUE(sim_display::SendRemoteCommand(m_device.Root(), request, &reply, &error)) << error;
        return reply;
    }
    platform_testing::TempDevice m_device;
    HWND m_main = nullptr;
    HWND m_child = nullptr;
};

TEST(KeyNames, TheDeviceKeysHaveNames) {
    struct Case {
        const char* name;
        BYTE vk;
        int knob;
    };
    // Names match in either case. An ordinary key has 0 knob steps; the knob becomes the up or
    // down key with a signed step count, so "KNOB+3" is VK_UP with 3 and "down" is VK_DOWN with
    // -1.
    const Case good[] = {
        {"F1", VK_F1, 0},     {"f12", VK_F12, 0},          {"F20", VK_F20, 0},      {"power", VK_F20, 0},
        {"5", '5', 0},        {"NUM5", VK_NUMPAD5, 0},     {"Enter", VK_RETURN, 0}, {"esc", VK_ESCAPE, 0},
        {"ALT", VK_MENU, 0},  {"point", VK_DECIMAL, 0},    {"UP", VK_UP, 1},        {"down", VK_DOWN, -1},
        {"KNOB+3", VK_UP, 3}, {"knob-127", VK_DOWN, -127}, {"VK:131", 131, 0}};
    for (const Case& c : good) {
        sim_display::KeyAction a;
        ASSERT_TRUE(sim_display::ParseKeyName(c.name, &a)) << c.name;
        EXPECT_EQ(a.virtualKey, c.vk) << c.name;
        EXPECT_EQ(a.knobSteps, c.knob) << c.name;
    }
    // Mostly values just outside a range or incomplete forms: 127 is the largest step a signed
    // byte holds, 255 the largest key code, "KNOB3" lacks its sign, and "12" is two digits where
    // "5" alone is a key.
    for (const char* bad : {"", "F0", "F21", "NUM10", "KNOB+0", "KNOB+128", "KNOB3", "VK:256", "VK:", "12", "X"}) {
        sim_display::KeyAction a;
        EXPECT_FALSE(sim_display::ParseKeyName(bad, &a)) << bad;
    }
}

TEST_F(RemoteDisplay, KeysClicksAndScreenshotsTravelThroughTheSocket) {
    struct stat info {};
    ASSERT_EQ(stat(sim_display::RemoteSocketPath(m_device.Root()).c_str(), &info), 0);
    // Owner access only, on the socket and on the folder that holds it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(sim_display::RemoteSocketPath(m_device.Root()).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // One request carries several keys. The answers arrive before Pump runs, so serving a request
    // must not depend on this thread dispatching messages.
    EXPECT_EQ(Send("key F8 KNOB-2 up power").status, "ok");
    EXPECT_EQ(Send("click 110 60").status, "ok");
    Pump();
    // Order is kept across both requests. F8 is 119, and KNOB-2 comes as a single down key (40)
    // with count -2, not as two messages.
    EXPECT_EQ(Log(), (std::vector<std::string>{"main down 119 0", "main down 40 -2", "main down 38 1",
                                               "main down 131 0", "child touch 10,10"}));

    sim_display::RemoteReply shot = Send("screenshot");
    ASSERT_EQ(shot.status, "ok 800 480");
    ASSERT_EQ(shot.payload.size(), 800u * 480u * 4u);
    auto pixel = [&](int x, int y) {
        // Rows run from the top with four bytes a pixel, blue first. Pixel 120,60 starts at (60 *
        // 800 + 120) * 4 = 192480.
        const std::uint8_t* p = &shot.payload[(static_cast<std::size_t>(y) * 800 + x) * 4];
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(5, 5), RGB(200, 0, 0));
    EXPECT_EQ(pixel(120, 60), RGB(0, 200, 0));

    EXPECT_EQ(Send("key NOSUCHKEY").status, "error unknown key 'NOSUCHKEY'");
    EXPECT_EQ(Send("click 900 10").status, "error 900,10 is outside the display");
    EXPECT_EQ(Send("launch rockets").status, "error unknown request 'launch'");
    // The display must still answer after the three refused requests.
    EXPECT_EQ(Send("ping").status, "ok 800 480");
}

struct Child {
    // The exit code, or -1 when the program did not start, was ended by a signal or ran out of
    // time.
    int status = -1;
};

// `fileLimit` runs it as on a disk that is full after that many KiB.
Child RunVeltoSim(const std::vector<std::string>& args, int fileLimit = 0) {
    const char* build = std::getenv("VELTO_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/bin/velto-sim";
    std::vector<std::string> all{program};
    if (fileLimit > 0) {
        // With XFSZ ignored, a write beyond the limit returns an error and does not kill the
        // program. exec keeps the process id, so the wait below sees velto-sim's own exit code.
        // The program is passed as $0 and the arguments appended later become "$@".
        all = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(fileLimit) + "; exec \"$0\" \"$@\"",
               program};
        program = "/bin/sh";
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in `all`, which must not change until the spawn is done.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return child;
    // Polls once a millisecond for at least ten seconds, so a hung program fails the test and does
    // not block it.
    for (int i = 0; i < 10000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    // Reaps the killed program so that no zombie stays behind; the status remains -1.
    waitpid(pid, nullptr, 0);
    return child;
}

TEST_F(RemoteDisplay, VeltoSimDrivesTheDisplay) {
    std::string dir = m_device.Root().string();
    EXPECT_EQ(RunVeltoSim({"key", dir, "F1", "KNOB+4"}).status, 0);
    EXPECT_EQ(RunVeltoSim({"click", dir, "101", "51"}).status, 0);
    // Both commands have already exited with 0 here, so they report delivery to the display, not
    // handling by the window.
    Pump();
    EXPECT_EQ(Log(), (std::vector<std::string>{"main down 112 0", "main down 38 4", "child touch 1,1"}));

    std::string file = (m_device.Root() / "shot.png").string();
    ASSERT_EQ(RunVeltoSim({"screenshot", dir, file}).status, 0);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::ReadPngFile(file, &pixels, &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    // The mask drops the alpha byte; 0xC8 is the child's green of 200.
    EXPECT_EQ(pixels[static_cast<std::size_t>(60) * 800 + 120] & 0x00FFFFFF, 0x0000C800u);

    // Exit code 2 marks wrong arguments, 1 a request that could not be carried out.
    EXPECT_EQ(RunVeltoSim({"key", dir, "NOSUCHKEY"}).status, 2) << "a bad key name is a usage error";
    EXPECT_EQ(RunVeltoSim({"click", dir, "x", "1"}).status, 2);
    std::string idle =
        (std::filesystem::temp_directory_path() / ("velto-no-display-" + std::to_string(getpid()))).string();
    EXPECT_EQ(RunVeltoSim({"key", idle, "F1"}).status, 1) << "no display runs there";
}

// Gives at most `n` bytes: a shorter file yields what it has, and one that cannot be opened yields
// an empty string.
std::string FileStart(const std::filesystem::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

TEST_F(RemoteDisplay, ScreenshotsTakeTheFormatTheirNameAsksForAndNeverDamageAnOldFile) {
    std::string dir = m_device.Root().string();
    // Each name is paired with the first bytes of its format. The upper-case JPEG checks that the
    // ending is matched regardless of case.
    const std::pair<const char*, std::string> formats[] = {
        {"shot.png", "\x89PNG"}, {"shot.jpg", "\xFF\xD8\xFF"}, {"shot.JPEG", "\xFF\xD8\xFF"}, {"shot.bmp", "BM"}};
    for (const auto& [name, magic] : formats) {
        std::filesystem::path file = m_device.Root() / name;
        ASSERT_EQ(RunVeltoSim({"screenshot", dir, file.string()}).status, 0) << name;
        EXPECT_EQ(FileStart(file, magic.size()), magic) << name;
    }
    // A 54-byte header plus three bytes a pixel makes 1152054. A row of 2400 bytes is a multiple
    // of four, so it needs no padding.
    EXPECT_EQ(std::filesystem::file_size(m_device.Root() / "shot.bmp"), 54u + 800u * 480u * 3u);
    EXPECT_EQ(RunVeltoSim({"screenshot", dir, (m_device.Root() / "shot.gif").string()}).status, 2);
    EXPECT_FALSE(std::filesystem::exists(m_device.Root() / "shot.gif"));

    // A disk that fills up part-way: one line, exit 1, the old picture untouched, no remains.
    std::filesystem::path old = m_device.Root() / "shot.bmp";
    // 2097152 bytes is more than the bitmap's 1152054, so the whole file is compared.
    std::string before = FileStart(old, 1u << 21);
    EXPECT_EQ(RunVeltoSim({"screenshot", dir, old.string()}, 64).status, 1);
    EXPECT_EQ(FileStart(old, 1u << 21), before);
    // No partly written temporary file may remain in the folder either.
    for (const auto& entry : std::filesystem::directory_iterator(m_device.Root())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

// ---- Two programs, one display ------------------------------------------------------------

// The device's second program (display_program.cpp), started and reaped by the test.
class SecondProgram {
public:
    // A failed spawn leaves m_pid at -1, which makes Started false and lets Wait return -1 at
    // once.
    SecondProgram(const std::filesystem::path& device, const std::vector<std::string>& args) : m_device(device) {
        std::vector<std::string> all{VELTO_DISPLAY_PROGRAM, device.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    }
    ~SecondProgram() {
        // Wait(0) reaps a program that has already ended. Just one that still runs is killed, and
        // m_pid is still its id then.
        if (m_pid > 0 && Wait(0) == -2) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit status, or -2 while it still runs after `millis`.
    int Wait(int millis) {
        for (int i = 0; m_pid > 0; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Forgotten once reaped, because the system may reuse the id. Later calls return
                // the stored status.
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            // Checked after waitpid, so Wait(0) looks once without sleeping.
            if (i >= millis) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_status;
    }
    // Uses the remembered id, since m_pid is cleared when the program is reaped. Without a key
    // file the result is empty.
    std::string Keys() const {
        std::ifstream in(m_device / ("keys-" + std::to_string(m_spawned) + ".txt"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool Started() const { return m_pid > 0; }
    // Call it while the program is unreaped, before Keys; afterwards the id is gone.
    void Remember() { m_spawned = m_pid; }

private:
    std::filesystem::path m_device;
    pid_t m_pid = -1;
    pid_t m_spawned = -1;
    int m_status = -1;
};

// Tries 500 times, 10 ms apart, so about five seconds plus the time `done` takes. Pumping in each
// round lets this process's windows paint and receive input meanwhile.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class OneDisplay : public RemoteDisplay {
protected:
    // The colour of the display's top-left pixel, 0xFFFFFFFF when there is no picture.
    COLORREF Shown() {
        sim_display::RemoteReply reply;
        std::string error;
        if (!sim_display::SendRemoteCommand(m_device.Root(), "screenshot", &reply, &error) ||
            reply.payload.size() < 4) {
            return 0xFFFFFFFF;
        }
        // The first pixel's bytes are blue, green, red.
        return RGB(reply.payload[2], reply.payload[1], reply.payload[0]);
    }
    // Must match the main window's fill in Recorder.
    static constexpr COLORREF kShellRed = RGB(200, 0, 0);
    // Must match the "3040A0" passed to the second program.
    static constexpr COLORREF kFirmwareBlue = RGB(0x30, 0x40, 0xA0);
};

TEST_F(OneDisplay, TheProgramInFrontIsShownAndTakesTheInputUntilItStepsBack) {
    // This process came first (the shell): it holds the display and is in front.
    ASSERT_EQ(Shown(), kShellRed);
    SecondProgram firmware(m_device.Root(), {"window", "3040A0"});
    ASSERT_TRUE(firmware.Started());
    firmware.Remember();
    ASSERT_TRUE(WaitUntil([&] { return Shown() == kFirmwareBlue; })) << "the later program's window is in front";

    EXPECT_EQ(Send("key F5 KNOB+2").status, "ok");
    // F5 is 116 and the knob arrives as the up key, 38. The program writes the key code alone, so
    // the count of 2 does not show.
    ASSERT_TRUE(WaitUntil([&] { return firmware.Keys() == "116\n38\n"; })) << firmware.Keys();
    EXPECT_TRUE(Log().empty()) << "the program behind gets nothing";

    // Hiding its only window hands the display back.
    EXPECT_EQ(Send("key F2").status, "ok");
    ASSERT_TRUE(WaitUntil([&] { return Shown() == kShellRed; }));
    EXPECT_EQ(Send("key F6").status, "ok");
    EXPECT_EQ(Send("click 110 60").status, "ok");
    ASSERT_TRUE(WaitUntil([&] { return Log().size() == 2; }));
    EXPECT_EQ(Log(), (std::vector<std::string>{"main down 117 0", "child touch 10,10"}));
    // F2 (113) was written before the window hid; F6 (117) must be absent.
    EXPECT_EQ(firmware.Keys(), "116\n38\n113\n");

    // A windowless program's keybd_event (the checker's antenna handle buttons) reaches the
    // program in front as key input.
    Log().clear();
    SecondProgram checker(m_device.Root(), {"press", "0x7E"});
    ASSERT_EQ(checker.Wait(10000), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Log().empty(); }));
    // 0x7E is 126.
    EXPECT_EQ(Log(), (std::vector<std::string>{"main down 126 0"}));
}

TEST_F(OneDisplay, WhenTheHolderEndsTheNextProgramServesTheDisplayAndAnswersKeysThatEndIt) {
    SecondProgram firmware(m_device.Root(), {"window", "3040A0"});
    ASSERT_TRUE(firmware.Started());
    firmware.Remember();
    ASSERT_TRUE(WaitUntil([&] { return Shown() == kFirmwareBlue; }));

    // The shell's display goes down first here; the other program takes the display over.
    DestroyWindow(m_main);
    // Keeps TearDown from destroying the window a second time. ShutdownDisplay, however, does run
    // again there.
    m_main = nullptr;
    platform::ShutdownDisplay();
    // Asked once without WaitUntil, so the takeover must not show as a gap to a client.
    EXPECT_EQ(Shown(), kFirmwareBlue);
    // The power key ends that program the moment it arrives; the answer is out before.
    EXPECT_EQ(Send("key POWER").status, "ok");
    EXPECT_EQ(firmware.Wait(10000), 0);
    // The key file is closed before the program calls _Exit, which would not flush it.
    EXPECT_EQ(firmware.Keys(), "131\n");
}

// The program that serves the display is the one the key ends, at once, every time: the
// answer is out before the program can act on the key.
TEST(KeyAnswers, AKeyThatEndsTheServingProgramIsStillAnsweredOk) {
    // One device serves all rounds. _Exit skips the display's shutdown, so each new program must
    // cope with what the last one left in the folder.
    platform_testing::TempDevice device;
    for (int round = 0; round < 20; ++round) {
        SecondProgram program(device.Root(), {"window", "3040A0"});
        ASSERT_TRUE(program.Started());
        sim_display::RemoteReply reply;
        std::string error;
        // Repeated until the new program serves requests; the power key below is sent once,
        // without a retry.
        ASSERT_TRUE(WaitUntil([&] { return sim_display::SendRemoteCommand(device.Root(), "ping", &reply, &error); }))
            << error;
        ASSERT_TRUE(sim_display::SendRemoteCommand(device.Root(), "key POWER", &reply, &error)) << round << ": " << error;
        EXPECT_EQ(reply.status, "ok") << round;
        EXPECT_EQ(program.Wait(10000), 0) << round;
    }
}

}  // namespace
