// A shell main window on a temporary device for one test: the frame and screens are built,
// the boot screen is current, and the screen timer is stopped so that the test ticks the
// screens itself. Keys go through the shell's own message handling.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform_testing/TempDevice.h"
#include "shell/BootScreen.h"
#include "shell/MainWindow.h"
#include "shell/ServiceScreen.h"
#include "shell/ShutdownScreen.h"

namespace shell_testing {

class ScreenFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Handles every queued message as the shell's loop does.
    void Pump();
    // Pumps until `done` or about two seconds have passed.
    bool PumpUntil(const std::function<bool()>& done);
    // One press (down and up) of a virtual key, handled.
    void Press(BYTE virtualKey);
    // One tick of the current screen, then its painting.
    void Tick(int count = 1);

    CBootScreen* Boot() const { return static_cast<CBootScreen*>(g_pfnFindScreen(SHELL_SCREEN_BOOT)); }
    CServiceScreen* Service() const { return static_cast<CServiceScreen*>(g_pfnFindScreen(SHELL_SCREEN_SERVICE)); }
    CShutdownScreen* Shutdown() const {
        return static_cast<CShutdownScreen*>(g_pfnFindScreen(SHELL_SCREEN_SHUTDOWN));
    }
    // Text of published soft key `index` (empty when none is published).
    std::wstring SoftkeyText(int index) const;

    // The results a finished self-test leaves: every test passed with its comment.
    static void SetAllPassed();
    static void SetFailed(int test, long error, long step);
    static void ClearResults();

    // Compares the display with shell/tests/reference/<scene>.png (see the .cpp).
    void CheckReference(const std::string& scene);

    platform_testing::TempDevice m_device;
    HWND m_window = nullptr;
};

}  // namespace shell_testing
