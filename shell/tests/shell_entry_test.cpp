#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DiagState.h"
#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform_testing/TempDevice.h"
#include "shell/Shell.h"

namespace {

std::filesystem::path BinDir() {
    if (const char* build = std::getenv("VELTO_BUILD_DIR")) {
        return std::filesystem::path(build) / "bin";
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::string Registry(const std::string& appMode, const std::string& usbMode) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n";
    if (!appMode.empty()) text += "\"APPMode\"=\"" + appMode + "\"\n";
    if (!usbMode.empty()) text += "\"USBMode\"=\"" + usbMode + "\"\n";
    return text;
}

struct EntryCase {
    const char* name;
    std::string appMode;  // empty: value missing
    std::string usbMode;
    bool explorerInstalled;
    bool explorerStarted;
    int exitCode;
    bool logsCreated;
};
// Test names carry the case name; the printout of the case adds nothing.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class ShellEntry : public testing::TestWithParam<EntryCase> {
protected:
    void SetUp() override {
        diagnostics_testing::ResetDiagForTest();
        g_piFirmware = PROCESS_INFORMATION{};
    }
    void TearDown() override { diagnostics_testing::ResetDiagForTest(); }
};

TEST_P(ShellEntry, FirstSteps) {
    const EntryCase& c = GetParam();
    platform_testing::TempDevice device(Registry(c.appMode, c.usbMode));
    std::filesystem::create_directories(device.Host(L"\\NAND Flash"));
    std::filesystem::create_directories(device.Host(L"\\Windows"));
    if (c.explorerInstalled) {
        std::filesystem::create_symlink(BinDir() / "explorer", device.Host(L"\\Windows\\explorer.exe"));
    }
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");

    EXPECT_EQ(WinMain(nullptr, nullptr, const_cast<wchar_t*>(L""), 1), c.exitCode);

    if (c.explorerStarted) {
        ASSERT_NE(g_piFirmware.hProcess, nullptr);
        ASSERT_EQ(WaitForSingleObject(g_piFirmware.hProcess, 20000), WAIT_OBJECT_0);
        DWORD exitCode = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeProcess(g_piFirmware.hProcess, &exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_NE(platform_testing::ReadHostFile(device.Run() / "explorer.log").find("explorer.exe started"),
                  std::string::npos);
        CloseHandle(g_piFirmware.hProcess);
        CloseHandle(g_piFirmware.hThread);
    } else {
        EXPECT_EQ(g_piFirmware.hProcess, nullptr);
        EXPECT_FALSE(std::filesystem::exists(device.Run() / "explorer.log"));
    }

    const std::string trace = device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log");
    EXPECT_EQ(std::filesystem::exists(device.Host(L"\\NAND Flash\\LogFiles")), c.logsCreated);
    if (c.logsCreated) {
        EXPECT_NE(trace.find(": VeltoShell started (APPMode "), std::string::npos) << trace;
        EXPECT_TRUE(std::filesystem::exists(device.Host(L"\\NAND Flash\\LogFiles\\Service.log")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    RunModes, ShellEntry,
    testing::Values(
        EntryCase{"ApplicationVelto", "Application", "Velto", true, false, 0, true},
        EntryCase{"ApplicationActiveSync", "Application", "ActiveSync", true, true, 0, true},
        EntryCase{"ShellActiveSync", "Shell", "ActiveSync", true, true, 2, false},
        EntryCase{"ShellVelto", "Shell", "Velto", true, true, 2, false},
        EntryCase{"ShellNoUsbMode", "Shell", "", true, false, 2, false},
        EntryCase{"DebugVelto", "Debug", "Velto", true, true, 0, true},
        EntryCase{"NoModes", "", "", true, false, 0, true},
        EntryCase{"ExplorerMissingIsIgnored", "Shell", "ActiveSync", false, false, 2, false},
        EntryCase{"ExplorerMissingApplication", "Service", "ActiveSync", false, false, 0, true}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(ShellEntryParameters, LogsGoWhereTheParametersSay) {
    diagnostics_testing::ResetDiagForTest();
    platform_testing::TempDevice device(Registry("Application", "Velto"));
    device.WriteFile(L"\\NAND Flash\\Variants.ini", "[unknown]\ncommonINI=c.ini\n");
    device.WriteFile(L"\\NAND Flash\\c.ini", "g_wstrDL_LogFiles_DIRNAME=Logs2\n");
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    const std::wstring saved = g_wstrDL_LogFiles_DIRNAME;

    EXPECT_EQ(WinMain(nullptr, nullptr, const_cast<wchar_t*>(L""), 1), 0);
    EXPECT_NE(device.ReadFile(L"\\NAND Flash\\Logs2\\Trace.log").find("VeltoShell started"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(device.Host(L"\\NAND Flash\\LogFiles")));

    wcscpy(g_wstrDL_LogFiles_DIRNAME, saved.c_str());
    diagnostics_testing::ResetDiagForTest();
}

TEST(ShellProcess, StartClearsTheProcessInformationAndReportsFailure) {
    platform_testing::TempDevice device;
    g_piFirmware.dwProcessId = 1234;
    EXPECT_FALSE(SHELL_StartProcess(L"\\Windows\\nothing.exe", nullptr));
    EXPECT_EQ(g_piFirmware.dwProcessId, 0u);
    EXPECT_EQ(g_piFirmware.hProcess, nullptr);
}

}  // namespace
