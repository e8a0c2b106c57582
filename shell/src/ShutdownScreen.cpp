/*
 * Shows how far the clean-up has got while the device switches off: a title and, below it, one
 * line of progress. The store, count and percentage come from the shared globals of ScreenLink,
 * which OnTick polls and turns into text. OnCreate makes both labels, so it has to run before
 * OnActivate and OnTick.
 */
#include "shell/ShutdownScreen.h"

#include "platform/text.h"
#include "shell/ScreenLink.h"
#include "ui/ColourScheme.h"
#include "ui/Drawing.h"

namespace {
constexpr int kLabelHeight = 35;
constexpr UINT kCentred = DT_CENTER | DT_VCENTER;
}  // namespace

// A store outside 1 to 3 gives nullptr, which OnTick takes as nothing to report and blanks the
// line.
const wchar_t* SHELL_CleanupCaption(LONG store) {
    switch (store) {
        case 1:
            return L"Screenshots to delete ";
        case 2:
            return L"Datasets to delete ";
        case 3:
            return L"Demod. records to delete ";
        default:
            return nullptr;
    }
}

CShutdownScreen::CShutdownScreen() {
    m_bShowTopTable = false;
    m_bShowBottomTable = false;
    m_bShowStatusLine = false;
    m_hFontTitle = CreatePointFont(L"Arial", 10, 400);
    m_hFontProgress = CreatePointFont(L"Arial", 7, 400);
}

CShutdownScreen::~CShutdownScreen() {
    // The labels go before the fonts they were given.
    delete m_pTitle;
    delete m_pProgress;
    for (HFONT font : {m_hFontTitle, m_hFontProgress}) {
        if (font != nullptr) DeleteObject(font);
    }
}

void CShutdownScreen::OnCreate() {
    m_pTitle = new CLabel(L"Shutdown", 0, 200, 150, kLabelHeight, false);
    m_pTitle->SetFont(m_hFontTitle);
    m_pTitle->SetFormat(kCentred);
    m_pTitle->Create(m_hWnd);
    m_pProgress = new CLabel(L"", 0, 250, 250, kLabelHeight, false);
    m_pProgress->SetFont(m_hFontProgress);
    m_pProgress->SetFormat(kCentred);
    m_pProgress->Create(m_hWnd);
    OnResized();
}

// Also called at the end of OnCreate; the null checks allow a resize before the labels exist.
void CShutdownScreen::OnResized() {
    if (m_pTitle != nullptr) m_pTitle->SetSize(GetWidth(), kLabelHeight);
    if (m_pProgress != nullptr) m_pProgress->SetSize(GetWidth(), kLabelHeight);
}

void CShutdownScreen::OnActivate() {
    if (m_bColoursChanged) {
        SetBkColor(GetSchemeColour(COLOUR_SCREEN_BG_LIGHT));
        for (CLabel* label : {m_pTitle, m_pProgress}) {
            label->SetTextColor(GetSchemeColour(COLOUR_TEXT));
            label->SetBkColor(m_crBack);
        }
    }
    m_bColoursChanged = false;
    m_bTextsChanged = false;
    if (g_pfnSetSoftkeys != nullptr) g_pfnSetSoftkeys(m_aSoftkeys);
    // Keeps a percentage left by an earlier step off the first progress line.
    g_nStepPercent = 0;
}

DWORD CShutdownScreen::OnTick() {
    const wchar_t* caption = SHELL_CleanupCaption(g_nCleanupStore.load());
    if (caption == nullptr) {
        m_pProgress->SetText(L"");
    } else {
        wchar_t text[96];
        // Store 2, count 12 and 40 percent give "Datasets to delete  12 (40 %)"; the caption's own
        // trailing blank doubles the space.
        StringCchPrintfW(text, 96, L"%s %ld (%ld %%)", caption, static_cast<long>(g_nStepCount.load()),
                         static_cast<long>(g_nStepPercent.load()));
        m_pProgress->SetText(text);
    }
    return 100;
}
