#include "shell/MainWindow.h"

#include "config/DeviceSetup.h"
#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "config/ValueFormat.h"
#include "platform/display.h"
#include "platform/text.h"
#include "shell/BootScreen.h"
#include "shell/ScreenLink.h"
#include "shell/ServiceScreen.h"
#include "shell/ShutdownScreen.h"
#include "ui/ButtonBar.h"
#include "ui/ColourScheme.h"
#include "ui/Drawing.h"
#include "ui/Image.h"
#include "ui/KeyCodes.h"
#include "ui/StatusLine.h"
#include "ui/TextTable.h"

CScreen* (*g_pfnFindScreen)(DWORD id) = nullptr;
void (*g_pfnShowScreen)(CScreen* screen) = nullptr;
void (*g_pfnSetSoftkeys)(sSOFTKEY* descriptors) = nullptr;
void (*g_pfnHoldScreenTimer)() = nullptr;
void (*g_pfnResumeScreenTimer)() = nullptr;
void (*g_pfnScreenshot)() = nullptr;
int (*g_pfnSoftkeyWidth)() = nullptr;

std::atomic<DWORD> g_nScreenState{0};
CScreen* g_pCurrentScreen = nullptr;
bool g_bScreenTimerHeld = false;
UINT g_uVeltoShutdownMessage = 0;

namespace {

constexpr const wchar_t* kClassName = L"Base_MainWin";
constexpr const wchar_t* kTitle = L"Velto Shell";
constexpr const wchar_t* kTempSchemeFile = L"\\TempColorSchemeName.ini";
constexpr int kTopTableHeight = 40;
constexpr int kBottomTableHeight = 60;
constexpr int kStatusLineHeight = 22;

int W = platform::kDefaultDisplayWidth;
int H = platform::kDefaultDisplayHeight;
HINSTANCE g_hInstance = nullptr;

CPanel* g_pBackground = nullptr;
CButtonBar* g_pBottomBar = nullptr;
CButtonBar* g_pRightBar = nullptr;
CTextTable* g_pTopTable = nullptr;
CTextTable* g_pBottomTable = nullptr;
CStatusLine* g_pStatusLine = nullptr;
CBootScreen* g_pBootScreen = nullptr;
CServiceScreen* g_pServiceScreen = nullptr;
CShutdownScreen* g_pShutdownScreen = nullptr;
sSOFTKEY* g_pSoftkeys = nullptr;  // the current screen's published descriptors
bool g_bFrameCreated = false;
std::wstring g_wstrSchemeName;
std::wstring g_wstrLastScreenshot;

// The eight fonts of the frame, in the order they are made.
enum eFRAME_FONT : int {
    FONT_STATUS_LINE,  // 8.5 / 400
    FONT_85_BOLD,      // 8.5 / 700
    FONT_SOFTKEYS,     // 8.5 / 400
    FONT_TABLES,       // 8 / 400
    FONT_8_BOLD,
    FONT_9,
    FONT_9_BOLD,
    FONT_10,
    FONT_COUNT
};
HFONT g_ahFonts[FONT_COUNT] = {};

CScreen* FindScreen(DWORD id) {
    for (CScreen* screen : {static_cast<CScreen*>(g_pBootScreen), static_cast<CScreen*>(g_pServiceScreen)}) {
        if (screen != nullptr && screen->GetScreenId() == id) return screen;
    }
    return g_pShutdownScreen;
}

void ShowScreen(CScreen* screen) {
    if (screen == nullptr) return;
    if (g_pCurrentScreen != nullptr) {
        g_pCurrentScreen->CloseSubScreen();
        g_pCurrentScreen->Hide();
    }
    // Bounded: a chain of sub-screens ends within a few steps on this device.
    for (int depth = 0; depth < 16; ++depth) {
        CScreen* sub = screen->GetSubScreen();
        if (sub == nullptr) break;
        screen = sub;
    }
    int top = 0;
    int width = W;
    int height = H;
    if (screen->m_bShowSoftkeys) {
        g_pBottomBar->SetPosition(0, H - SHELL_BAR_HEIGHT);
        g_pRightBar->SetPosition(W - SHELL_BAR_WIDTH, 0);
        g_pBottomBar->Show();
        g_pRightBar->Show();
        height -= SHELL_BAR_HEIGHT;
        width -= SHELL_BAR_WIDTH;
    } else if (!g_pBottomBar->IsKeptVisible()) {
        g_pBottomBar->Hide();
        g_pRightBar->Hide();
    }
    if (screen->m_bShowTopTable) {
        g_pTopTable->SetSize(width, kTopTableHeight);
        g_pTopTable->Show();
        top += kTopTableHeight;
        height -= kTopTableHeight;
    } else {
        g_pTopTable->Hide();
    }
    if (screen->m_bShowBottomTable) {
        g_pBottomTable->SetRect(width, kBottomTableHeight, 0, top + height - kBottomTableHeight);
        g_pBottomTable->Show();
        height -= kBottomTableHeight;
    } else {
        g_pBottomTable->Hide();
    }
    if (screen->m_bShowStatusLine) height -= kStatusLineHeight;
    screen->SetRect(width, height, 0, top);
    screen->OnActivate();
    screen->Show();
    if (screen->m_bShowStatusLine) {
        g_pStatusLine->SetRect(width, kStatusLineHeight, 0, top + height);
        g_pStatusLine->Show();
    } else {
        g_pStatusLine->Hide();
    }
    g_pCurrentScreen = screen;
}

void SetSoftkeys(sSOFTKEY* descriptors) {
    g_pSoftkeys = descriptors;
    if (descriptors == nullptr) return;
    for (int i = 0; i < SHELL_SOFTKEY_COUNT; ++i) {
        CButtonBar* bar = i < 6 ? g_pBottomBar : g_pRightBar;
        const int button = i % 6;
        const sSOFTKEY& key = descriptors[i];
        if (key.pImage != nullptr) {
            bar->SetButtonImage(button, key.pImage);
        } else {
            bar->SetButtonFont(button, key.hFont);
            bar->SetButtonText(button, key.text);
        }
    }
}

void ArmScreenTimer(UINT milliseconds) {
    HWND window = g_hMainWnd.load();
    if (window != nullptr) SetTimer(window, IDT_SCREEN_UPDATE, milliseconds, nullptr);
}

void HoldScreenTimer() { g_bScreenTimerHeld = true; }

void ResumeScreenTimer() {
    g_bScreenTimerHeld = false;
    ArmScreenTimer(200);
}

void CloseMainWindow() {
    HWND window = g_hMainWnd.load();
    if (window == nullptr) return;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        // On the window's own thread the call comes from a soft key's handler, deep in a
        // button's message: the frame is torn down once that message is done.
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        SendMessageW(window, WM_CLOSE, 0, 0);
    }
}

void RefreshScreen() {
    HWND window = g_hMainWnd.load();
    if (window == nullptr || GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return;
    SendMessageW(window, WM_TIMER, IDT_SCREEN_UPDATE, 0);
}

void Screenshot() {
    HWND window = g_hMainWnd.load();
    if (window == nullptr) return;
    HDC dc = GetDC(window);
    CImage* image = IMG_CaptureWindow(dc, W, H);
    ReleaseDC(window, dc);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    g_wstrLastScreenshot = SHELL_ScreenshotPath(now);
    if (image != nullptr) {
        if (g_bSAVE_SCREEN_SHOT_AS_BMP) {
            image->SaveAsBmp(g_wstrLastScreenshot.c_str());
        } else {
            image->SaveAsJpeg(g_wstrLastScreenshot.c_str());
        }
    }
    delete image;
}

int SoftkeyWidth() { return (W - SHELL_BAR_WIDTH) / 6; }

LRESULT OnBarClick(void* target, void* arg, UINT) {
    const auto* click = static_cast<const sBUTTONBAR_CLICK*>(arg);
    if (click == nullptr) return 0;
    SHELL_DispatchKeyCode(static_cast<DWORD>(click->nIndex + (click->pBar == g_pRightBar ? 6 : 0)));
    return 0;
}

void ApplyFrameColours() {
    const COLORREF text = GetSchemeColour(COLOUR_TEXT);
    for (CButtonBar* bar : {g_pBottomBar, g_pRightBar}) {
        bar->SetTextColor(text);
        bar->SetButtonColours(GetSchemeColour(COLOUR_SOFTKEY1), GetSchemeColour(COLOUR_SOFTKEY2),
                              GetSchemeColour(COLOUR_SOFTKEY3), GetSchemeColour(COLOUR_SOFTKEY4));
    }
    const COLORREF light = GetSchemeColour(COLOUR_STATUSLINE_BG_LIGHT);
    const COLORREF dark = GetSchemeColour(COLOUR_STATUSLINE_BG_DARK);
    const COLORREF grid = GetSchemeColour(COLOUR_STATUSLINE_GRIDLINE);
    g_pTopTable->SetTextColor(text);
    g_pTopTable->SetEvenColumnColour(dark);
    g_pTopTable->SetOddColumnColour(light);
    g_pTopTable->SetGridColour(grid);
    g_pBottomTable->SetTextColor(text);
    g_pBottomTable->SetEvenColumnColour(light);
    g_pBottomTable->SetOddColumnColour(dark);
    g_pBottomTable->SetGridColour(grid);
    g_pStatusLine->SetTextColor(text);
    g_pStatusLine->SetBkColor(GetSchemeColour(COLOUR_HELPLINE_BG));
    for (CScreen* screen : {static_cast<CScreen*>(g_pBootScreen), static_cast<CScreen*>(g_pServiceScreen),
                            static_cast<CScreen*>(g_pShutdownScreen)}) {
        screen->m_bColoursChanged = true;
    }
}

void CreateFrameAndScreens() {
    if (g_bFrameCreated) return;
    g_bFrameCreated = true;
    IMG_Init();
    const int frameWidth = W - SHELL_BAR_WIDTH;
    g_pTopTable = new CTextTable(0, 0, frameWidth, kTopTableHeight, 4, 2);
    g_pBottomTable = new CTextTable(0, H - 104, frameWidth, kBottomTableHeight, 4, 3);
    g_pStatusLine = new CStatusLine(0, H - 126, frameWidth, kStatusLineHeight);
    const struct {
        float points;
        LONG weight;
    } fonts[FONT_COUNT] = {{8.5f, 400}, {8.5f, 700}, {8.5f, 400}, {8, 400}, {8, 700}, {9, 400}, {9, 700}, {10, 400}};
    for (int i = 0; i < FONT_COUNT; ++i) g_ahFonts[i] = CreatePointFont(L"Arial", fonts[i].points, fonts[i].weight);

    g_pfnFindScreen = &FindScreen;
    g_pfnShowScreen = &ShowScreen;
    g_pfnSetSoftkeys = &SetSoftkeys;
    g_pfnHoldScreenTimer = &HoldScreenTimer;
    g_pfnResumeScreenTimer = &ResumeScreenTimer;
    g_pfnScreenshot = &Screenshot;
    g_pfnSoftkeyWidth = &SoftkeyWidth;

    g_pBottomBar = new CButtonBar(0, H - SHELL_BAR_HEIGHT, frameWidth, SHELL_BAR_HEIGHT, 6, 3);
    g_pRightBar = new CButtonBar(W - SHELL_BAR_WIDTH, 0, SHELL_BAR_WIDTH, H, 6, 1);
    g_pTopTable->SetFont(g_ahFonts[FONT_TABLES]);
    g_pBottomTable->SetFont(g_ahFonts[FONT_TABLES]);
    g_pStatusLine->SetFont(g_ahFonts[FONT_STATUS_LINE]);
    g_pBottomBar->SetFont(g_ahFonts[FONT_SOFTKEYS]);
    g_pRightBar->SetFont(g_ahFonts[FONT_SOFTKEYS]);
    HWND background = g_pBackground->GetHandle();
    for (CWindow* part :
         {static_cast<CWindow*>(g_pTopTable), static_cast<CWindow*>(g_pBottomTable), static_cast<CWindow*>(g_pStatusLine)}) {
        part->Create(background);
        part->Hide();
    }
    for (CButtonBar* bar : {g_pBottomBar, g_pRightBar}) {
        bar->SetClickHandler(new CDelegate(nullptr, &OnBarClick), true);
        bar->Create(background);
    }
    g_pBootScreen = new CBootScreen;
    g_pServiceScreen = new CServiceScreen;
    g_pShutdownScreen = new CShutdownScreen;
    for (CScreen* screen : {static_cast<CScreen*>(g_pBootScreen), static_cast<CScreen*>(g_pServiceScreen),
                            static_cast<CScreen*>(g_pShutdownScreen)}) {
        screen->m_hInstance = g_hInstance;
        screen->Create(background);
        screen->m_bTextsChanged = true;
    }
    ApplyFrameColours();
}

// The scheme the firmware left in "\TempColorSchemeName.ini", or the current one.
void ReloadColourSchemeFromFirmware() {
    std::unique_ptr<CIniFile> ini = CIniFile::Load(kTempSchemeFile);
    if (ini == nullptr) return;
    std::wstring name = g_wstrSchemeName;
    ini->GetString(L"", L"ColorSchemeName", name, g_wstrSchemeName.c_str());
    g_wstrSchemeName = name;
    LoadColourScheme(g_wstrSchemeName.c_str());
    if (g_bFrameCreated) ApplyFrameColours();
}

void DestroyEverything() {
    HWND window = g_hMainWnd.load();
    if (window != nullptr) KillTimer(window, IDT_SCREEN_UPDATE);
    if (g_pCurrentScreen != nullptr) g_pCurrentScreen->CloseSubScreen();
    g_pCurrentScreen = nullptr;
    g_pSoftkeys = nullptr;
    // The bars hold the screens' pictures: the bars go before the screens that own them.
    delete g_pBottomBar;
    delete g_pRightBar;
    g_pBottomBar = g_pRightBar = nullptr;
    delete g_pBootScreen;
    delete g_pServiceScreen;
    delete g_pShutdownScreen;
    g_pBootScreen = nullptr;
    g_pServiceScreen = nullptr;
    g_pShutdownScreen = nullptr;
    delete g_pTopTable;
    delete g_pBottomTable;
    delete g_pStatusLine;
    g_pTopTable = g_pBottomTable = nullptr;
    g_pStatusLine = nullptr;
    delete g_pBackground;
    g_pBackground = nullptr;
    for (HFONT& font : g_ahFonts) {
        if (font != nullptr) DeleteObject(font);
        font = nullptr;
    }
    g_pfnFindScreen = nullptr;
    g_pfnShowScreen = nullptr;
    g_pfnSetSoftkeys = nullptr;
    g_pfnHoldScreenTimer = nullptr;
    g_pfnResumeScreenTimer = nullptr;
    g_pfnScreenshot = nullptr;
    g_pfnSoftkeyWidth = nullptr;
    g_bFrameCreated = false;
    g_bScreenTimerHeld = false;
    FreeColourScheme();
    IMG_DeInit();
}

}  // namespace

void (*g_pfnCloseMainWindow)() = &CloseMainWindow;
void (*g_pfnRefreshScreen)() = &RefreshScreen;

LRESULT SHELL_MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != 0 && msg == g_uVeltoShutdownMessage) {
        ReloadColourSchemeFromFirmware();
        if (g_bFrameCreated) {
            ShowScreen(FindScreen(SHELL_SCREEN_SHUTDOWN));
            ResumeScreenTimer();
        }
        return 0;
    }
    switch (msg) {
        case WM_CREATE: {
            // The window handle is needed by the timers before CreateWindowExW returns.
            g_hMainWnd = hWnd;
            sDEVICE_SETUP setup{};
            DL_ReadDeviceSetup(&setup);
            BuildDefaultColourScheme();
            g_wstrSchemeName = setup.wstrColorScheme;
            LoadColourScheme(g_wstrSchemeName.c_str());
            g_pBackground = new CPanel(L"", 0, 0, W, H, false);
            g_pBackground->SetBkColor(GetSchemeColour(COLOUR_SCREEN_BG_LIGHT));
            g_pBackground->Create(hWnd);
            SetTimer(hWnd, IDT_CREATE_UI, 5, nullptr);
            return 0;
        }
        case WM_TIMER:
            if (wParam == IDT_CREATE_UI) {
                KillTimer(hWnd, IDT_CREATE_UI);
                CreateFrameAndScreens();
                SetTimer(hWnd, IDT_SCREEN_UPDATE, 50, nullptr);
            } else if (wParam == IDT_SCREEN_UPDATE) {
                if (g_pCurrentScreen != nullptr) {
                    KillTimer(hWnd, IDT_SCREEN_UPDATE);
                    g_pCurrentScreen->OnTick();
                    if (!g_bScreenTimerHeld && g_pCurrentScreen != nullptr) ArmScreenTimer(200);
                } else if (g_bFrameCreated) {
                    ShowScreen(FindScreen(SHELL_SCREEN_BOOT));
                }
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_DESTROY:
            DestroyEverything();
            g_hMainWnd = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void SHELL_DispatchKeyCode(DWORD keyCode) {
    if (keyCode == KEYCODE_NONE) return;
    if (keyCode == KEYCODE_DIGIT9 && g_bSAVE_SCREEN_SHOT_ON_9) {
        if (g_pfnScreenshot != nullptr) g_pfnScreenshot();
        return;
    }
    if (keyCode <= KEYCODE_SOFTKEY1 + 11) {
        if (g_pSoftkeys != nullptr && g_pSoftkeys[keyCode].pHandler != nullptr) {
            g_pSoftkeys[keyCode].pHandler->Invoke(nullptr, 0);
        }
        return;
    }
    if (g_pCurrentScreen != nullptr) g_pCurrentScreen->OnKey(keyCode);
}

void SHELL_HandleMessage(const MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        const DWORD key = static_cast<DWORD>(msg.wParam);
        if (key == VK_UP || key == VK_DOWN) {
            const auto steps = static_cast<signed char>((static_cast<DWORD>(msg.lParam) >> 16) & 0xFF);
            if (g_pCurrentScreen != nullptr) g_pCurrentScreen->OnRotary(steps);
            return;
        }
        const DWORD code = MapKeyCode(key);
        if (code != KEYCODE_NONE) SHELL_DispatchKeyCode(code);
        return;
    }
    DispatchMessageW(&msg);
}

void SHELL_RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) SHELL_HandleMessage(msg);
}

HWND SHELL_CreateMainWindow(HINSTANCE instance) {
    g_uVeltoShutdownMessage = RegisterWindowMessageW(L"VeltoShutdown");
    W = static_cast<int>(g_nDISPLAY_WIDTH);
    H = static_cast<int>(g_nDISPLAY_HEIGHT);
    g_hInstance = instance;
    platform::SetDisplaySize(W, H);  // refused once the display is up; it then keeps its size

    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = &SHELL_MainWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    if (RegisterClassW(&wc) == 0) {
        // A second window in the same process (tests) finds the class registered.
        WNDCLASSW existing{};
        if (!GetClassInfoW(instance, kClassName, &existing)) return nullptr;
    }
    HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, 0, 0, W + 10, H + 10, nullptr, nullptr, instance,
                                  nullptr);
    if (window == nullptr) return nullptr;
    g_hMainWnd = window;
    return window;
}

void SHELL_RunMainWindow(HINSTANCE instance) {
    if (SHELL_CreateMainWindow(instance) == nullptr) return;
    SHELL_RunMessageLoop();
}

std::wstring SHELL_ScreenshotPath(const SYSTEMTIME& t) {
    std::wstring name;
    if (!FMT_DateTimeCompact(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, name)) name = L"screen_base";
    wchar_t root[MAX_PATH] = L"";
    COMMON_GetRootPath(root, MAX_PATH);
    return std::wstring(root) + name + (g_bSAVE_SCREEN_SHOT_AS_BMP ? L".bmp" : L".jpg");
}

bool SHELL_PressBootScreenKey(eBOOT_SCREEN_KEY key) {
    HWND window = g_hMainWnd.load();
    if (window == nullptr) return false;
    const WPARAM virtualKey = VK_F1 + static_cast<WPARAM>(key);
    return PostMessageW(window, WM_KEYDOWN, virtualKey, 1) != FALSE && PostMessageW(window, WM_KEYUP, virtualKey, 1) != FALSE;
}

const std::wstring& SHELL_LastScreenshotPath() { return g_wstrLastScreenshot; }
const sSOFTKEY* SHELL_PublishedSoftkeys() { return g_pSoftkeys; }
CButtonBar* SHELL_SoftkeyBar(bool right) { return right ? g_pRightBar : g_pBottomBar; }
