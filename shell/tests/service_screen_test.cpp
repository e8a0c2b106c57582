// The service screen's three functions and their toggles, the way back to the boot screen,
// and the shutdown screen's progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "config/DataLoggerInit.h"
#include "DriverHandles.h"
#include "config/GlobalParams.h"
#include "hardware/DriverAccess.h"
#include "platform/driver.h"
#include "screen_test_support.h"
#include "shell/ScreenLink.h"
#include "sim_board/SimulatedBoard.h"
#include "ui/ColourScheme.h"

namespace {

// Reaches the service screen as a user would: the boot screen sees a failed self-test and F9 opens
// the screen. Each test starts there, on a simulated board with external power.
class ServiceScreen : public shell_testing::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Without external power a low battery makes the screen decline the reorganisation, so
        // supply is the default and one test takes it away.
        m_config.power.externalPower = true;
        InstallBoard();
        // The boot stops after a failure, which makes the service screen available.
        Tick();
        // The order matters: SetAllPassed marks all six tests as passed and would wipe out a
        // failure set before it.
        SetAllPassed();
        SetFailed(1, 408, 1);
        Tick(2);
        Press(VK_F9);
        ASSERT_EQ(g_pCurrentScreen, Service());
    }
    void TearDown() override {
        // Restored here as well as in the test that replaces it, so a test that ends early cannot
        // leave its replacement behind.
        g_pfnServiceRebuildStore = m_savedRebuild;
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
        ScreenFixture::TearDown();
    }
    // Can be called again after a change to m_config. The driver handles are closed and the
    // backend withdrawn first, because assigning m_board destroys the old board they refer to;
    // HWD_Init comes last so that it finds the new one.
    void InstallBoard() {
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
        m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
        platform::InstallDriverBackend(m_board.get());
        HWD_Init();
    }
    bool BoxShown() { return Service()->TextBoxShown(); }
    std::wstring BoxText() { return Service()->TextBox()->GetText(); }

    // Saved when the fixture is constructed, which is before SetUp or a test body can replace the
    // hook.
    eReturnCode (*m_savedRebuild)(CStoreData*, const StoreRebuildProgress&) = g_pfnServiceRebuildStore;
    sim_board::BoardConfig m_config;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;
};

TEST_F(ServiceScreen, FunctionsToggleTheirTextAndEachClearsTheOthers) {
    EXPECT_TRUE(g_bStopRequested) << "the firmware could start while the technician works";
    // Soft keys count from 0, so index 6 belongs to F7 and index 8 to F9.
    EXPECT_EQ(SoftkeyText(6), L"System\nInfo");
    EXPECT_EQ(SoftkeyText(8), L"Reorg\nMemory");
    EXPECT_FALSE(BoxShown());

    Press(VK_F7);
    EXPECT_TRUE(BoxShown());
    EXPECT_NE(BoxText().find(L" SerialNo:           SN4711\n Cal Date:          12.03.2012"), std::wstring::npos);
    CheckReference("service-system-info");
    Press(VK_F8);  // Factory Setup clears the info toggle
    EXPECT_TRUE(BoxShown());
    EXPECT_NE(BoxText().find(L"Your device is set to factory settings"), std::wstring::npos);
    CheckReference("service-factory-setup");
    // If F8 had left the information toggle set, this press would switch it off and hide the box
    // instead of showing the text.
    Press(VK_F7);
    EXPECT_TRUE(BoxShown()) << "the third press must show the information again";
    EXPECT_NE(BoxText().find(L"OSVersion:       6.00 R3"), std::wstring::npos);
    Press(VK_F7);
    EXPECT_FALSE(BoxShown());
}

TEST_F(ServiceScreen, FactorySetupDeletesOncePerVisit) {
    const std::wstring files[] = {L"\\NAND Flash\\ConfigFiles\\DeviceSetup.ini",
                                  L"\\NAND Flash\\ConfigFiles\\LastPowerDown.ini",
                                  L"\\NAND Flash\\ConfigFiles\\DeviceSetup.dat"};
    auto writeAll = [&] {
        for (const std::wstring& f : files) m_device.WriteFile(f, "[Device]\n");
    };
    // Gives 0 to 3, so one comparison tells whether all the files are gone or all are still there.
    auto existing = [&] {
        int n = 0;
        for (const std::wstring& f : files) n += std::filesystem::exists(m_device.Host(f)) ? 1 : 0;
        return n;
    };
    writeAll();
    Press(VK_F8);
    EXPECT_EQ(existing(), 0);
    // The files are put back so that a second deletion would show: the count must stay at 3.
    writeAll();
    Press(VK_F8);  // hides the text, deletes nothing
    EXPECT_FALSE(BoxShown());
    EXPECT_EQ(existing(), 3);

    // Leaving the screen clears the toggle, so F8 counts as a first press again after the return.
    Press(VK_ESCAPE);
    ASSERT_EQ(g_pCurrentScreen, Boot());
    Press(VK_F9);
    ASSERT_EQ(g_pCurrentScreen, Service());
    Press(VK_F8);
    EXPECT_EQ(existing(), 0) << "after coming back the next press deletes again";
}

TEST_F(ServiceScreen, ReorgReportsEveryStoreAndTheSecondPressOnlyHides) {
    Press(VK_F9);
    const std::wstring text = BoxText();
    EXPECT_EQ(text,
              L"\n\nYour memory will be reorganized!\n\nDatalogger         done\nScreenshots      done\nDemod. "
              L"Record  done\n\nReorg memory finished!");
    CheckReference("service-reorg-memory");
    EXPECT_EQ(pcDataLogger, nullptr) << "the stores stay open";

    // F8 replaces the text while the F9 toggle stays on, so the next F9 is a switch-off. The text
    // then holds the heading without any store line, which shows that no rebuild ran.
    Press(VK_F8);  // Factory Setup does not clear the reorganisation's toggle
    Press(VK_F9);
    EXPECT_FALSE(BoxShown());
    EXPECT_EQ(BoxText(), L"\n\nYour memory will be reorganized!\n") << "the second press reorganised again";
}

TEST_F(ServiceScreen, ReorgShowsAStoreWhoseRebuildFailed) {
    // Fails the screenshots store alone and passes the others to their real rebuild. The lambda
    // captures nothing, as it must to convert to a plain function pointer.
    g_pfnServiceRebuildStore = [](CStoreData* store, const StoreRebuildProgress& progress) -> eReturnCode {
        if (store == pcScreenShots) return RET_REORGANISE;
        return store->Rebuild(progress);
    };
    Press(VK_F9);
    g_pfnServiceRebuildStore = m_savedRebuild;
    const std::wstring text = BoxText();
    EXPECT_NE(text.find(L"Datalogger         done"), std::wstring::npos) << std::string(text.begin(), text.end());
    // The searched text runs on into the next store's line, which proves that the reorganisation
    // continues after a failure.
    EXPECT_NE(text.find(L"\nScreenshots      failed (431)\nDemod. Record  done"), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"Reorg memory finished!"), std::wstring::npos);
}

TEST_F(ServiceScreen, ReorgOnALowBatteryIsDeclined) {
    m_config.power.externalPower = false;
    m_config.power.batteryVolts = 6.0;
    // The board is built anew so that the changed power values take effect.
    InstallBoard();
    m_device.WriteFile(L"\\NAND Flash\\DataLogger\\keep.txt", "x");
    Press(VK_F9);
    EXPECT_TRUE(BoxShown());
    EXPECT_EQ(BoxText(), L"\n\nYour memory will be reorganized!\n\nPlease connect the external power supply!");
    EXPECT_EQ(BoxText().find(L"Datalogger"), std::wstring::npos) << "a store was rebuilt on a dying battery";
}

TEST_F(ServiceScreen, SpaceAndEscapeGoBackToTheBootScreen) {
    // Each pass ends by going back to the service screen, so the second key starts from the same
    // place as the first.
    for (BYTE key : {VK_SPACE, VK_ESCAPE}) {
        Press(VK_F7);
        Press(key);
        EXPECT_EQ(g_pCurrentScreen, Boot());
        EXPECT_FALSE(Service()->bInfoShown) << "leaving must clear the toggles";
        EXPECT_EQ(SoftkeyText(10), L"Restart");
        Press(VK_F9);
        ASSERT_EQ(g_pCurrentScreen, Service());
    }
}

TEST(ShutdownCaptions, EveryCleanupStoreHasOne) {
    // Numbers 0 and 4 lie just outside the valid range and must give null. Screenshots are 1 here,
    // ahead of the data sets, while the demo device's stores count from 0 with the data sets
    // first.
    EXPECT_EQ(SHELL_CleanupCaption(0), nullptr);
    EXPECT_STREQ(SHELL_CleanupCaption(1), L"Screenshots to delete ");
    EXPECT_STREQ(SHELL_CleanupCaption(2), L"Datasets to delete ");
    EXPECT_STREQ(SHELL_CleanupCaption(3), L"Demod. records to delete ");
    EXPECT_EQ(SHELL_CleanupCaption(4), nullptr);
}

}  // namespace
