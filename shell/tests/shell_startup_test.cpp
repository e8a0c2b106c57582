// The shell's start-up steps on a simulated board: product record, parameters, LEDs and the
// device information texts, across a first and a second boot.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DiagState.h"
#include "DriverHandles.h"
#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "shell/Shell.h"
#include "sim_board/SimulatedBoard.h"

namespace {

// Boots the shell's entry point inside the test process, against a simulated board and a temporary
// device folder, and judges each boot by the device text globals, the trace log and the recorded
// driver requests. SetUp lays down the variant and parameter files, a test adds what it varies,
// and Boot() then builds a new board over the same folder, so what one boot leaves in the folder
// is there for the next. Parameters live in globals that outlast a test, so SetUp saves the ones
// these tests change and TearDown puts them back.
const char* const kRegistry =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n"
    "\"APPMode\"=\"Application\"\n\"USBMode\"=\"Velto\"\n\"OSVersion\"=\"6.00 R3\"\n"
    "\"BLVersion0\"=dword:00000002\n\"BLVersion1\"=dword:00000001\n\"BLVersion2\"=dword:00000005\n";

// Tests that rewrite common.ini begin with this line again, so that the shell stays on the console
// way.
const std::string kCommon = "g_bVELTOSHELL_GUI_ON=false\n";

// The dates have a one-digit month on purpose: 12.3.2012 has to come out as 12.03.2012 in the
// device texts.
const char* const kDevConfig =
    "[Product]\nID=77\n[Device]\nProductName=VMX-3000\nSerialNo=SN4711\nCalDate=12.3.2012\nCalDueDate=12.3.2014\n";

class ShellStartup : public testing::Test {
protected:
    void SetUp() override {
        diagnostics_testing::ResetDiagForTest();
        m_savedLeds = g_bNEW_LED_STATUS;
        m_savedQuit = g_bIMMEDIATELY_QUIT_VELTO_SHELL;
        m_savedVersion = g_wstrFIRMWARE_VERSION;
        // Only the first variant names a deviceINI. A boot that falls back to [unknown] therefore
        // reads common.ini alone and never sees the firmware version V3.0.1.
        m_device.WriteFile(L"\\NAND Flash\\Variants.ini",
                           "[VMX3000]\nname=VMX-3000\nprefix=VMX\ncommonINI=common.ini\ndeviceINI=vmx3000.ini\n"
                           "[unknown]\nname=VMX\nprefix=VMX\ncommonINI=common.ini\n");
        // The console sequence follows the start-up steps; without "startup.txt" no firmware.
        m_device.WriteFile(L"\\NAND Flash\\common.ini", kCommon);
        platform::SetTimeScale(0);
        // Only the product read from the EEPROM selects this file.
        m_device.WriteFile(L"\\NAND Flash\\vmx3000.ini", "g_wstrFIRMWARE_VERSION=V3.0.1\n");
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
        // Boot() builds the board from m_config, so board settings have to be made before it is
        // called.
        m_config.cpuEeprom.writeCycleMs = 0;
    }
    // The driver handles are closed while the board still serves them. The backend is then
    // uninstalled before m_board, a member, is destroyed after this method.
    void TearDown() override {
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
        g_bNEW_LED_STATUS = m_savedLeds;
        g_bIMMEDIATELY_QUIT_VELTO_SHELL = m_savedQuit;
        // The copy fits because the saved text came out of this same buffer.
        std::wcscpy(g_wstrFIRMWARE_VERSION, m_savedVersion.c_str());
        diagnostics_testing::ResetDiagForTest();
    }

    // Powers the board up anew and runs the shell's entry, as one boot.
    int Boot() {
        // Handles from the previous boot belong to the board that the assignment to m_board
        // destroys, so they are closed first.
        HWD_CloseAllDrivers();
        diagnostics_testing::ResetDiagForTest();
        // Requested() thus answers for the latest boot only, and a test may boot twice and check
        // each boot by itself.
        m_requests.clear();
        m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
        // Each record becomes "driver request", for example "PMI1 initialise", so a search can
        // match a driver name, a request or both.
        m_board->SetObserver([this](const sim_board::DriverCallRecord& r) { m_requests.push_back(r.driver + " " + r.request); });
        platform::InstallDriverBackend(m_board.get());
        return WinMain(nullptr, nullptr, const_cast<wchar_t*>(L""), 1);
    }
    std::string Trace() const { return m_device.ReadFile(L"\\NAND Flash\\LogFiles\\Trace.log"); }
    bool Requested(const std::string& text) const {
        for (const std::string& r : m_requests) {
            if (r.find(text) != std::string::npos) return true;
        }
        return false;
    }

    platform_testing::TempDevice m_device{kRegistry};
    sim_board::BoardConfig m_config;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;
    std::vector<std::string> m_requests;

private:
    bool m_savedLeds = false;
    bool m_savedQuit = false;
    std::wstring m_savedVersion;
};

TEST_F(ShellStartup, FirstBootRestoresTheProductRecordAndTheSecondFindsItValid) {
    m_device.WriteFile(L"\\NAND Flash\\Device\\DevConfig.ini", kDevConfig);

    EXPECT_EQ(Boot(), 0);
    std::string trace = Trace();
    EXPECT_NE(trace.find("Product information not valid (414): restored from DevConfig.ini (product VMX3000)"),
              std::string::npos)
        << trace;
    // The restored product chose the parameters, and the texts come from the record.
    EXPECT_STREQ(g_wstrFwVersion, L"V3.0.1");
    EXPECT_STREQ(g_wstrProductName, L"VMX-3000 (VMX3000)");
    EXPECT_STREQ(g_wstrSerialNo, L"SN4711");
    EXPECT_STREQ(g_wstrCalDate, L"12.03.2012");
    EXPECT_STREQ(g_wstrOsVersion, L"6.00 R3");
    // Made of the three BLVersion dwords 2, 1 and 5 in kRegistry.
    EXPECT_STREQ(g_wstrBlVersion, L"V2.1.5");
    EXPECT_NE(trace.find("Device VMX-3000 (VMX3000), serial number SN4711, calibrated 12.03.2012"), std::string::npos);
    EXPECT_TRUE(Requested("I2C2")) << "bus 2 was never used";
    // The backup stays for the next restore.
    EXPECT_TRUE(std::filesystem::exists(m_device.Host(L"\\NAND Flash\\Device\\DevConfig.ini")));

    // DevConfig.ini is still in place, so a missing restore now shows that the record was found
    // valid, not that the backup was gone.
    EXPECT_EQ(Boot(), 0);
    trace = Trace();
    EXPECT_NE(trace.find("Product information valid (product VMX3000)"), std::string::npos) << trace;
    // Both searches give the same position when the text occurs at most once, so the first boot's
    // line may still stand in the log but a second one fails the test.
    EXPECT_EQ(trace.find("restored from DevConfig.ini"), trace.rfind("restored from DevConfig.ini"))
        << "the second boot must not restore again";
    EXPECT_STREQ(g_wstrProductName, L"VMX-3000 (VMX3000)");
}

// No DevConfig.ini is written here, so there is nothing to restore from.
TEST_F(ShellStartup, WithoutValidRecordTheDefaultRecordIsShown) {
    EXPECT_EQ(Boot(), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Product information not valid (414): DevConfig.ini not readable"), std::string::npos)
        << trace;
    EXPECT_STREQ(g_wstrProductName, L"BASE");
    EXPECT_STREQ(g_wstrSerialNo, L"-----");
    EXPECT_STREQ(g_wstrCalDate, L"01.01.01");
    // The empty product name read the fall-back variant's parameters, not the VMX3000 file.
    EXPECT_STRNE(g_wstrFwVersion, L"V3.0.1");
}

TEST_F(ShellStartup, StatusLedsOnlyWithTheNewLedParameter) {
    // The parameter is written out as false because the global could still hold a value from
    // earlier.
    m_device.WriteFile(L"\\NAND Flash\\common.ini", kCommon + "g_bNEW_LED_STATUS=false\n");
    Boot();
    EXPECT_FALSE(Requested("(LED_SR) = 0")) << "LEDs switched off without g_bNEW_LED_STATUS";

    m_device.WriteFile(L"\\NAND Flash\\common.ini", kCommon + "g_bNEW_LED_STATUS=true\n");
    Boot();
    EXPECT_TRUE(Requested("PMI1 initialise") || Requested("GIO1 initialise")) << "HWD_Init did not run";
    EXPECT_TRUE(Requested("(LED_SR) = 0"));
    EXPECT_TRUE(Requested("(LED_SG) = 0"));
    // Both go on again once the shell has finished.
    EXPECT_TRUE(Requested("(LED_SR) = 1"));
    // The request list only tells that a request was made at some time. The snapshot gives the
    // state in which the LEDs were left.
    const sim_board::BoardSnapshot snapshot = m_board->Snapshot();
    EXPECT_TRUE(snapshot.ledRed);
    EXPECT_TRUE(snapshot.ledGreen);
}

TEST_F(ShellStartup, ImmediateQuitEndsAfterTheDeviceTexts) {
    m_device.WriteFile(L"\\NAND Flash\\common.ini", kCommon + "g_bIMMEDIATELY_QUIT_VELTO_SHELL=true\n");
    EXPECT_EQ(Boot(), 0);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Device BASE"), std::string::npos) << trace;
    // Neither the self-test nor the power-off.
    EXPECT_FALSE(Requested("FPG1"));
    EXPECT_FALSE(std::filesystem::exists(m_device.Run() / "power.log"));
}

}  // namespace
