/*
 * Runs a service page whose three softkeys share one text box: device information, a reset to
 * factory settings and a rebuild of the data stores. The constructor binds the keys to their
 * methods, OnCreate makes the hidden box, and OnActivate hands labels and handlers to the softkey
 * bar. Each key works as a toggle, with one flag per key telling whether the next press shows or
 * hides its text. The message buffer is shared as well, so a key press replaces whatever text
 * stood there before.
 */
#include "shell/ServiceScreen.h"

#include "config/DataLoggerInit.h"
#include "config/DeviceInfo.h"
#include "config/DeviceSetup.h"
#include "config/GlobalParams.h"
#include "hardware/Battery.h"
#include "platform/file.h"
#include "platform/text.h"
#include "shell/Shell.h"
#include "ui/ColourScheme.h"
#include "ui/Drawing.h"

namespace {

// A store that does not exist counts as a failed rebuild, so the user sees the failure code in the
// text box instead of a crash.
eReturnCode RebuildStore(CStoreData* store, const StoreRebuildProgress& progress) {
    return store != nullptr ? store->Rebuild(progress) : RET_FAILED;
}

}  // namespace

// ReorgMemory calls through this pointer, so another rebuild function can be put in its place
// without touching the screen.
eReturnCode (*g_pfnServiceRebuildStore)(CStoreData* store, const StoreRebuildProgress& progress) = &RebuildStore;

namespace {

// Positions in m_aSoftkeys. The constructor and OnActivate must use the same ones, or a label
// would stand over another key's handler.
constexpr int kSoftkeyInfo = 6;
constexpr int kSoftkeyFactory = 7;
constexpr int kSoftkeyReorg = 8;
constexpr const wchar_t* kDeviceSetupDat = L"\\NAND Flash\\ConfigFiles\\DeviceSetup.dat";

// The method is a template argument, so the lambda needs no capture and gets the screen back
// through the untyped target pointer. The caller owns the returned delegate; the destructor
// deletes it.
template <void (CServiceScreen::*Method)()>
CDelegate* Handler(CServiceScreen* screen) {
    return new CDelegate(screen, [](void* target, void*, UINT) -> LRESULT {
        (static_cast<CServiceScreen*>(target)->*Method)();
        return 0;
    });
}

// Enough energy to rebuild the stores: external power, or a battery charge above the
// start-up limit (a charge that cannot be read counts as too low).
bool EnoughEnergyForReorg() {
    if (IsPowerLine()) return true;
    if (!HWD_BatteryTable().bValid) {
        // Without the battery test of this boot the characteristic is not loaded yet.
        sDEVICE_SETTINGS settings{};
        DL_ReadDeviceSettings(&settings);
        wchar_t path[MAX_PATH] = L"";
        COMMON_GetApplicationPath(path, MAX_PATH);
        StringCchCatW(path, MAX_PATH, settings.wszBatteryId);
        StringCchCatW(path, MAX_PATH, L".bci");
        GetBattIniFile(path);
    }
    float volts = 0, celsius = 0, percent = 0;
    if (HWD_ReadBatteryState(&volts, &celsius, &percent) != RET_OK) return false;
    // Strictly above: with a limit of 20, a charge of 20.0 percent is refused and 20.5 is enough.
    return percent > static_cast<float>(g_usLowBatLimit_startup);
}

}  // namespace

CServiceScreen::CServiceScreen() {
    m_bShowTopTable = false;
    m_bShowBottomTable = false;
    m_bShowStatusLine = false;
    m_aSoftkeys[kSoftkeyInfo].pHandler = Handler<&CServiceScreen::SystemInfo>(this);
    m_aSoftkeys[kSoftkeyFactory].pHandler = Handler<&CServiceScreen::FactorySetup>(this);
    m_aSoftkeys[kSoftkeyReorg].pHandler = Handler<&CServiceScreen::ReorgMemory>(this);
    m_hFont = CreatePointFont(L"Arial", 8, 700);
}

CServiceScreen::~CServiceScreen() {
    delete m_pTextBox;
    for (sSOFTKEY& key : m_aSoftkeys) delete key.pHandler;
    if (m_hFont != nullptr) DeleteObject(m_hFont);
}

void CServiceScreen::OnCreate() {
    m_pTextBox = new CLabel(L"", 200, 100, 400, 200, false);
    m_pTextBox->SetFont(m_hFont);
    m_pTextBox->Create(m_hWnd);
    m_pTextBox->Hide();
}

// The key handlers set bFunctionPressed, and the next call here uses it up without touching the
// softkeys. A call with no key press before it turns the softkeys on. There is no sub screen to
// return.
CScreen* CServiceScreen::GetSubScreen() {
    if (bFunctionPressed) {
        bFunctionPressed = false;
    } else {
        m_bShowSoftkeys = true;
    }
    return nullptr;
}

void CServiceScreen::OnActivate() {
    if (m_bTextsChanged) {
        m_aSoftkeys[kSoftkeyInfo].text = L"System\nInfo";
        m_aSoftkeys[kSoftkeyFactory].text = L"Factory\nSetup";
        m_aSoftkeys[kSoftkeyReorg].text = L"Reorg\nMemory";
    }
    // The box takes m_crBack as its background, so the screen's own colour has to be set first.
    if (m_bColoursChanged) {
        SetBkColor(GetSchemeColour(COLOUR_SCREEN_BG_LIGHT));
        m_pTextBox->SetTextColor(GetSchemeColour(COLOUR_TEXT));
        m_pTextBox->SetBkColor(m_crBack);
    }
    m_bTextsChanged = false;
    m_bColoursChanged = false;
    if (g_pfnSetSoftkeys != nullptr) g_pfnSetSoftkeys(m_aSoftkeys);
}

// With the flags cleared, the first press of any of the three keys after the closing shows its
// text again.
void CServiceScreen::CloseSubScreen(int nParamA, int nParamB) {
    bInfoShown = false;
    bFactoryShown = false;
    bReorgShown = false;
    CScreen::CloseSubScreen(nParamA, nParamB);
}

void CServiceScreen::OnKey(DWORD keyCode) {
    CScreen* target = keyCode == 12 ? m_pScreenA : keyCode == 14 ? m_pScreenB : nullptr;
    if (target != nullptr && g_pfnShowScreen != nullptr) g_pfnShowScreen(target);
}

// Before OnCreate there is no box, and before its window exists no handle; both count as not
// shown.
bool CServiceScreen::TextBoxShown() const {
    return m_pTextBox != nullptr && m_pTextBox->GetHandle() != nullptr && IsWindowVisible(m_pTextBox->GetHandle());
}

void CServiceScreen::ShowText(const wchar_t* text) { m_pTextBox->SetText(text); }

void CServiceScreen::Append(const wchar_t* text) {
    // Bounded: a text that does not fit is cut at the buffer's end.
    StringCchCatW(m_wszMessage, SHELL_SERVICE_TEXT_CHARS, text);
    ShowText(m_wszMessage);
}

// The argument is the state before the key press: true means the text is on screen and this press
// takes it away.
void CServiceScreen::ShowOrHide(bool shown) {
    if (shown) {
        m_pTextBox->Hide();
    } else {
        m_pTextBox->ShowOnTop();
    }
}

void CServiceScreen::SystemInfo() {
    bFunctionPressed = true;
    StringCchPrintfW(m_wszMessage, SHELL_SERVICE_TEXT_CHARS,
                     L"\n OSVersion:       %s\n BLVersion:        %s\n FWVersion:       %s\n ProductName:   %s\n "
                     L"SerialNo:           %s\n Cal Date:          %s",
                     g_wstrOsVersion, g_wstrBlVersion, g_wstrFwVersion, g_wstrProductName, g_wstrSerialNo,
                     g_wstrCalDate);
    ShowText(m_wszMessage);
    // Must run before the flag is turned over below. The flags of the other keys are cleared
    // because their text has just been replaced, so their next press has to show it, not hide the
    // box.
    ShowOrHide(bInfoShown);
    bFactoryShown = false;
    bReorgShown = false;
    bInfoShown = !bInfoShown;
}

void CServiceScreen::FactorySetup() {
    bFunctionPressed = true;
    StringCchCopyW(m_wszMessage, SHELL_SERVICE_TEXT_CHARS,
                   L"\n\n\n\n Your device is set to factory settings\n and a recall of \"Factory Setup\" occur.");
    ShowText(m_wszMessage);
    // Only the press that shows the text deletes the setup files; the press that hides it deletes
    // nothing. A third press therefore deletes again.
    if (bFactoryShown) {
        m_pTextBox->Hide();
    } else {
        m_pTextBox->ShowOnTop();
        // Whether the files existed makes no difference to the user.
        DL_DeleteDeviceSetup();
        DL_DeleteLastPowerDown();
        DeleteFileW(kDeviceSetupDat);
    }
    bInfoShown = false;
    bFactoryShown = !bFactoryShown;
}

// The rebuild runs inside the key handler, which returns only after the last store. As with the
// factory setup, only the showing press starts the work.
void CServiceScreen::ReorgMemory() {
    bFunctionPressed = true;
    StringCchCopyW(m_wszMessage, SHELL_SERVICE_TEXT_CHARS, L"\n\nYour memory will be reorganized!\n");
    ShowText(m_wszMessage);
    if (bReorgShown) {
        m_pTextBox->Hide();
    } else {
        m_pTextBox->ShowOnTop();
        if (!EnoughEnergyForReorg()) {
            Append(L"\nPlease connect the external power supply!");
        } else {
            // The percent callback shows the message text with the store's progress; the
            // message itself does not change while a store is rebuilt.
            const StoreRebuildProgress progress = [this](int percent) {
                // Built in a buffer of its own. Printing into m_wszMessage would add a new
                // percentage behind the old one at each call, such as "10 % 20 %".
                StringCchPrintfW(m_wszProgress, SHELL_SERVICE_TEXT_CHARS, L"%s %d %%", m_wszMessage, percent);
                ShowText(m_wszProgress);
            };
            // Appends the outcome and then the label of the next store, so that label is already
            // on screen when its rebuild starts. A failed store does not stop the following ones.
            auto rebuild = [&](CStoreData* store, const wchar_t* next) {
                const eReturnCode result = g_pfnServiceRebuildStore(store, progress);
                wchar_t outcome[32];
                if (result == RET_OK) {
                    StringCchCopyW(outcome, 32, L" done");
                } else {
                    StringCchPrintfW(outcome, 32, L" failed (%ld)", static_cast<long>(result));
                }
                Append(outcome);
                Append(next);
            };
            // Stands before the first use of the store pointers, which are read only when they are
            // passed to rebuild. DL_DeInit may follow only after the last rebuild.
            DL_Init();
            Append(L"\nDatalogger        ");
            rebuild(pcDataLogger, L"\nScreenshots     ");
            rebuild(pcScreenShots, L"\nDemod. Record ");
            rebuild(pcDemodWave, L"");
            DL_DeInit();
            Append(L"\n\nReorg memory finished!");
        }
    }
    bInfoShown = false;
    bReorgShown = !bReorgShown;
}
