// CScreen: one full page of the user interface. Created at (0, 0) with 700 x 300 and resized
// by its owner; it starts hidden until the owner shows it.
#pragma once

#include <string>

#include "ui/Panel.h"

class CScreen : public CPanel {
public:
    CScreen();

    DWORD GetStyle() override;

    virtual DWORD GetScreenId() = 0;
    virtual CScreen* GetSubScreen();
    // The owner calls it just before it shows the screen.
    virtual void OnActivate() = 0;
    // Closes the screen opened on top of this one (passing both values on) and deletes it.
    virtual void CloseSubScreen(int nParamA = 0, int nParamB = 0);
    // Run by the owner's periodic timer.
    virtual DWORD OnTick();
    virtual void OnKey(DWORD keyCode) = 0;
    // `steps` is the signed number of rotary-knob steps.
    virtual void OnRotary(int steps);
    virtual std::wstring GetTitle();

    HINSTANCE m_hInstance = nullptr;
    CScreen* m_pSubScreen = nullptr;  // owned, deleted only by CloseSubScreen
    CScreen* m_pScreenA = nullptr;    // not owned
    CScreen* m_pScreenB = nullptr;    // not owned
    bool m_bShowTopTable = false;
    bool m_bShowBottomTable = false;
    bool m_bShowStatusLine = true;
    bool m_bShowSoftkeys = true;
    bool m_bTextsChanged = true;
    bool m_bColoursChanged = true;
};
