// CBootScreen: the device logo and information, the self-test's progress and results and
// the state of the firmware start. Its soft keys switch the device off (F1), pause and
// continue the boot (F8), open the service screen (F9, once available) and restart the boot
// (F11).
//
// OnTick, every 200 ms, runs the state machine on g_nScreenState, meeting the sequence
// thread through the flags of ScreenLink.h:
//   0 initial display, lets the self-test start               -> 1
//   1 progress; leaves at once when the self-test failed      -> 2 at 100 % or on failure
//   2 results; decides whether the firmware may start         -> 3 permitted, else 4
//   3 start message, lets the sequence go on                  -> 5 stopped, 7 starting
//   4 stopped by error (or Debug mode)                        -> 5
//   5, 6 nothing
//   7 after 500 ms holds the screen timer: the firmware covers the display -> 6
#pragma once

#include <atomic>

#include "shell/MainWindow.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/ProgressBar.h"

// The battery warning's text.
extern const wchar_t* const SHELL_BATTERY_WARNING_TEXT;

class CBootScreen : public CScreen {
public:
    CBootScreen();
    ~CBootScreen() override;

    void OnCreate() override;
    DWORD GetScreenId() override { return SHELL_SCREEN_BOOT; }
    void OnActivate() override;
    DWORD OnTick() override;
    void OnKey(DWORD keyCode) override;

    // The soft-key handlers.
    void PowerOff();
    void PauseContinue();
    void Service();
    void Restart();

    bool g_bRunning = true;            // soft key 8 reads "Pause"; false: "Continue"
    bool g_bServiceAvailable = false;  // the Service soft key works

    // For tests and tools: the controls as the user sees them.
    const sSOFTKEY& Softkey(int index) const { return m_aSoftkeys[index]; }
    CLabel* StartMessage() { return m_pStartMessage; }
    CLabel* PhaseLabel(int row) { return m_apPhase[row]; }
    CLabel* CommentLabel(int row) { return m_apComment[row]; }
    CLabel* ResultIcon(int row) { return m_apIcon[row]; }
    CLabel* BatteryWarning() { return m_pBatteryWarning; }
    CProgressBar* Progress() { return m_pProgress; }
    bool IconShowsOk(int row) const { return m_anIcon[row] == ICON_OK; }
    bool IconShowsNotOk(int row) const { return m_anIcon[row] == ICON_NOT_OK; }

private:
    enum eICON : int { ICON_NONE = 0, ICON_OK = 1, ICON_NOT_OK = 2 };

    template <class T>
    T* Add(T* control);
    void LoadImages();
    void FreeImages();
    void ApplyColours();
    void Publish();
    void ShowProgress();
    void ShowResults();
    void SetIcon(int row, eICON icon);

    sSOFTKEY m_aSoftkeys[SHELL_SOFTKEY_COUNT];
    CImage* m_pLogo = nullptr;
    CImage* m_pOk = nullptr;
    CImage* m_pNotOk = nullptr;
    CImage* m_pPowerOff = nullptr;
    HFONT m_hFontProduct = nullptr;  // 11/700
    HFONT m_hFontHeading = nullptr;  // 7/700
    HFONT m_hFontText = nullptr;     // 7/400

    CWindow* m_apControls[64] = {};
    int m_nControls = 0;
    CLabel* m_pLogoLabel = nullptr;
    CPanel* m_pSeparator = nullptr;
    CProgressBar* m_pProgress = nullptr;
    CLabel* m_pStartMessage = nullptr;
    CLabel* m_apCaption[6] = {};
    CLabel* m_apPhase[6] = {};
    CLabel* m_apIcon[6] = {};
    CLabel* m_apComment[6] = {};
    eICON m_anIcon[6] = {};
    CLabel* m_pBatteryWarning = nullptr;
};
