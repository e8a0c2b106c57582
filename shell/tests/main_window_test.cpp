// The main window: its frame, the key dispatch and the rotary knob, bar touches, the
// screenshot key, the power key and the firmware's "VeltoShutdown".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "platform/display.h"
#include "screen_test_support.h"
#include "shell/ScreenLink.h"
#include "shell/Shell.h"
#include "ui/ButtonBar.h"

namespace {

// A screen that records what reaches it.
class RecordingScreen : public CScreen {
public:
    DWORD GetScreenId() override { return 1; }
    void OnActivate() override {}
    void OnKey(DWORD code) override { keys.push_back(code); }
    void OnRotary(int steps) override { rotary.push_back(steps); }
    std::vector<DWORD> keys;
    std::vector<int> rotary;
};

class MainWindow : public shell_testing::ScreenFixture {
protected:
    // Lets `screen` stand in as the current screen for one test.
    void Substitute(CScreen* screen) {
        m_saved = g_pCurrentScreen;
        g_pCurrentScreen = screen;
    }
    void Restore() { g_pCurrentScreen = m_saved; }
    std::vector<std::filesystem::path> Screenshots() const {
        std::vector<std::filesystem::path> found;
        // Looks in the host folder behind the device's flash root and takes both formats, so a
        // test expecting no screenshot covers either setting.
        for (const auto& e : std::filesystem::directory_iterator(m_device.Host(L"\\NAND Flash\\"))) {
            const std::string ext = e.path().extension().string();
            if (ext == ".jpg" || ext == ".bmp") found.push_back(e.path());
        }
        return found;
    }
    CScreen* m_saved = nullptr;
};

TEST_F(MainWindow, IsOneFullScreenWindowWithTheFrameAroundTheBootScreen) {
    RECT r{};
    GetWindowRect(m_window, &r);
    // The window is 10 pixels larger each way than the 800 x 480 display.
    EXPECT_EQ(r.right - r.left, 810);
    EXPECT_EQ(r.bottom - r.top, 490);
    wchar_t title[32] = L"";
    GetWindowTextW(m_window, title, 32);
    EXPECT_STREQ(title, L"Velto Shell");
    CButtonBar* bottom = SHELL_SoftkeyBar(false);
    CButtonBar* right = SHELL_SoftkeyBar(true);
    ASSERT_NE(bottom, nullptr);
    GetWindowRect(bottom->GetHandle(), &r);
    // The bottom bar starts at 480 - 44 = 436 and ends at 800 - 86 = 714, where the right bar
    // takes over the full height. The screen fills the 714 x 436 left between them.
    EXPECT_EQ(r.top, 480 - 44);
    EXPECT_EQ(r.right - r.left, 800 - 86);
    GetWindowRect(right->GetHandle(), &r);
    EXPECT_EQ(r.left, 800 - 86);
    EXPECT_EQ(r.bottom - r.top, 480);
    GetWindowRect(Boot()->GetHandle(), &r);
    EXPECT_EQ(r.right - r.left, 800 - 86);
    EXPECT_EQ(r.bottom - r.top, 480 - 44);
    // The 714 pixels of the bottom bar shared by its six keys, F1 to F6: 714 / 6 = 119.
    EXPECT_EQ(g_pfnSoftkeyWidth(), 119);
    EXPECT_EQ(g_pfnFindScreen(12345), Shutdown()) << "an unknown screen is the shutdown screen";
}

TEST_F(MainWindow, KeysReachTheScreenAndTheKnobTurnsIt) {
    RecordingScreen screen;
    Substitute(&screen);
    // The knob arrives as arrow keys with the signed step count in lParam. It must reach OnRotary
    // with its sign and leave no entry among the keys.
    platform::InjectKey(VK_DOWN, true, platform::RotaryLParam(-3));
    platform::InjectKey(VK_UP, true, platform::RotaryLParam(2));
    Press(VK_RETURN);
    Press(VK_F20);
    Press('9');  // without the screenshot parameter a key like any other
    Press(VK_F13);  // none of the device's keys
    Pump();
    Restore();
    EXPECT_EQ(screen.rotary, (std::vector<int>{-3, 2}));
    // The screen gets device codes: Return is 13, F20 is 33 and '9' is 27, while F13 is dropped.
    // F20 does not close the window by itself here, since the '9' after it still arrives.
    EXPECT_EQ(screen.keys, (std::vector<DWORD>{13, 33, 27}));
    EXPECT_TRUE(Screenshots().empty());
}

TEST_F(MainWindow, DigitNineSavesAScreenshotNamedByTheTimeWithTheParameter) {
    g_bSAVE_SCREEN_SHOT_ON_9 = true;
    RecordingScreen screen;
    Substitute(&screen);
    Press('9');
    // Switching the format between the presses also keeps the files apart when both fall within
    // the same second, as names are only that fine.
    g_bSAVE_SCREEN_SHOT_AS_BMP = true;
    Press(VK_NUMPAD9);
    Restore();
    EXPECT_TRUE(screen.keys.empty()) << "the screen saw the screenshot key";
    const std::vector<std::filesystem::path> shots = Screenshots();
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& shot : shots) {
        // Year, month, day, hour, minute and second: 4 + 5 x 2 = 14 digits.
        EXPECT_EQ(shot.stem().string().size(), 14u) << shot;
        EXPECT_GT(std::filesystem::file_size(shot), 1000u) << shot;
    }
    const std::wstring bmp = SHELL_LastScreenshotPath();
    EXPECT_EQ(bmp.substr(0, 12), L"\\NAND Flash\\");
    // A 54-byte header and three bytes per pixel: 54 + 1,152,000 = 1,152,054. A row of 2,400 bytes
    // needs no padding.
    EXPECT_EQ(std::filesystem::file_size(m_device.Host(bmp)), 54u + 800u * 480u * 3u) << "not the whole display";
}

TEST(ScreenshotPath, IsTheLocalTimeInTheFlashRoot) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 1;
    // The format parameter is a global and this test has no fixture, so it sets the value first
    // and puts it back to false at the end.
    g_bSAVE_SCREEN_SHOT_AS_BMP = false;
    EXPECT_EQ(SHELL_ScreenshotPath(t), L"\\NAND Flash\\20260307090501.jpg");
    g_bSAVE_SCREEN_SHOT_AS_BMP = true;
    EXPECT_EQ(SHELL_ScreenshotPath(t), L"\\NAND Flash\\20260307090501.bmp");
    g_bSAVE_SCREEN_SHOT_AS_BMP = false;
}

TEST_F(MainWindow, ATouchOnABarButtonIsItsSoftKey) {
    CBootScreen* boot = Boot();
    // The point (760, 120) lies right of 714 and in the second button; with F7 first, that is F8,
    // which pauses the boot.
    ASSERT_TRUE(platform::InjectTouch(800 - 40, 80 + 40));  // right bar, second button: F8
    Pump();
    EXPECT_TRUE(g_bStopRequested);
    EXPECT_EQ(boot->StartMessage()->GetText(), L"Starting stopped by user");
}

TEST_F(MainWindow, ATouchOnThePowerOffSoftKeySwitchesOff) {
    g_bPowerOffRequested = false;
    // The point (60, 458) lies in the first 119 pixels of the bar that starts at 436.
    ASSERT_TRUE(platform::InjectTouch(60, 480 - 22));  // bottom bar, first button: F1
    Pump();
    EXPECT_TRUE(g_bPowerOffRequested);
    EXPECT_FALSE(IsWindow(m_window));
}

TEST_F(MainWindow, PowerKeySwitchesOffAndClosesTheWindow) {
    // Cleared first, so that only the key press can account for the flag. Closing the window must
    // also reset the current screen and the window handle.
    g_bPowerOffRequested = false;
    Press(VK_F20);
    EXPECT_TRUE(g_bPowerOffRequested);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_EQ(g_pCurrentScreen, nullptr);
    EXPECT_EQ(g_hMainWnd.load(), nullptr);
}

// A scheme file as the firmware writes them: UTF-16LE with a byte-order mark.
std::string SchemeFile(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    // Widening with a zero byte works for ASCII text only: 'A' becomes 41 00.
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST_F(MainWindow, VeltoShutdownShowsTheShutdownScreenInTheFirmwaresScheme) {
    m_device.WriteFile(L"\\NAND Flash\\Night.col",
                       SchemeFile("*COLORS*\r\nSCREEN_BG_LIGHT\t0\t0\t64\r\nTEXT\t255\t255\t255\r\n"));
    // Names the scheme without its extension; "Night" leads to Night.col in the flash root.
    m_device.WriteFile(L"\\TempColorSchemeName.ini", "ColorSchemeName=Night\n");
    g_bScreenTimerHeld = true;  // as while the firmware runs
    // Registering the same string gives the same message number everywhere in the session, so the
    // test needs no constant from the shell.
    PostMessageW(m_window, RegisterWindowMessageW(L"VeltoShutdown"), 0, 0);
    Pump();
    ASSERT_EQ(g_pCurrentScreen, Shutdown());
    EXPECT_FALSE(g_bScreenTimerHeld) << "the screen timer stays held";
    EXPECT_EQ(Shutdown()->Title()->GetText(), L"Shutdown");
    std::uint32_t pixel = 0;
    // Row 10, column 10 is far above the title at y 200, so it shows the bare background. Blue is
    // the low byte, so the scheme's 0, 0, 64 reads as 0x000040.
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) { pixel = f.pixels[10 * f.stride + 10]; });
    EXPECT_EQ(pixel & 0xFFFFFF, 0x000040u) << "the screen is not in the firmware's scheme";

    g_nCleanupStore = 2;
    g_nStepCount = 12;
    g_nStepPercent = 40;
    Tick();
    EXPECT_EQ(Shutdown()->ProgressLabel()->GetText(), L"Datasets to delete  12 (40 %)");
    CheckReference("shutdown-cleanup");
    // Store 0 has no caption, so the line must go blank although count and percentage keep their
    // values.
    g_nCleanupStore = 0;
    Tick();
    EXPECT_EQ(Shutdown()->ProgressLabel()->GetText(), L"");
}

TEST_F(MainWindow, VeltoShutdownWithoutTheSchemeFileKeepsTheColours) {
    PostMessageW(m_window, RegisterWindowMessageW(L"VeltoShutdown"), 0, 0);
    Pump();
    ASSERT_EQ(g_pCurrentScreen, Shutdown());
    std::uint32_t pixel = 0;
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) { pixel = f.pixels[10 * f.stride + 10]; });
    // With no scheme file the background stays white.
    EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(g_nStepPercent.load(), 0);
}

}  // namespace
