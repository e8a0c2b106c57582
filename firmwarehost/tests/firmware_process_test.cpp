// FirmwareHost started as the shell starts it: the program of "\NAND Flash\FirmwareHost.exe"
// on a device made from the demo template, with the command line " 0,0,0", its time sped up
// by VELTO_TIME_SCALE, its end scripted through the [Firmware] section of board.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/winuser.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/BoardFile.h"

namespace {

namespace fs = std::filesystem;
using platform_testing::ReadHostFile;

// Runs the real firmware program as a child process on a temporary device. A test first writes its
// settings with Scale, Set and Parameters, because the child gets them through the environment and
// the device's files, then calls Run and judges the exit code and the files left in the run
// directory.
class FirmwareProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // Files that the temporary device already has are overwritten, so the test starts from the
        // template's contents.
        fs::copy(VELTO_DEVICE_TEMPLATE_DIR, m_device.Root(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The link gives the built program its device path, which Run passes to CreateProcessW.
        fs::create_symlink(VELTO_FIRMWAREHOST, m_device.Host(L"\\NAND Flash\\FirmwareHost.exe"));
        ::setenv("VELTO_DISPLAY", "headless", 1);
        Scale("0.01");
        // These are defaults: a quit after a short run. A test replaces single values by calling
        // Set again, as the restart tests do with Firmware.Then.
        Set({"Firmware.RunSeconds=2", "Firmware.Then=quit"});
    }
    void TearDown() override {
        ::unsetenv("VELTO_TIME_SCALE");
        ::unsetenv("VELTO_BOARD_TRACE");
    }

    void Scale(const char* factor) { ::setenv("VELTO_TIME_SCALE", factor, 1); }
    // Takes "Section.Key=value" texts, and parses them all before the board file is written, so a
    // bad text leaves the file as it was. A failed ASSERT returns from this helper but not from
    // the test that called it.
    void Set(const std::vector<std::string>& texts) {
        std::vector<sim_board::BoardSetting> settings;
        for (const std::string& text : texts) {
            sim_board::BoardSetting setting;
            std::string error;
            ASSERT_TRUE(sim_board::ParseBoardSetting(text, &setting, &error)) << error;
            settings.push_back(setting);
        }
        std::string error;
        ASSERT_TRUE(sim_board::SetBoardValues(m_device.Root(), settings, nullptr, &error)) << error;
    }
    // Parameters of the demo product on top of its template file.
    void Parameters(const std::string& lines) {
        // The file is written anew from the template, so a call replaces the lines of the call
        // before, and an empty string brings back the plain template. The newline added to
        // m_template keeps the first new line from joining the template's last one.
        const std::wstring file = L"\\NAND Flash\\VMX3000.ini";
        m_device.WriteFile(file, m_template + lines);
    }

    // Starts the firmware as the shell does and waits for its end: its exit code. While it
    // waits it serves this thread's windows, as the shell's window thread does.
    DWORD Run(std::wstring commandLine = L" 0,0,0") {
        // commandLine is taken by value because CreateProcessW wants a buffer it may write to; a
        // string literal would not do.
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(L"\\NAND Flash\\FirmwareHost.exe", commandLine.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, nullptr, &process));
        // Without a process there is nothing to wait for. The value differs from 0 and 33, the
        // codes the tests expect, so the caller's check fails as well.
        if (process.hProcess == nullptr) return 0xFFFFFFFF;
        bool ended = false;
        // Short waits alternate with Pump, because a single long wait would leave messages for a
        // window of this thread undelivered until the firmware had ended.
        for (int i = 0; i < 60000 && !ended; ++i) {
            ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
            Pump();
        }
        if (!ended) {
            // A hung firmware is stopped so that it does not outlive the test, and the failure is
            // recorded here; 99 is again none of the expected codes.
            TerminateProcess(process.hProcess, 99);
            ADD_FAILURE() << "the firmware did not end";
        }
        // A message posted just before the process ended may still be on its way, so the queue is
        // served for another 100 rounds before the caller looks at what arrived.
        for (int i = 0; i < 100; ++i) {
            Pump();
            Sleep(1);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    }

    static void Pump() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

    std::string RunFile(const char* name) const { return ReadHostFile(m_device.Run() / name); }
    std::string Status() const { return RunFile("firmware-status.ini"); }
    // The blank in front is the one after the tick, so the text is compared from the start of a
    // command. The end stays open: "GUI_" finds any command with that prefix, and "RCS_Init
    // VMX3000-" matches whatever follows the dash.
    bool Logged(const std::string& command) const {
        return RunFile("firmware-commands.log").find(" " + command) != std::string::npos;
    }

    platform_testing::TempDevice m_device;
    std::string m_template =
        ReadHostFile(fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "fs" / "NAND Flash" / "VMX3000.ini") + "\n";
};

TEST_F(FirmwareProcessTest, SwitchingOffEndsEveryThreadAndLeavesTheColourScheme) {
    EXPECT_EQ(Run(), 0u);
    const std::string status = Status();
    EXPECT_NE(status.find("Running = false"), std::string::npos) << status;
    // The status file has one line per thread; all five must have reported their end, not just the
    // process.
    for (const char* thread : {"DeviceControl", "MeasurementRoutines", "UserInterface", "MeasurementControl",
                               "SystemChecker"}) {
        EXPECT_NE(status.find(std::string(thread) + " = ended"), std::string::npos) << thread << "\n" << status;
    }
    EXPECT_TRUE(Logged("GUI_SwitchOff"));
    EXPECT_TRUE(Logged("RTDBSend_QuitCmd"));
    EXPECT_TRUE(Logged("RCS_Init VMX3000-")) << "start message from the identification texts";
    EXPECT_EQ(m_device.ReadFile(L"\\TempColorSchemeName.ini"), "ColorSchemeName = Default\r\n");
    EXPECT_EQ(RunFile("power.log"), "") << "without g_bEXECUTE_POWER_OFF the firmware leaves the power to the shell";
}

// The shell's window, as the firmware reaches it by the number on its command line.
std::vector<UINT> g_shellMessages;
LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageW hands out numbers from 0xC000 up, so this keeps registered messages
    // and leaves out the ordinary ones that creating and destroying the window brings.
    if (message >= 0xC000) g_shellMessages.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FirmwareProcessTest, TheShellWindowGetsVeltoShutdownWhenTheFirmwareShutsDownOnly) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ShellWindowProc;
    windowClass.lpszClassName = L"TestShellWindow";
    RegisterClassW(&windowClass);
    HWND shell = CreateWindowExW(0, L"TestShellWindow", L"shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(shell, nullptr);
    // Registering the same name gives the same number in every process, which lets the test
    // recognise the firmware's message.
    const UINT shutdown = RegisterWindowMessageW(L"VeltoShutdown");
    // The window handle travels as a decimal number in the first of the three fields, where the
    // other tests pass 0.
    const std::wstring commandLine = L" " + std::to_wstring(HandleToUlong(shell)) + L",0,0";
    g_shellMessages.clear();

    // One restart is allowed: the first Run ends with 33, the second finds it used up and quits
    // with 0. The settings are not touched in between, so the count has to survive on the device.
    Set({"Firmware.Then=restart", "Firmware.Restarts=1"});
    EXPECT_EQ(Run(commandLine), 33u);
    EXPECT_TRUE(g_shellMessages.empty()) << "a restart sends nothing";
    EXPECT_EQ(Run(commandLine), 0u);
    EXPECT_EQ(g_shellMessages, (std::vector<UINT>{shutdown}));
    EXPECT_TRUE(Logged("GUI_PostVeltoShutdown"));
    DestroyWindow(shell);
    UnregisterClassW(L"TestShellWindow", nullptr);
}

TEST_F(FirmwareProcessTest, ARestartEndsWith33AndTheNextStartQuits) {
    Set({"Firmware.Then=restart", "Firmware.Restarts=1"});
    EXPECT_EQ(Run(), 33u);
    EXPECT_TRUE(Logged("GUI_Restart"));
    // The colour scheme file is written on a real shutdown, so it must be missing after the first
    // run and present after the second.
    EXPECT_FALSE(fs::exists(m_device.Host(L"\\TempColorSchemeName.ini"))) << "a restart is no shutdown";
    EXPECT_EQ(Run(), 0u);
    EXPECT_TRUE(fs::exists(m_device.Host(L"\\TempColorSchemeName.ini")));
}

TEST_F(FirmwareProcessTest, WithoutGuiFourThreadsRunAndAnEmptyBatterySwitchesTheDeviceOff) {
    Parameters("g_bNO_GUI=true\ng_bEXECUTE_POWER_OFF=true\n");
    // This device's battery is critical below 7.0 V; at 6.9 V the checker ends the run.
    m_device.WriteFile(L"\\NAND Flash\\Device\\BatteryLimits.ini", "[Thresholds]\nVoltageA=7.0\nVoltageC=6.3\n");
    // 6.9 V lies below A (7.0) but above C (6.3), so the run ends through the critical voltage and
    // not through the time limit that belongs to C.
    Set({"Power.BatteryVolts=6.9"});
    EXPECT_EQ(Run(), 0u);
    const std::string status = Status();
    EXPECT_NE(status.find("UserInterface = none"), std::string::npos) << status;
    EXPECT_NE(status.find("SystemChecker = ended"), std::string::npos) << status;
    EXPECT_NE(status.find("Critical = true"), std::string::npos) << status;
    // A and C come from the file written above; B and D are not in it and show the values the
    // firmware uses without an entry.
    EXPECT_NE(status.find("Thresholds = A 7.00 V, B -0.050 V per sample, C 6.30 V, D 30 s"), std::string::npos)
        << status;
    EXPECT_FALSE(fs::exists(m_device.Run() / "firmware-starts")) << "GUI_Init was not called";
    EXPECT_TRUE(Logged("RTDBSend_QuitCmd"));
    // The bare prefix rules out every GUI command, not just a particular one.
    EXPECT_FALSE(Logged("GUI_"));
    EXPECT_NE(RunFile("power.log").find("power-off"), std::string::npos);
    EXPECT_NE(RunFile("keys.log").find("DF up silent"), std::string::npos);
}

TEST_F(FirmwareProcessTest, FpgaIsDownloadedOnlyWhenNotRunningOrEnforcedAndAlwaysChecked) {
    ::setenv("VELTO_BOARD_TRACE", "1", 1);
    // Each row gives the parameters, whether the marker file exists before the start, and whether
    // the firmware should ask for the configuration status and download. Rows two and three differ
    // in the enforce switch alone; the last row has downloading switched off, so not even the
    // status is asked.
    const struct {
        const char* parameters;
        bool configured;
        bool asks;
        bool downloads;
    } cases[] = {
        {"", false, true, true},
        {"", true, true, false},
        {"g_bENFORCE_FPGA_DOWNLOAD=true\n", true, true, true},
        {"g_bEXECUTE_FPGA_DOWNLOAD=false\n", false, false, false},
    };
    // The existence of this file tells the simulated board that the FPGA is already configured. It
    // lies on the device and would carry over from row to row, so every row creates or removes it.
    const fs::path state = m_device.Root() / "board-state" / "fpga-configured";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("parameters: ") + c.parameters + (c.configured ? " configured" : " not configured"));
        Parameters(c.parameters);
        fs::create_directories(state.parent_path());
        if (c.configured) {
            // As the shell's download of this boot leaves it.
            std::FILE* out = std::fopen(state.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs("configured\n", out);
            std::fclose(out);
        } else {
            fs::remove(state);
        }
        // The old trace goes first, so that the searches below see this row's run alone.
        fs::remove(m_device.Run() / "board.log");
        EXPECT_EQ(Run(), 0u);
        const std::string trace = RunFile("board.log");
        EXPECT_EQ(trace.find("configuration status") != std::string::npos, c.asks);
        EXPECT_EQ(trace.find("[0x224240]") != std::string::npos, c.downloads);
        // True for the second row alone: it asks and does not download. The first and third
        // download, the fourth does not ask.
        EXPECT_EQ(trace.find("write register 0x3E = 0x00000001") != std::string::npos, c.asks && !c.downloads)
            << "the parameters go to their defaults when the running configuration stays";
        EXPECT_NE(trace.find("read register 0x14"), std::string::npos) << "the default check runs in every case";
    }
}

// The pulses of LED_SR as the board's trace shows them: the tick of each rise.
std::vector<long> RedRises(const std::string& trace) {
    std::vector<long> rises;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(LED_SR) = 1") == std::string::npos) continue;
        // stol reads the tick at the start of the line and stops at the first character that is
        // not part of the number.
        rises.push_back(std::stol(line));
    }
    return rises;
}

TEST_F(FirmwareProcessTest, FailedSelfTestEntriesBlinkTheirCodes) {
    ::setenv("VELTO_BOARD_TRACE", "1", 1);
    Scale("0.2");  // half period 60 ms, pause 600 ms: a loaded machine stays well inside both
    Parameters("g_bNEW_LED_STATUS=true\n");
    std::string registry = ReadHostFile(m_device.Root() / "registry.reg");
    // Inserts values directly below a key's header line, so the key must already be in the
    // template's registry. The header is matched with its closing bracket, which keeps "_SelfTest"
    // from matching "_SelfTest\Test0".
    auto put = [&registry](const std::string& key, const std::string& values) {
        const std::string header = "[HKEY_LOCAL_MACHINE\\" + key + "]\n";
        const std::size_t at = registry.find(header);
        ASSERT_NE(at, std::string::npos) << key;
        registry.insert(at + header.size(), values);
    };
    // Three entries, Test0 to Test2. Test0 has error code 0 and must stay dark although it has a
    // blink code; the other two have errors and should show 2 and 5 pulses.
    put("_SelfTest", "\"NrOfTests\"=dword:00000003\n");
    put("_SelfTest\\Test0", "\"ErrorCode\"=dword:00000000\n\"BlinkCode\"=dword:00000001\n");
    put("_SelfTest\\Test1", "\"ErrorCode\"=dword:00000198\n\"BlinkCode\"=dword:00000002\n");
    put("_SelfTest\\Test2", "\"ErrorCode\"=dword:000001A3\n\"BlinkCode\"=dword:00000005\n");
    {
        // The inner block ends before Run, so the registry file is closed and complete when the
        // firmware reads it.
        std::FILE* out = std::fopen((m_device.Root() / "registry.reg").c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(registry.c_str(), out);
        std::fclose(out);
    }
    EXPECT_EQ(Run(), 0u);

    // Groups of rises: pulses 120 ms apart, groups at least the 600 ms pause apart; the last
    // rise is both LEDs lit at the end.
    const std::vector<long> rises = RedRises(RunFile("board.log"));
    std::vector<int> groups;
    for (std::size_t i = 0; i < rises.size(); ++i) {
        // 400 ms lies between the two distances. Rises at 0, 120, 720 and 840 have gaps of 120,
        // 600 and 120, which gives the groups 2 and 2. The first rise has no predecessor and opens
        // a group by itself.
        if (i == 0 || rises[i] - rises[i - 1] >= 400) groups.push_back(0);
        ++groups.back();
    }
    // Each failed entry's code appears three times before the next entry's, and the single rise at
    // the end is the lasting light.
    EXPECT_EQ(groups, (std::vector<int>{2, 2, 2, 5, 5, 5, 1}));
    const std::string status = ReadHostFile(m_device.Run() / "board-status.ini");
    EXPECT_NE(status.find("LED_SR=1"), std::string::npos);
    EXPECT_NE(status.find("LED_SG=1"), std::string::npos);
}

}  // namespace
