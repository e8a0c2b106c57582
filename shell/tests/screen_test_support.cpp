/*
 * Runs the real shell inside the test process and gives the test control over time and input.
 * SetUp fixes the fonts, puts the shell's globals into a known state and waits for the first
 * screen; after that Tick and Press drive it. Both finish by draining the message queue, so their
 * effects can be checked as soon as they return. The result helpers write the self-test globals
 * directly in place of a running self-test, and CheckReference compares the picture that results.
 */
#include "screen_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <thread>

#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/imaging.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform_testing/ReferenceImage.h"
#include "shell/ScreenLink.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"
#include "ShellTesting.h"


namespace shell_testing {

namespace {
constexpr const char* kSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
}  // namespace

void ScreenFixture::SetUp() {
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a window that was never made.
    ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_NORMAL, kSansRegular)) << "fonts-liberation2 is needed";
    ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_BOLD, kSansBold));
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    // This holds for the whole process, so TearDown sets it back to 1 for the tests that follow.
    platform::SetTimeScale(0.01);
    // The shell keeps its state in globals, so whatever an earlier test left would carry over
    // without these resets.
    g_nScreenState = 0;
    shell_testing::ResetSequenceFlags();
    g_eAppMode = APPMODE_APPLICATION;
    g_bSTOP_AT_SELFTEST_ERROR = false;
    g_bSAVE_SCREEN_SHOT_ON_9 = false;
    g_bSAVE_SCREEN_SHOT_AS_BMP = false;
    for (int r = 0; r < 6; ++r) {
        g_abTestPassed[r] = true;
        g_anTestError[r] = 0;
        g_anTestStep[r] = 0;
        g_awstrTestComment[r][0] = L'\0';
    }
    StringCchCopyW(g_wstrProductName, SHELL_INFO_TEXT_CHARS, L"VMX-3000 (VMX3000)");
    StringCchCopyW(g_wstrSerialNo, SHELL_INFO_TEXT_CHARS, L"SN4711");
    StringCchCopyW(g_wstrCalDate, SHELL_INFO_TEXT_CHARS, L"12.03.2012");
    StringCchCopyW(g_wstrFwVersion, SHELL_INFO_TEXT_CHARS, L"V3.0.1");
    StringCchCopyW(g_wstrOsVersion, SHELL_INFO_TEXT_CHARS, L"6.00 R3");
    StringCchCopyW(g_wstrBlVersion, SHELL_INFO_TEXT_CHARS, L"V2.1.5");

    m_device.WriteFile(L"\\NAND Flash\\ConfigFiles\\readme.txt", "");

    m_window = SHELL_CreateMainWindow(nullptr);
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(PumpUntil([] { return g_pCurrentScreen != nullptr; })) << "the boot screen was never shown";
    // KillTimer leaves timer messages that are already queued, so the Pump after it uses them up
    // before the test's own first tick.
    KillTimer(m_window, IDT_SCREEN_UPDATE);
    Pump();
}

void ScreenFixture::TearDown() {
    if (m_window != nullptr && IsWindow(m_window)) DestroyWindow(m_window);
    Pump();
    platform::ShutdownDisplay();
    platform::SetTimeScale(1);
}

void ScreenFixture::Pump() {
    MSG msg;
    // The bound ends the loop even if handling one message keeps queuing another.
    for (int i = 0; i < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message != WM_QUIT) SHELL_HandleMessage(msg);
    }
}

bool ScreenFixture::PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void ScreenFixture::Press(BYTE virtualKey) {
    platform::InjectKey(virtualKey, true, 0);
    platform::InjectKey(virtualKey, false, 0);
    Pump();
}

void ScreenFixture::Tick(int count) {
    for (int i = 0; i < count; ++i) {
        // Checked on each round because the messages pumped after a tick can change the current
        // screen. A failure returns from Tick only; the calling test goes on.
        ASSERT_NE(g_pCurrentScreen, nullptr);
        g_pCurrentScreen->OnTick();
        Pump();
    }
}

std::wstring ScreenFixture::SoftkeyText(int index) const {
    const sSOFTKEY* keys = SHELL_PublishedSoftkeys();
    return keys != nullptr ? keys[index].text : std::wstring();
}

void ScreenFixture::SetAllPassed() {
    const wchar_t* comments[6] = {L"6.00 R3", L"", L"", L"", L"Free: 87 %", L"External Power"};
    for (int r = 0; r < 6; ++r) {
        g_abTestPassed[r] = true;
        StringCchCopyW(g_awstrTestComment[r], 30, comments[r]);
    }
    // SetFailed leaves progress and phase alone, so SetAllPassed followed by SetFailed gives a
    // finished run with one failure.
    g_nProgress = 100;
    g_nPhase = 5;
}

void ScreenFixture::ClearResults() {
    for (int r = 0; r < 6; ++r) {
        g_abTestPassed[r] = true;
        g_anTestError[r] = 0;
        g_anTestStep[r] = 0;
    }
}

void ScreenFixture::SetFailed(int test, long error, long step) {
    g_abTestPassed[test] = false;
    g_anTestError[test] = error;
    g_anTestStep[test] = step;
}

// References are never written by a normal run: a missing or different one fails. The
// rendered picture goes to reference-actual/ beside the test binary for a look. To
// regenerate after an intended change, run the test binary with
// VELTO_UPDATE_REFERENCE_IMAGES=1: it writes into the source tree and still fails; look at
// the pictures, then commit them. Text goes through FreeType with a pinned font file, so a
// pixel may differ by 3 levels per channel and up to 0.5 % of the pixels by more.
void ScreenFixture::CheckReference(const std::string& scene) {
    Pump();
    const int w = platform::DisplayWidth();
    const int h = platform::DisplayHeight();
    // With these limits a picture of 100 by 100 pixels may have 50 pixels that differ by more than
    // 3 levels.
    platform_testing::ExpectMatchesReference(VELTO_REFERENCE_DIR, VELTO_ACTUAL_DIR, scene,
                                             platform_testing::CaptureFrontBuffer(w, h), w, h, {3, 0.005});
}

}  // namespace shell_testing
