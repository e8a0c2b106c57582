/*
 * Drives the boot display as a state machine on g_nScreenState, which OnTick advances while the
 * sequence thread runs the self-test. The screen polls that thread's progress words and test
 * tables, draws them, decides whether the firmware start is permitted and answers through
 * g_bFirmwareStarted and g_bProceed. Soft-key handlers write the same state words between ticks,
 * so a key press can redirect the next tick. OnCreate has to build the controls before the first
 * tick, since the drawing code uses most labels without a null check. The screen owns its
 * pictures, fonts and key handlers; labels and soft keys only borrow them.
 */
#include "shell/BootScreen.h"

#include <cwchar>

#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "platform/text.h"
#include "platform/time.h"
#include "shell/ScreenLink.h"
#include "shell/Shell.h"
#include "ui/ColourScheme.h"
#include "ui/Drawing.h"

const wchar_t* const SHELL_BATTERY_WARNING_TEXT =
    L"\n         WARNING!\n         Battery empty  !   \n         Please connect external power supply";

namespace {

constexpr int kRows = shell_link::TEST_COUNT;
// Has to stay the last row: ShowProgress leaves the battery out by stopping at kRows - 1.
constexpr int kBatteryTest = 5;
// Indices into m_aSoftkeys: 0 lies in the bottom bar, 7, 8 and 10 in the right bar. Power, pause
// and restart must agree with eBOOT_SCREEN_KEY, through which keys are pressed from outside.
constexpr int kSoftkeyPower = 0;
constexpr int kSoftkeyPause = 7;
constexpr int kSoftkeyService = 8;
constexpr int kSoftkeyRestart = 10;
constexpr LONG kErrorFpgaDownload = 419;

// The method is a template argument, so the lambda captures nothing and gets the screen through
// the delegate's target pointer. The caller owns the returned delegate.
template <void (CBootScreen::*Method)()>
CDelegate* Handler(CBootScreen* screen) {
    return new CDelegate(screen, [](void* target, void*, UINT) -> LRESULT {
        (static_cast<CBootScreen*>(target)->*Method)();
        return 0;
    });
}

// Rows are 23 pixels apart: row 0 lies at y 265, row 5 at 380.
int RowY(int row) { return 265 + 23 * row; }

}  // namespace

CBootScreen::CBootScreen() {
    m_bShowTopTable = false;
    m_bShowBottomTable = false;
    m_bShowStatusLine = false;
    // The handlers stay installed for the screen's whole life, even while a key has no text. A key
    // that works only at times, such as Service, has to check that itself.
    m_aSoftkeys[kSoftkeyPower].pHandler = Handler<&CBootScreen::PowerOff>(this);
    m_aSoftkeys[kSoftkeyPause].pHandler = Handler<&CBootScreen::PauseContinue>(this);
    m_aSoftkeys[kSoftkeyService].pHandler = Handler<&CBootScreen::Service>(this);
    m_aSoftkeys[kSoftkeyRestart].pHandler = Handler<&CBootScreen::Restart>(this);
    m_hFontProduct = CreatePointFont(L"Arial", 11, 700);
    m_hFontHeading = CreatePointFont(L"Arial", 7, 700);
    m_hFontText = CreatePointFont(L"Arial", 7, 400);
}

CBootScreen::~CBootScreen() {
    // Controls first: labels hold the pictures without owning them.
    for (int i = m_nControls - 1; i >= 0; --i) delete m_apControls[i];
    // Keys without a function hold a null handler, for which delete does nothing.
    for (sSOFTKEY& key : m_aSoftkeys) delete key.pHandler;
    FreeImages();
    for (HFONT font : {m_hFontProduct, m_hFontHeading, m_hFontText}) {
        if (font != nullptr) DeleteObject(font);
    }
}

// Records the control so that ApplyColours can colour it and the destructor can delete it.
// m_apControls therefore needs room for every control OnCreate makes.
template <class T>
T* CBootScreen::Add(T* control) {
    if (m_nControls < static_cast<int>(sizeof(m_apControls) / sizeof(m_apControls[0]))) {
        m_apControls[m_nControls++] = control;
    }
    control->Create(m_hWnd);
    return control;
}

void CBootScreen::OnCreate() {
    auto label = [this](const wchar_t* text, int x, int y, int w, int h, HFONT font) {
        CLabel* l = Add(new CLabel(text, x, y, w, h, false));
        l->SetFont(font);
        return l;
    };
    // Only the place and mode are set here; the picture arrives in OnActivate once LoadImages has
    // run.
    m_pLogoLabel = Add(new CLabel(450, 30, 250, 80, false));
    m_pLogoLabel->SetMode(CLabel::MODE_IMAGE);
    label(g_wstrProductName, 40, 90, 300, 30, m_hFontProduct);
    m_pSeparator = Add(new CPanel(L"", 40, 120, 410, 4, true));
    label(L"Device Information", 40, 135, 300, 20, m_hFontHeading);
    label(L"S/N:", 40, 160, 150, 20, m_hFontText);
    label(g_wstrSerialNo, 200, 160, 150, 20, m_hFontText);
    label(L"Calibration Date:", 40, 183, 150, 20, m_hFontText);
    label(g_wstrCalDate, 200, 183, 150, 20, m_hFontText);
    label(L"Firmware Version:", 40, 206, 150, 20, m_hFontText);
    label(g_wstrFwVersion, 200, 206, 300, 20, m_hFontText);
    label(L"Self Test", 40, 240, 100, 15, m_hFontHeading);
    m_pProgress = Add(new CProgressBar(195, 240, 80, 15, L""));
    m_pStartMessage = label(L"", 305, 240, 250, 20, m_hFontHeading);
    // Every row gets its labels, the battery's with empty texts, so that the arrays can be indexed
    // by test number.
    for (int r = 0; r < kRows; ++r) {
        const bool empty = r == kBatteryTest;  // the battery shows as a warning box, not a row
        m_apCaption[r] = label(empty ? L"" : shell_link::TestCaption(r), 40, RowY(r), 120, 20, m_hFontText);
        m_apPhase[r] = label(empty ? L"" : shell_link::PhaseText(r, 0), 200, RowY(r), 100, 20, m_hFontText);
        m_apIcon[r] = Add(new CLabel(310, RowY(r), 40, 20, false));
        m_apIcon[r]->SetMode(CLabel::MODE_IMAGE);
        m_apIcon[r]->Hide();
        m_apComment[r] = label(L"", 360, RowY(r), 150, 20, m_hFontText);
    }
    m_pBatteryWarning = Add(new CLabel(L"", 305, 180, 290, 78, true));
    m_pBatteryWarning->SetFont(m_hFontText);
    m_pBatteryWarning->Hide();
}

// Nulls each pointer after deleting, so a second call does nothing. Labels and soft keys are not
// told, so they must be gone or about to receive other pictures.
void CBootScreen::FreeImages() {
    for (CImage** image : {&m_pLogo, &m_pOk, &m_pNotOk, &m_pPowerOff}) {
        delete *image;
        *image = nullptr;
    }
}

void CBootScreen::LoadImages() {
    FreeImages();
    m_pLogo = IMG_LoadResource(ResolveImageName(L"SHELL_LOGO").c_str());
    m_pOk = IMG_LoadResource(ResolveImageName(L"SHELL_OK").c_str());
    m_pNotOk = IMG_LoadResource(ResolveImageName(L"SHELL_NOT_OK").c_str());
    m_pPowerOff = IMG_LoadResource(ResolveImageName(L"SHELL_POWER_OFF").c_str());
}

// Remembers the choice in m_anIcon so that OnActivate can set the icon again after the pictures
// were reloaded. ICON_NONE also takes the picture away from the label, leaving no pointer behind.
void CBootScreen::SetIcon(int row, eICON icon) {
    m_anIcon[row] = icon;
    CLabel* label = m_apIcon[row];
    if (label == nullptr) return;
    label->SetImage(icon == ICON_OK ? m_pOk : icon == ICON_NOT_OK ? m_pNotOk : nullptr, false);
    if (icon == ICON_NONE) {
        label->Hide();
    } else {
        label->Show();
    }
}

void CBootScreen::ApplyColours() {
    const COLORREF text = GetSchemeColour(COLOUR_TEXT);
    const COLORREF light = GetSchemeColour(COLOUR_SCREEN_BG_LIGHT);
    SetBkColor(light);
    for (int i = 0; i < m_nControls; ++i) {
        CWindow* control = m_apControls[i];
        // The separator is a bare line whose background is its visible colour, so it gets the text
        // colour below instead of the screen's background.
        if (control == m_pSeparator) continue;
        control->SetTextColor(text);
        control->SetBkColor(control == m_pBatteryWarning ? GetSchemeColour(COLOUR_SCREEN_BG_DARK) : light);
    }
    if (m_pSeparator != nullptr) m_pSeparator->SetBkColor(text);
    if (m_pProgress != nullptr) {
        m_pProgress->SetFrameColour(text);
        m_pProgress->SetBarColour(GetSchemeColour(COLOUR_MEAS_PROGR));
    }
}

void CBootScreen::OnActivate() {
    // The scheme may name other pictures: they are loaded anew, handed to every control that
    // draws them, and the old ones go only after the soft keys carry the new ones.
    CImage* oldImages[] = {nullptr, nullptr, nullptr, nullptr};
    if (m_bColoursChanged) {
        oldImages[0] = m_pLogo;
        oldImages[1] = m_pOk;
        oldImages[2] = m_pNotOk;
        oldImages[3] = m_pPowerOff;
        // LoadImages begins with FreeImages; with the members nulled it finds nothing to delete,
        // and the pictures still in use survive in oldImages.
        m_pLogo = m_pOk = m_pNotOk = m_pPowerOff = nullptr;
        LoadImages();
        if (m_pLogoLabel != nullptr) m_pLogoLabel->SetImage(m_pLogo, false);
        for (int r = 0; r < kRows; ++r) {
            if (m_anIcon[r] != ICON_NONE) SetIcon(r, m_anIcon[r]);
        }
        m_aSoftkeys[kSoftkeyPower].pImage = m_pPowerOff;
        ApplyColours();
        m_bColoursChanged = false;
    }
    if (m_bTextsChanged) {
        m_aSoftkeys[kSoftkeyPause].text = L"Pause";
        m_aSoftkeys[kSoftkeyRestart].text = L"Restart";
        m_bTextsChanged = false;
    }
    // Done even when nothing changed, because another screen may have published its own keys in
    // the meantime.
    Publish();
    for (CImage* image : oldImages) delete image;
}

// Changes to m_aSoftkeys are followed by this call to hand them to the frame. The service pointer
// is null until the frame has been created.
void CBootScreen::Publish() {
    if (g_pfnSetSoftkeys != nullptr) g_pfnSetSoftkeys(m_aSoftkeys);
}

void CBootScreen::ShowProgress() {
    int phase = g_nPhase.load();
    // A phase outside the table falls back to the first one.
    if (phase < 0 || phase >= shell_link::PHASE_COUNT) phase = 0;
    for (int r = 0; r < kRows - 1; ++r) m_apPhase[r]->SetText(shell_link::PhaseText(r, phase));
    const LONG percent = g_nStepPercent.load();
    wchar_t text[16] = L"";
    // A step percentage of 40 shows as "40 %" in the data logger's row; 0 clears the text.
    if (percent != 0) StringCchPrintfW(text, 16, L"%ld %%", percent);
    m_apComment[3]->SetText(text);
    DWORD progress = g_nProgress.load();
    if (progress > 100) progress = 100;
    m_pProgress->SetPercent(static_cast<int>(progress));
}

// Called only from state 2, when the results are out, because the test comments may not be read
// earlier.
void CBootScreen::ShowResults() {
    for (int r = 0; r < kRows; ++r) {
        const bool passed = shell_link::TestPassed(r);
        if (r == kBatteryTest) {
            if (!passed) {
                m_pBatteryWarning->SetText(SHELL_BATTERY_WARNING_TEXT);
                m_pBatteryWarning->Show();
            }
            // A failed battery test brings up the warning box but does not by itself make the
            // Service key available.
            continue;
        }
        if (passed) {
            SetIcon(r, ICON_OK);
            m_apComment[r]->SetText(shell_link::TestComment(r));
            continue;
        }
        const LONG error = shell_link::TestError(r);
        const wchar_t* step = shell_link::StepName(shell_link::TestStep(r));
        SetIcon(r, ICON_NOT_OK);
        if (pGlobalTraceLog != nullptr) {
            pGlobalTraceLog->WriteLine(L"Self Test: %s  (Error %d) in Step <%s>", shell_link::TestCaption(r),
                                       static_cast<int>(error), step);
        }
        // The phase column now names the step in which the test failed.
        m_apPhase[r]->SetText(step);
        m_apComment[r]->SetText(r == 0 && error == kErrorFpgaDownload ? L"Build Error: Common_def"
                                                                     : L"Please contact service");
        g_bServiceAvailable = true;
        m_aSoftkeys[kSoftkeyService].text = L"Service";
    }
    // The Service key shows as soon as it works.
    if (g_bServiceAvailable) Publish();
}

// A run that passes goes through states 0, 1, 2, 3, 7 and 6. A failure that stops the start goes
// 2, 4, 5, and Continue then leads to 7 and 6.
DWORD CBootScreen::OnTick() {
    switch (g_nScreenState) {
        case 0:
            m_aSoftkeys[kSoftkeyPause].text = L"Pause";
            Publish();
            g_bRunning = true;
            g_bProceed = true;
            m_pStartMessage->SetText(L"");
            for (int r = 0; r < kRows; ++r) {
                SetIcon(r, ICON_NONE);
                m_apComment[r]->SetText(L"");
            }
            m_pBatteryWarning->Hide();
            g_nScreenState = 1;
            break;
        case 1: {
            bool failed = false;
            if (g_bSelfTestFailed) {
                // Consumed here, so that a restarted run does not meet the old failure.
                g_bSelfTestFailed = false;
                failed = true;
            }
            // Read before the bar is drawn: the bar then shows the whole run when the results come.
            const bool complete = g_nProgress.load() >= 100;
            ShowProgress();
            // A failure ends the wait even when the progress has not reached 100.
            if (failed || complete) g_nScreenState = 2;
            break;
        }
        case 2: {
            bool allPassed = true;
            for (int r = 0; r < kRows; ++r) allPassed = allPassed && shell_link::TestPassed(r);
            ShowResults();
            // With one failed test and g_bSTOP_AT_SELFTEST_ERROR false, the start is still
            // permitted and state 3 follows. The battery counts like the other tests.
            const bool permitted = allPassed || !g_bSTOP_AT_SELFTEST_ERROR;
            g_bFirmwareStarted = permitted;
            g_nScreenState = permitted ? 3 : 4;
            break;
        }
        case 3:
            // A stop by the user takes precedence over the start flag.
            if (g_bStopRequested) {
                m_pStartMessage->SetText(L"Starting stopped by user");
                m_aSoftkeys[kSoftkeyPause].text = L"Continue";
                Publish();
                g_bRunning = false;
                g_nScreenState = 5;
            } else if (g_bFirmwareStarted) {
                m_pStartMessage->SetText(L"Starting Firmware .....");
                g_nScreenState = 7;
            } else {
                m_pStartMessage->SetText(L"Starting Firmware not successful");
                g_nScreenState = 5;
            }
            // Replaces whichever message was chosen above; the next state stays as set.
            if (g_eAppMode == APPMODE_DEBUG) m_pStartMessage->SetText(L"Starting stopped (Debug Mode)");
            g_bProceed = true;
            Sleep(50);
            break;
        case 4:
            if (g_eAppMode == APPMODE_DEBUG) {
                m_pStartMessage->SetText(L"Starting stopped (Debug Mode)");
            } else {
                m_pStartMessage->SetText(L"Starting stopped by error");
                m_aSoftkeys[kSoftkeyPause].text = L"Continue";
                Publish();
                g_bRunning = false;
            }
            g_nScreenState = 5;
            break;
        case 7:
            // Leaves the start message standing for half a second before the timer is held. The
            // main thread handles no messages during this wait.
            Sleep(500);
            if (g_pfnHoldScreenTimer != nullptr) g_pfnHoldScreenTimer();
            g_nScreenState = 6;
            break;
        // States 5 and 6 do nothing on a tick; 5 waits for a key such as Continue or Restart.
        default:
            break;
    }
    return 100;
}

void CBootScreen::OnKey(DWORD keyCode) {
    if (keyCode == 33) PowerOff();
}

void CBootScreen::PowerOff() {
    // Requested before closing, because WinMain acts on the request once the window is gone. On
    // the window's own thread the destruction follows the current message, so this handler
    // finishes first.
    SHELL_RequestPowerOff();
    if (g_pfnCloseMainWindow != nullptr) g_pfnCloseMainWindow();
}

// One key with two meanings, chosen by g_bRunning. While running it only asks for the stop; state
// 3 later turns the key into "Continue" and clears g_bRunning. The other branch enters state 7
// directly, past the stop check in state 3.
void CBootScreen::PauseContinue() {
    g_bStopRequested = true;
    if (g_bRunning) {
        m_pStartMessage->SetText(L"Starting stopped by user");
        g_bServiceAvailable = true;
        m_aSoftkeys[kSoftkeyService].text = L"Service";
    } else {
        m_pStartMessage->SetText(L"Starting Firmware .....");
        // The box spans y 180 to 258 and overlaps the start message at y 240, so hiding it leaves
        // that area to the text.
        m_pBatteryWarning->Hide();
        g_bServiceAvailable = false;
        m_aSoftkeys[kSoftkeyService].text = L"";
        // Both states are set before the thread is resumed, so that it finds them when it wakes.
        g_nSequenceState = 4;
        g_nScreenState = 7;
        shell_link::ResumeSequenceThread();
    }
    Publish();
}

void CBootScreen::Service() {
    if (!g_bServiceAvailable) return;
    // Opening the service screen also stops the boot, so the start is held back while a technician
    // works there.
    g_bStopRequested = true;
    CScreen* service = g_pfnFindScreen != nullptr ? g_pfnFindScreen(SHELL_SCREEN_SERVICE) : nullptr;
    if (service == nullptr || g_pfnShowScreen == nullptr) return;
    // Both ways of leaving the service screen lead back here.
    service->m_pScreenA = this;
    service->m_pScreenB = this;
    g_pfnShowScreen(service);
}

void CBootScreen::Restart() {
    // Both sides return to state 0 before the thread wakes; the screen's state 0 then clears the
    // icons, comments and battery warning of the previous run.
    g_nScreenState = 0;
    g_nSequenceState = 0;
    shell_link::ResumeSequenceThread();
}
