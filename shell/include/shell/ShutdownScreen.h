// CShutdownScreen: "Shutdown" while the firmware shuts down, then the progress of the
// post-run clean-up ("Datasets to delete 12 (40 %)") until the device switches off.
#pragma once

#include "shell/MainWindow.h"
#include "ui/Label.h"

// The progress caption of a clean-up store (1 screenshots, 2 data sets, 3 demodulation
// recordings); null for 0 and anything else.
const wchar_t* SHELL_CleanupCaption(LONG store);

class CShutdownScreen : public CScreen {
public:
    CShutdownScreen();
    ~CShutdownScreen() override;

    void OnCreate() override;
    void OnResized() override;
    DWORD GetScreenId() override { return SHELL_SCREEN_SHUTDOWN; }
    void OnActivate() override;
    DWORD OnTick() override;
    void OnKey(DWORD keyCode) override {}

    CLabel* Title() { return m_pTitle; }
    CLabel* ProgressLabel() { return m_pProgress; }

private:
    sSOFTKEY m_aSoftkeys[SHELL_SOFTKEY_COUNT];
    HFONT m_hFontTitle = nullptr;     // 10/400
    HFONT m_hFontProgress = nullptr;  // 7/400
    CLabel* m_pTitle = nullptr;
    CLabel* m_pProgress = nullptr;
};
