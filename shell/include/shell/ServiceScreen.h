// CServiceScreen: three functions for a technician, reached from the boot screen when the
// boot was stopped or a self-test failed. F7 System Info, F8 Factory Setup, F9 Reorg Memory;
// each shows its text in the text box on the first press and hides it on the next. Space
// (key code 12) and Escape (14) go back to the screens set in m_pScreenA / m_pScreenB.
//
// The reorganisation runs on the main thread: the window handles no other message until it
// is done. It is declined on battery at or below the start-up limit, since a rebuild cut
// short by a dying battery loses the stores' index.
#pragma once

#include "shell/MainWindow.h"
#include "ui/Label.h"

#include "datastore/StoreData.h"

constexpr int SHELL_SERVICE_TEXT_CHARS = 2048;

// How Reorg Memory rebuilds one store (the store's Rebuild; tests put a failing one here).
extern eReturnCode (*g_pfnServiceRebuildStore)(CStoreData* store, const StoreRebuildProgress& progress);

class CServiceScreen : public CScreen {
public:
    CServiceScreen();
    ~CServiceScreen() override;

    void OnCreate() override;
    DWORD GetScreenId() override { return SHELL_SCREEN_SERVICE; }
    CScreen* GetSubScreen() override;
    void OnActivate() override;
    void CloseSubScreen(int nParamA = 0, int nParamB = 0) override;
    DWORD OnTick() override { return 100; }
    void OnKey(DWORD keyCode) override;

    void SystemInfo();
    void FactorySetup();
    void ReorgMemory();

    bool bInfoShown = false;
    bool bFactoryShown = false;
    bool bReorgShown = false;
    bool bFunctionPressed = false;

    CLabel* TextBox() { return m_pTextBox; }
    const wchar_t* MessageText() const { return m_wszMessage; }
    bool TextBoxShown() const;

private:
    void ShowText(const wchar_t* text);
    void Append(const wchar_t* text);
    void ShowOrHide(bool shown);

    sSOFTKEY m_aSoftkeys[SHELL_SOFTKEY_COUNT];
    HFONT m_hFont = nullptr;  // 8/700
    CLabel* m_pTextBox = nullptr;
    wchar_t m_wszMessage[SHELL_SERVICE_TEXT_CHARS] = {};
    wchar_t m_wszProgress[SHELL_SERVICE_TEXT_CHARS] = {};
};
