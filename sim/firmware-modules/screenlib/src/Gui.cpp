/*
 * Runs the user interface thread around a 100 ms timer: each tick looks for user input, then for
 * the quit request, and every fifth tick redraws the page. GUI_Init has to run before
 * GUI_MainProc, because it registers the window class and reads the shell handle, the start number
 * and the script that the thread uses. User input does not close the window itself; it sends the
 * quit command, and the tick that sees the quit tears the window down, so a quit from another
 * module takes the same path. g_bRestart then decides whether the shell is told and which exit
 * code is reported.
 */
#include "screenlib/Gui.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/GlobalParams.h"
#include "config/ReturnCode.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/program.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "sim_board/BoardConfig.h"
#include "sim_board/BoardFile.h"
#include "statelib/Rtdb.h"

namespace {

constexpr const wchar_t* kClassName = L"VeltoFirmwareStatus";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 100;
// Five ticks of 100 ms make the 500 ms between redraws.
constexpr unsigned kRefreshTicks = 5;
constexpr int kPageChars = 2048;

std::atomic<HWND> g_hShellWnd{nullptr};
std::atomic<bool> g_bRestart{false};
// The two request flags carry a call from any thread to the next PollUser, which takes and clears
// them in one atomic exchange.
std::atomic<bool> g_bSwitchOffRequested{false};
std::atomic<bool> g_bRestartRequested{false};
HINSTANCE g_hInstance = nullptr;
// The script of board.ini and this start's number, read by GUI_Init.
sim_board::FirmwareScriptConfig g_script;
unsigned g_nStart = 1;

struct GuiThreadState {
    HANDLE switchOff = nullptr;
    HANDLE restart = nullptr;
    // The script's running time is counted in these ticks, so it starts with the thread, not with
    // the process, and stretches when timer messages come late.
    unsigned ticks = 0;
    // Set before the window is destroyed, so that a timer message still in the queue cannot start
    // a second shutdown.
    bool ending = false;
};
GuiThreadState g_state;  // used by the user interface thread only

// wcstoul stops at the first character that is no digit, so " 1234,a,b" gives the handle 1234.
// Without leading digits `end` stays at `line` and the result is null, as it is for the number 0.
HWND ParseShellWindow(const wchar_t* line) {
    if (line == nullptr) return nullptr;
    while (*line == L' ') ++line;
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(line, &end, 10);
    if (end == line) return nullptr;
    return UlongToHwnd(static_cast<DWORD>(value));
}

// The starts of the firmware since it last shut down, counted in run/firmware-starts.
unsigned CountStart() {
    // Without a device directory there is nowhere to keep the count, so every start is the first.
    if (!platform::IsDeviceAttached()) return 1;
    const std::filesystem::path file = platform::DeviceRunDir() / "firmware-starts";
    unsigned count = 0;
    if (std::FILE* in = std::fopen(file.c_str(), "r")) {
        // A file without a readable number counts as 0, which makes this start number 1.
        if (std::fscanf(in, "%u", &count) != 1) count = 0;
        std::fclose(in);
    }
    ++count;
    if (std::FILE* out = std::fopen(file.c_str(), "w")) {
        std::fprintf(out, "%u\n", count);
        std::fclose(out);
    }
    return count;
}

void ReadScript() {
    // Back to the defaults first, so that a failed load does not leave the script of an earlier
    // GUI_Init in force.
    g_script = sim_board::FirmwareScriptConfig{};
    if (!platform::IsDeviceAttached()) return;
    sim_board::BoardConfig config;
    std::string error;
    if (sim_board::LoadBoardConfig(platform::DeviceRoot() / "board.ini", &config, &error)) g_script = config.firmware;
}

void WriteColorScheme() {
    // The lock covers only the copy; the conversion and the file access below run without holding
    // up other users of the device setup.
    RTDB_LockDeviceSetup();
    wchar_t scheme[36];
    StringCchCopyW(scheme, 36, RTDB_GetDeviceSetupPtr()->wstrColorScheme);
    RTDB_UnlockDeviceSetup();
    wchar_t line[64];
    StringCchPrintfW(line, 64, L"ColorSchemeName = %s\r\n", scheme);
    char bytes[128];
    // With -1 as input length the result includes the terminating null, and 0 means failure.
    // "ColorSchemeName = Dark\r\n" gives 25, of which the 24 characters before the null are
    // written.
    const int length = WideCharToMultiByte(CP_ACP, 0, line, -1, bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 1) return;
    HANDLE file = CreateFileW(GUI_COLOR_SCHEME_FILE, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(length - 1), &written, nullptr);
    CloseHandle(file);
}

void UserSwitchesOff() {
    RTDB_RecordCommand("GUI_SwitchOff");
    RTDBSend_QuitCmd();
}

void UserRestarts() {
    // Set before the quit is sent, so that a thread woken by the quit already gets the restart
    // code from GUI_GetExitCode.
    g_bRestart = true;
    RTDB_RecordCommand("GUI_Restart");
    RTDBSend_QuitCmd();
}

// Takes at most one request per tick, with switching off ahead of restarting and both ahead of the
// script. The waits have a timeout of 0 and so never hold up the message loop; a successful wait
// also resets the event, which makes one signal one request.
void PollUser(GuiThreadState& s) {
    if (g_bSwitchOffRequested.exchange(false) ||
        (s.switchOff != nullptr && WaitForSingleObject(s.switchOff, 0) == WAIT_OBJECT_0)) {
        UserSwitchesOff();
        return;
    }
    if (g_bRestartRequested.exchange(false) ||
        (s.restart != nullptr && WaitForSingleObject(s.restart, 0) == WAIT_OBJECT_0)) {
        UserRestarts();
        return;
    }
    // 1000 / 100 gives 10 ticks per second, so runSeconds = 3 acts at tick 30. The test for
    // equality makes the script act on a single tick; a running time of 0 switches it off.
    if (g_script.runSeconds > 0 && s.ticks == g_script.runSeconds * (1000 / kTimerMs)) {
        // With restarts = 2, starts 1 and 2 end in a restart and start 3 switches off.
        if (g_script.then == "restart" && g_nStart <= g_script.restarts) {
            UserRestarts();
        } else {
            UserSwitchesOff();
        }
    }
}

// Tells the shell that the firmware shuts down (not for a restart), whoever asked for it:
// the user, the script or the system checker's quit on an empty battery.
void AnnounceShutdown() {
    if (!g_bRestart) {
        // The script's restarts count from here again at the next boot.
        if (platform::IsDeviceAttached()) {
            // The error_code overload does not throw when the file cannot be removed.
            std::error_code error;
            std::filesystem::remove(platform::DeviceRunDir() / "firmware-starts", error);
        }
        // The file is written before the message is posted, so it is complete by the time the
        // shell hears of the shutdown.
        WriteColorScheme();
        const HWND shell = g_hShellWnd;
        if (shell != nullptr) {
            // Registering the same string yields the same message number in both processes.
            // Posting does not wait for the shell to handle it.
            PostMessageW(shell, RegisterWindowMessageW(L"VeltoShutdown"), 0, 0);
            RTDB_RecordCommand("GUI_PostVeltoShutdown");
        }
    }
}

// DestroyWindow comes last: it sends WM_DESTROY, whose PostQuitMessage ends the loop in
// GUI_MainProc.
void Shutdown(HWND window) {
    g_state.ending = true;
    KillTimer(window, kTimerId);
    AnnounceShutdown();
    DestroyWindow(window);
}

void Paint(HWND window) {
    PAINTSTRUCT paint{};
    // BeginPaint also marks the window as up to date; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(RGB(16, 32, 48));
    // The whole area is filled here because the timer invalidates without erasing and the window
    // class has no background brush.
    FillRect(dc, &client, background);
    DeleteObject(background);
    wchar_t page[kPageChars];
    GUI_FormatStatusPage(page, kPageChars);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(230, 230, 230));
    RECT text = client;
    InflateRect(&text, -16, -12);
    // DT_NOPREFIX keeps an "&" in a name from being drawn as an underline.
    DrawTextW(dc, page, -1, &text, DT_LEFT | DT_NOPREFIX);
    EndPaint(window, &paint);
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (g_state.ending) return 0;
            ++g_state.ticks;
            PollUser(g_state);
            // Checked after PollUser, so a request made in this tick closes the window in the same
            // tick. The event is asked rather than bQuitRequest, because the system checker clears
            // that flag on its way out.
            if (RTDB_WaitForQuit(0)) {
                Shutdown(window);
                return 0;
            }
            if (g_state.ticks % kRefreshTicks == 0) InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_PAINT: Paint(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

const wchar_t* YesNo(bool value) { return value ? L"yes" : L"no"; }

// The status LEDs as the board shows them (the host drives them from its main thread; the
// page reads what the board published rather than the host's pin records).
void FormatLeds(wchar_t* text, std::size_t size) {
    sim_board::DeviceBoardStatus board;
    std::string error;
    if (!platform::IsDeviceAttached() || !sim_board::ReadDeviceBoardStatus(platform::DeviceRoot(), &board, &error)) {
        StringCchCopyW(text, size, L"unknown");
        return;
    }
    StringCchPrintfW(text, size, L"red %s, green %s", board.ledRed ? L"on" : L"off", board.ledGreen ? L"on" : L"off");
}

}  // namespace

eReturnCode GUI_Init(HINSTANCE instance) {
    g_hInstance = instance;
    g_hShellWnd = ParseShellWindow(GetCommandLineW());
    g_bRestart = false;
    // Each call raises the stored number, so this must happen once per start.
    g_nStart = CountStart();
    ReadScript();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    return RET_OK;
}

DWORD GUI_MainProc(void* /*parameter*/) {
    g_state = GuiThreadState{};
    // An auto-reset event, created unsignalled. If the name already exists, CreateEventW opens
    // that event instead, so it does not matter which side comes first.
    g_state.switchOff = CreateEventW(nullptr, FALSE, FALSE, GUI_SWITCH_OFF_EVENT);
    g_state.restart = CreateEventW(nullptr, FALSE, FALSE, GUI_RESTART_EVENT);
    HWND window = CreateWindowExW(0, kClassName, L"Firmware", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr,
                                  g_hInstance, nullptr);
    if (window != nullptr) {
        SetTimer(window, kTimerId, kTimerMs, nullptr);
        MSG message{};
        // GetMessageW returns 0 for WM_QUIT and -1 for an error; "> 0" leaves the loop on both.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    } else {
        // Without a window the user can still act: poll as the timer would.
        while (!RTDB_WaitForQuit(kTimerMs)) {
            // The wait in the loop condition lasts one timer period, so the script's running time
            // keeps its meaning here.
            ++g_state.ticks;
            PollUser(g_state);
        }
        // Shutdown is not reached without a window, so the shell has to be told here.
        AnnounceShutdown();
    }
    for (HANDLE* event : {&g_state.switchOff, &g_state.restart}) {
        if (*event != nullptr) CloseHandle(*event);
        *event = nullptr;
    }
    return 0;
}

HWND GUI_ShellWindow() { return g_hShellWnd; }
DWORD GUI_GetExitCode() { return g_bRestart ? GUI_EXIT_RESTART : 0; }
void GUI_RequestSwitchOff() { g_bSwitchOffRequested = true; }
void GUI_RequestRestart() { g_bRestartRequested = true; }

// Copies the system and the common data under their locks, one after the other and never both at
// once, and formats from the copies. Other threads are not held up by the formatting, but the two
// copies can stem from slightly different moments.
void GUI_FormatStatusPage(wchar_t* text, int size) {
    if (text == nullptr || size <= 0) return;
    tsSYSTEM_DATA* system = RTDB_GetSystemDataPtr();
    RTDB_LockSystemData();
    const tsSYSTEM_DATA s = *system;
    RTDB_UnlockSystemData();
    RTDB_LockCommonData();
    const sCOMMON_DATA c = *RTDB_GetCommonDataPtr();
    RTDB_UnlockCommonData();
    const sBATTERY_RECORD& b = s.sBattery;
    wchar_t position[96];
    // The order matters: a missing receiver hides the other cases, and the product family is
    // checked before the fix.
    if (!s.bGpsPresent) {
        StringCchCopyW(position, 96, L"no receiver");
    } else if (g_eDeviceType == DEVICE_TYPE_VMX) {
        StringCchPrintfW(position, 96, L"%s, not read on this product family", s.wszGpsChip);
    } else if (!s.sLocation.bValid) {
        StringCchPrintfW(position, 96, L"%s, no fix", s.wszGpsChip);
    } else {
        StringCchPrintfW(position, 96, L"%.5f %.5f, %.0f m, %lu satellites", s.sLocation.rdLatitude,
                         s.sLocation.rdLongitude, s.sLocation.rdAltitude,
                         static_cast<unsigned long>(s.sLocation.ulSatellites));
    }
    wchar_t selfTest[64];
    LONG failed = 0;
    // Bounded by the array size as well, so a larger nEntries cannot lead past the end.
    for (LONG i = 0; i < s.sSelfTest.nEntries && i < SELFTEST_ENTRY_COUNT; ++i) {
        if (s.sSelfTest.asEntries[i].ErrorCode != 0) ++failed;
    }
    StringCchPrintfW(selfTest, 64, L"%ld tests, %ld failed", static_cast<long>(s.sSelfTest.nEntries),
                     static_cast<long>(failed));
    wchar_t compass[48];
    if (s.bCompassPresent) {
        StringCchPrintfW(compass, 48, L"heading %.1f", s.fCompassHeading);
    } else {
        StringCchCopyW(compass, 48, L"none");
    }
    wchar_t leds[32];
    FormatLeds(leds, 32);
    const sPRESENTATION_STATUS* p = RTDB_GetPresentationStatusPtr();
    // The arguments must follow the placeholders in type and order. "%%%s" prints a percent sign
    // and then the mark, so a low charge of 12 reads "12 % (low)". Text beyond `size` is cut off
    // and the result stays terminated.
    StringCchPrintfW(
        text, static_cast<std::size_t>(size),
        L"%s %s\n"
        L"Battery: %.2f V, %.0f %%%s, %.1f \u00b0C\n"
        L"Power line: %s    Buffer battery: %.2f V\n"
        L"Battery state: critical %s, below limit %s (%lu s), shutdown needed %s, pending %s\n"
        L"RF temperature: %.1f \u00b0C\n"
        L"Accessories: antenna %08lX, cable %08lX, handle %08lX (id %02X%02X), external device %08lX\n"
        L"Handle: buttons %u %u %u, heading %.1f\n"
        L"Compass: %s\n"
        L"Position: %s\n"
        L"Operation: %lu min, on battery %lu min\n"
        L"Self-test: %s    LEDs: %s\n"
        L"Quit requested: %s\n",
        s.wszIdent1, s.wszIdent2, b.fVoltage, b.fCharge, b.bLowBattery ? L" (low)" : L"", b.fTemperature,
        YesNo(b.bPowerLine), b.fBufferVolts, YesNo(b.bCritical), YesNo(b.bBelowLimit),
        static_cast<unsigned long>(b.ulSecondsBelowLimit), YesNo(b.bShutdownNeeded), YesNo(b.bShutdownPending),
        s.fRfTemperature, static_cast<unsigned long>(c.ulAutoAntennaChecksum),
        static_cast<unsigned long>(c.ulAutoCableChecksum), static_cast<unsigned long>(c.ulActiveAntennaHandleChecksum),
        c.aucHandleId[0], c.aucHandleId[1], static_cast<unsigned long>(c.ulExtDeviceChecksum), s.aucHandleButtons[0],
        s.aucHandleButtons[1], s.aucHandleButtons[2], s.afHandleCompass[0],
        compass, position, static_cast<unsigned long>(s.aulOperationHours[0]),
        static_cast<unsigned long>(s.aulOperationHours[1]), selfTest, leds, YesNo(p->bQuitRequest));
}
