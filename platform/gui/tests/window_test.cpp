// The window manager's contract: message order, painting, z-order and clipping,
// subclassing, timers, threads, keys and touches.
#include <atomic>
#include <thread>

#include "gui_test_support.h"
#include "platform/debug.h"
#include "platform/time.h"

namespace {

using gui_test::Contains;
using gui_test::IndexOf;
using gui_test::Log;
using gui_test::MakeWindow;
using gui_test::Pump;
using gui_test::ScreenPixel;

// Fill colours for the recording windows. None of them is 0, which the recording procedure takes
// as "do not fill".
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The time scale outlives a test, and the timer test sets it to 0, so each test starts
        // from normal speed.
        platform::SetTimeScale(1.0);
        Log().Clear();
    }
    void TearDown() override {
        // Tests may destroy windows themselves, and children go with their parents, hence the
        // IsWindow check before each call.
        for (HWND w : m_windows) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        // Takes out messages that are still queued, so that they do not reach the next test.
        Pump();
    }
    // A window at the screen's origin, so its client coordinates are also screen coordinates. It
    // is shown but not activated, and TearDown destroys it.
    HWND Top(const wchar_t* name, COLORREF fill = kGrey) {
        HWND w = MakeWindow(name, WS_VISIBLE, 0, 0, 200, 100, nullptr, fill);
        m_windows.push_back(w);
        return w;
    }
    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, CreateShowPaintAndDestroyArriveInOrder) {
    const wchar_t* cls = gui_test::RecordingClass();
    // Created directly because MakeWindow would create the window hidden and show it afterwards,
    // while here "show" has to come out of creation itself.
    HWND parent = CreateWindowExW(0, cls, L"p", WS_VISIBLE, 0, 0, 120, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    m_windows.push_back(parent);
    HWND child =
        CreateWindowExW(0, cls, L"c", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // No message has been pumped yet: these lines were all sent during the two CreateWindowExW
    // calls.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"p create", "p size 120x80", "p move 0,0", "p show", "c create",
                                                     "c size 30x40", "c move 10,20", "c show"}));
    Log().Clear();
    Pump();
    // Parents paint before their children; each erases inside its own BeginPaint.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"p paint", "p erase", "c paint", "c erase"}));
    Log().Clear();
    Pump();
    EXPECT_TRUE(Log().lines.empty()) << "a validated window is not painted again";

    EXPECT_TRUE(DestroyWindow(parent));
    // The parent hears of its destruction before the child does, and both lines are logged before
    // DestroyWindow returns.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"p destroy", "c destroy"}));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // The child's handle became invalid together with its parent's, so destroying it again fails.
    EXPECT_FALSE(DestroyWindow(child));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, CreationFailuresLeaveNoWindow) {
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // WS_CHILD without a parent is an error, even for a registered class.
    EXPECT_EQ(
        CreateWindowExW(0, gui_test::RecordingClass(), L"", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    // A class name registers once, whatever its case.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"recordingwindow";
    // The class was registered as "RecordingWindow" by the call above, so this fails on a name
    // that differs only in case.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // WM_CREATE answering -1 destroys the window before CreateWindowExW returns.
    static bool sawDestroy;
    // The flag is static because a window procedure must be a lambda without captures, so it has
    // to be reset by hand on each run.
    sawDestroy = false;
    wc.lpszClassName = L"RefusesCreation";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) return -1;
        if (m == WM_DESTROY) sawDestroy = true;
        return DefWindowProcW(h, m, w, l);
    };
    // An existing class is accepted too, because classes stay registered when the test is repeated
    // in the same process.
    ASSERT_TRUE(RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExW(0, L"RefusesCreation", L"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(sawDestroy);
}

TEST_F(WindowTest, EraseComesFromTheClassBrushThenPaintDrawsOnTop) {
    // Starts at -1, which is neither TRUE nor FALSE, so the check fails if the window was never
    // painted.
    static std::atomic<BOOL> eraseFlag{-1};
    WNDCLASSW wc{};
    wc.lpszClassName = L"BrushedWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            // fErase says whether erasing is still left to do. DefWindowProcW has already filled
            // the window with the class brush inside BeginPaint, so FALSE is expected.
            eraseFlag = ps.fErase;
            RECT r{0, 0, 10, 10};
            HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(h, &ps);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    };
    ASSERT_TRUE(RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    HWND w =
        CreateWindowExW(0, L"BrushedWindow", L"", WS_VISIBLE, 300, 300, 40, 40, nullptr, nullptr, nullptr, nullptr);
    m_windows.push_back(w);
    Pump();
    EXPECT_EQ(eraseFlag.load(), FALSE);
    // The window starts at (300, 300), so this is client point (5, 5), inside the blue 10 x 10
    // square. Client point (35, 35) shows only the black brush.
    EXPECT_EQ(ScreenPixel(305, 305), kBlue);
    EXPECT_EQ(ScreenPixel(335, 335), RGB(0, 0, 0));

    // Invalidating without erase paints without WM_ERASEBKGND; a class without brush
    // reports the background as not erased.
    Log().Clear();
    // Fill 0 makes the recording procedure draw nothing, so only the messages matter for this
    // window.
    HWND plain = Top(L"plain", 0);
    Pump();
    Log().Clear();
    InvalidateRect(plain, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"plain paint"}));
    Log().Clear();
    RECT part{0, 0, 5, 5};
    InvalidateRect(plain, &part, TRUE);
    // Validating the whole window also covers the small part just invalidated, so no paint is left
    // to deliver.
    ValidateRect(plain, nullptr);
    Pump();
    EXPECT_TRUE(Log().lines.empty());
}

TEST_F(WindowTest, OverlappingSiblingsClipByZOrder) {
    HWND parent = Top(L"parent", kGrey);
    // B is created after A and so lies above it; both clip their siblings.
    HWND a = MakeWindow(L"a", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 60, 40, parent, kRed);
    HWND b = MakeWindow(L"b", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 40, 20, 60, 40, parent, kGreen);
    Pump();
    // A covers x 10 to 69 and y 10 to 49, B covers x 40 to 99 and y 20 to 59. So (50, 30) is in
    // both, (15, 15) only in A, (95, 55) only in B, and (150, 80) in neither.
    EXPECT_EQ(ScreenPixel(50, 30), kGreen) << "overlap shows the upper sibling";
    EXPECT_EQ(ScreenPixel(15, 15), kRed);
    EXPECT_EQ(ScreenPixel(95, 55), kGreen);
    EXPECT_EQ(ScreenPixel(150, 80), kGrey) << "the parent shows where no child is";
    // GW_CHILD returns the topmost child and GW_HWNDNEXT goes one step down, so this reads the
    // z-order from top to bottom.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);

    // Raising A repaints only what becomes visible, and only in A.
    Log().Clear();
    EXPECT_TRUE(BringWindowToTop(a));
    Pump();
    EXPECT_EQ(ScreenPixel(50, 30), kRed);
    EXPECT_EQ(ScreenPixel(95, 55), kGreen);
    EXPECT_TRUE(Contains(Log().lines, "a paint"));
    // B only loses visible area and the parent's visible part is unchanged, so neither has
    // anything to redraw.
    EXPECT_FALSE(Contains(Log().lines, "b paint"));
    EXPECT_FALSE(Contains(Log().lines, "parent paint"));

    // Hiding A exposes B's covered part and the parent's; nothing else repaints.
    Log().Clear();
    ShowWindow(a, SW_HIDE);
    Pump();
    // The pixel is B's again only after the pump, since B has to repaint the part that A had
    // covered.
    EXPECT_EQ(ScreenPixel(50, 30), kGreen);
    EXPECT_EQ(ScreenPixel(15, 15), kGrey);
    EXPECT_TRUE(Contains(Log().lines, "b paint"));
    EXPECT_TRUE(Contains(Log().lines, "parent paint"));
    EXPECT_FALSE(Contains(Log().lines, "a paint"));

    // Destroying B exposes the parent again.
    DestroyWindow(b);
    Pump();
    EXPECT_EQ(ScreenPixel(50, 30), kGrey);
}

TEST_F(WindowTest, WithoutClipSiblingsALowerWindowDrawsOverItsSibling) {
    HWND parent = Top(L"parent", kGrey);
    // This window lacks WS_CLIPSIBLINGS, so its DC also covers the area it shares with the upper
    // sibling.
    HWND low = MakeWindow(L"low", WS_CHILD | WS_VISIBLE, 10, 10, 60, 40, parent, kRed);
    MakeWindow(L"high", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 40, 20, 60, 40, parent, kGreen);
    Pump();
    HDC dc = GetDC(low);
    RECT r{0, 0, 60, 40};
    HBRUSH blue = CreateSolidBrush(kBlue);
    // Drawing through GetDC reaches the screen without a paint message, so no pump is needed
    // before the pixels are read.
    FillRect(dc, &r, blue);
    DeleteObject(blue);
    ReleaseDC(low, dc);
    EXPECT_EQ(ScreenPixel(50, 30), kBlue);
    EXPECT_EQ(ScreenPixel(150, 80), kGrey) << "a child never draws outside itself";
}

TEST_F(WindowTest, ParentsNeverDrawOverTheirChildren) {
    HWND parent = Top(L"parent", kGrey);
    MakeWindow(L"child", WS_CHILD | WS_VISIBLE, 20, 20, 30, 30, parent, kRed);
    Pump();
    HDC dc = GetDC(parent);
    // The rectangle covers the whole parent, child included. The parent was made without
    // WS_CLIPCHILDREN, and yet the child's pixels must stay.
    RECT all{0, 0, 200, 100};
    HBRUSH blue = CreateSolidBrush(kBlue);
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    ReleaseDC(parent, dc);
    EXPECT_EQ(ScreenPixel(30, 30), kRed);
    EXPECT_EQ(ScreenPixel(5, 5), kBlue);
}

TEST_F(WindowTest, MovingWithoutRedrawInvalidatesNothing) {
    HWND parent = Top(L"parent", kGrey);
    HWND child = MakeWindow(L"child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, parent, kRed);
    Pump();
    Log().Clear();
    // With FALSE as the last argument the window still gets its size and move messages, but
    // neither it nor the parent is invalidated.
    EXPECT_TRUE(MoveWindow(child, 50, 10, 30, 30, FALSE));
    Pump();
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"child size 30x30", "child move 50,10"}));
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 50);
    // GetWindowRect gives screen coordinates, and the parent is at the origin: bottom is 10 + 30 =
    // 40.
    EXPECT_EQ(r.bottom, 40);

    Log().Clear();
    // SWP_NOSIZE makes the two zeros meaningless, and SWP_NOZORDER does the same for the null
    // window to insert after.
    EXPECT_TRUE(SetWindowPos(child, nullptr, 100, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    Pump();
    // There is no size line because the size was kept. The parent repaints the place the child
    // left, and the child paints at its new place.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"child move 100,10", "parent paint", "parent erase", "child paint",
                                                     "child erase"}));
    EXPECT_EQ(ScreenPixel(105, 15), kRed);
    EXPECT_EQ(ScreenPixel(55, 15), kGrey);
}

TEST_F(WindowTest, SubclassingChainsToThePreviousProcedure) {
    HWND w = Top(L"sub");
    // Static because the replacement procedure cannot capture anything.
    static WNDPROC previous;
    static int seen;
    previous = nullptr;
    seen = 0;
    WNDPROC replacement = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1) {
            ++seen;
            return 42;
        }
        return CallWindowProcW(previous, h, m, wp, lp);
    };
    // previous is filled only when this call returns, so no message may reach the replacement
    // before then.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(replacement)));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(replacement));
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 42);
    Log().Clear();
    SendMessageW(w, WM_USER + 2, 5, 6);
    // WM_USER is 1024, so WM_USER + 2 is logged as 1026.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"sub user 1026 5 6"})) << "other messages reach the old procedure";
    EXPECT_EQ(seen, 1);

    // Setting a value returns the one it replaces, here the fill colour that MakeWindow stored.
    EXPECT_EQ(SetWindowLongPtrW(w, GWL_USERDATA, 1234), static_cast<LONG_PTR>(kGrey));
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_USERDATA), 1234);
    // The recording procedure reads this slot as its fill colour, so the real colour is put back.
    SetWindowLongPtrW(w, GWL_USERDATA, static_cast<LONG_PTR>(kGrey));
}

TEST_F(WindowTest, TimersFireAfterPostedMessagesAndStopWhenKilled) {
    platform::SetTimeScale(0);  // timers are due whenever the thread is idle
    HWND w = Top(L"t");
    // Gets the first paint out of the way, so that the queue holds only what the test adds.
    Pump();
    Log().Clear();
    // With a window given, the timer keeps the caller's identifier, and SetTimer returns it.
    ASSERT_EQ(SetTimer(w, 7, 200, nullptr), 7u);
    PostMessageW(w, WM_USER + 5, 1, 2);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 5) << "posted messages come before due timers";
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.hwnd, w);

    // A second SetTimer with the same identifier replaces the timer, KillTimer ends it.
    ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
    // One successful KillTimer and then a failing one show that the second SetTimer replaced the
    // timer instead of adding another.
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    // A timer procedure runs from DispatchMessageW.
    static int calls;
    calls = 0;
    // Without a window the requested identifier is ignored and a new one is returned, which
    // KillTimer needs later.
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    DispatchMessageW(&msg);
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);

    // A forged WM_TIMER does not call an address that is not a live timer's procedure.
    MSG forged = msg;
    KillTimer(nullptr, id);
    DispatchMessageW(&forged);
    EXPECT_EQ(calls, 1);

    // Destroying the window ends its timers.
    SetTimer(w, 9, 1, nullptr);
    DestroyWindow(w);
    // The filter looks at WM_TIMER only, so other messages left by the destruction do not disturb
    // the check.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(WindowTest, QuitArrivesAfterPostedMessages) {
    HWND w = Top(L"q");
    Pump();
    PostMessageW(w, WM_USER + 1, 0, 0);
    // The quit request is posted second and also arrives second: it is held back until the posted
    // messages are taken.
    PostQuitMessage(3);
    MSG msg;
    EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // GetMessageW returns 0 for WM_QUIT, which is what ends an ordinary message loop. The exit
    // code 3 travels in wParam.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, OtherThreadsPostSendAndDestroyThroughTheOwner) {
    HWND w = Top(L"owner");
    Pump();
    DWORD owner = GetWindowThreadProcessId(w, nullptr);
    static std::atomic<DWORD> handledOn{0};
    static WNDPROC previous = nullptr;
    // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast needs.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER + 9) {
                handledOn = GetWindowThreadProcessId(h, nullptr);
                return static_cast<LRESULT>(wp * 2);
            }
            return CallWindowProcW(previous, h, m, wp, lp);
        })));

    std::atomic<LRESULT> sent{0};
    std::atomic<BOOL> destroyed{FALSE};
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        // The three calls run in this order on the worker. SendMessageW waits for the owner's
        // answer, so the window is destroyed only after 21 * 2 = 42 has come back.
        posted = PostMessageW(w, WM_USER + 3, 11, 12) != FALSE;
        sent = SendMessageW(w, WM_USER + 9, 21, 0);
        destroyed = DestroyWindow(w);
    });
    // This thread must keep pumping while the worker runs. Joining first would block both: the
    // worker waits for an answer that only this thread can give.
    EXPECT_TRUE(gui_test::PumpUntil([&] { return !IsWindow(w); }));
    // The join comes before the checks, because the window can be gone before the worker has
    // stored the result of DestroyWindow.
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(sent.load(), 42);
    EXPECT_EQ(handledOn.load(), owner);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(Contains(Log().lines, "owner user 1027 11 12"));
    EXPECT_TRUE(Contains(Log().lines, "owner destroy"));
}

TEST_F(WindowTest, KeysGoToTheFocusWindowAndTouchesToTheWindowUnderThePoint) {
    HWND main = Top(L"main", kGrey);
    HWND panel = MakeWindow(L"panel", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 20, 10, 100, 60, main, kRed);
    // Child positions are relative to the parent: the button's corner is at 20 + 30 = 50 and 10 +
    // 20 = 30 on the screen.
    HWND button = MakeWindow(L"button", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 30, 20, 40, 20, panel, kGreen);
    // Created last, so it lies above the button and covers the whole panel. Touches must pass
    // through it because it is not visible.
    HWND hidden = MakeWindow(L"hidden", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 100, 60, panel, kBlue);
    ShowWindow(main, SW_SHOW);  // activates it: keyboard input goes there
    Pump();
    Log().Clear();

    ASSERT_TRUE(platform::InjectKey(VK_F1, true, 1));
    // The turn count ends up in the scan code byte, where -3 reads as 256 - 3 = 253.
    ASSERT_TRUE(platform::InjectKey(VK_UP, true, platform::RotaryLParam(-3)));
    // The menu key itself arrives as WM_SYSKEYDOWN, which the log shows as "syskeydown 18".
    ASSERT_TRUE(platform::InjectKey(VK_MENU, true, 1));
    ASSERT_TRUE(platform::InjectKey(VK_F1, false, 1));
    Pump();
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"main keydown 112 0", "main keydown 38 253",
                                                     "main syskeydown 18 0", "main keyup 112"}));

    Log().Clear();
    ASSERT_TRUE(platform::InjectTouch(55, 35));  // inside the button: (5, 5) in its client area
    ASSERT_TRUE(platform::InjectTouch(22, 12));  // inside the panel only
    Pump();
    // One injected touch gives both a press and a release, in client coordinates of the window
    // hit: (22, 12) is (2, 2) in the panel.
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"button lbuttondown 5,5", "button lbuttonup",
                                                     "panel lbuttondown 2,2", "panel lbuttonup"}));
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(WindowFromPoint(POINT{55, 35}), button);
    // The main window covers 200 x 100 and no other window is here, so there is nothing to find
    // and the touch is refused.
    EXPECT_EQ(WindowFromPoint(POINT{500, 400}), nullptr);
    EXPECT_FALSE(platform::InjectTouch(500, 400));

    // The focus may be on a child, and from here on keys go to the panel instead of the main
    // window.
    SetFocus(panel);
    Log().Clear();
    platform::InjectKey('5', true, 1);
    // keybd_event is keyboard input too (the antenna handle's buttons); VK_OFF is not.
    keybd_event(VK_F16, 0x12, 0, 0);
    keybd_event(VK_F16, 0x12, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_OFF, 0, 0, 0);
    Pump();
    // VK_F16 is 127 and the scan code 0x12 is 18. VK_OFF leaves no line at all.
    EXPECT_EQ(Log().lines,
              (std::vector<std::string>{"panel keydown 53 0", "panel keydown 127 18", "panel keyup 127"}));
}

TEST_F(WindowTest, RegisteredMessagesAreStableAndCaseInsensitive) {
    UINT a = RegisterWindowMessageW(L"VeltoShutdown");
    UINT b = RegisterWindowMessageW(L"veltoshutdown");
    UINT c = RegisterWindowMessageW(L"SomethingElse");
    // The range from 0xC000 to 0xFFFF is set apart for registered messages, above what programs
    // number themselves from WM_USER.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // 0 is the failure value, given for an empty name as well as for a null one.
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

}  // namespace
