/*
 * Supplies a screen's default behaviour and closes the chain of screens opened on top of it.
 */
#include "ui/Screen.h"

#include "platform/program.h"

CScreen::CScreen() : CPanel(L"", 0, 0, 700, 300, false), m_hInstance(PLAT_GetProgramInstance()) {}

DWORD CScreen::GetStyle() { return CPanel::GetStyle() & ~WS_VISIBLE; }

CScreen* CScreen::GetSubScreen() { return nullptr; }

void CScreen::CloseSubScreen(int nParamA, int nParamB) {
    if (m_pSubScreen == nullptr) return;
    // The recursion runs before the delete, so the innermost screen goes first and each one is
    // deleted after those above it.
    m_pSubScreen->CloseSubScreen(nParamA, nParamB);
    delete m_pSubScreen;
    m_pSubScreen = nullptr;
}

DWORD CScreen::OnTick() { return 100; }
void CScreen::OnRotary(int) {}
std::wstring CScreen::GetTitle() { return std::wstring(); }
