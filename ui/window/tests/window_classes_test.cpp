// CWindow, CPanel, CScreen, CDelegate, CMemoryDC, DrawGradient, CreatePointFont and
// MapKeyCode.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "ui/Delegate.h"
#include "ui/Drawing.h"
#include "ui/KeyCodes.h"
#include "ui/MemoryDC.h"
#include "ui/Panel.h"
#include "ui/Screen.h"

namespace {

// Reads one pixel of what the display shows. If the callback does not run, the result stays
// CLR_INVALID, which equals no RGB value, so a comparison with a colour fails.
COLORREF ScreenPixel(int x, int y) {
    COLORREF c = CLR_INVALID;
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
        std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * f.stride + x];
        // The frame holds red in bits 16 to 23 while a COLORREF holds it in the lowest byte, so
        // the channels are taken apart and put together again: 0xFF0000 becomes RGB(255, 0, 0).
        c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    });
    return c;
}

// The limit ends the loop even if a window keeps asking to be painted, so such an error shows as a
// failed check and not as a hang.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

// A panel that counts what the base class calls on it.
class SpyPanel : public CPanel {
public:
    SpyPanel(int x, int y, int w, int h, bool border = false) : CPanel(L"spy", x, y, w, h, border) {}
    // Reading a missing key with [] adds it with 0, so the tests can compare a call that did not
    // happen with 0.
    std::map<std::string, int> calls;
    // Returned from OnBkColorChanged; true makes SetBkColor leave out its own Redraw.
    bool swallowBkColour = false;

    // Counts and then forwards, so the real repaint still runs and shows up in the erase and paint
    // counts.
    void Redraw() override {
        ++calls["redraw"];
        CPanel::Redraw();
    }
    void OnMoved() override { ++calls["moved"]; }
    void OnResized() override { ++calls["resized"]; }
    void OnFontChanged(HFONT) override { ++calls["font"]; }
    // Keeps the last notification code rather than a count.
    void OnCommand(WORD code) override { calls["command"] = code; }
    bool OnBkColorChanged() override {
        ++calls["bkcolour"];
        return swallowBkColour;
    }
    void OnEraseBackground(HDC hdc) override {
        ++calls["erase"];
        CPanel::OnEraseBackground(hdc);
    }
    void OnPaint(const RECT&, const PAINTSTRUCT&) override { ++calls["paint"]; }
    bool Visible() const { return m_bVisible; }
    COLORREF Back() const { return m_crBack; }
};

// Fills in the pure virtual functions with the least that lets a CScreen be created.
class TestScreen : public CScreen {
public:
    DWORD GetScreenId() override { return 80009; }
    void OnActivate() override {}
    void OnKey(DWORD) override {}
    bool Visible() const { return m_bVisible; }
};

// Gives each test a fresh black host window. It sits at (0, 0), and the pixel tests rely on that:
// they use a panel's position in the host directly as display coordinates.
class UiWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"UiTestHost";
        // Runs again for each test while the class may still be registered from the one before, so
        // the result is not checked; creating the window below shows whether the class exists.
        RegisterClassW(&wc);
        m_host =
            CreateWindowExW(0, L"UiTestHost", L"host", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
        // Gets the host's own first paint out of the way before a test looks at pixels or counts.
        Pump();
    }
    void TearDown() override {
        DestroyWindow(m_host);
        Pump();
    }
    HWND m_host = nullptr;
};

TEST_F(UiWindows, SettersCompareBeforeTheyAct) {
    // Taken before the panel exists, so the check after the inner scope covers its first brush and
    // the replacements made by the colour changes.
    std::size_t objects = platform::GdiObjectCount();
    {
        SpyPanel panel(0, 10, 50, 50);
        ASSERT_TRUE(panel.Create(m_host));
        Pump();
        EXPECT_EQ(panel.calls["erase"], 1) << "the first paint of a shown panel erases";
        EXPECT_EQ(panel.calls["paint"], 1);
        HBRUSH brush = panel.GetBkBrush();
        // White is the default background colour, so this first call already repeats the stored
        // value.
        panel.SetBkColor(0x00FFFFFF);
        EXPECT_EQ(panel.GetBkBrush(), brush) << "same colour: brush kept";
        EXPECT_EQ(panel.calls["redraw"], 0);
        panel.SetBkColor(RGB(1, 2, 3));
        EXPECT_NE(panel.GetBkBrush(), brush);
        // No Pump is needed before these checks, since UpdateWindow delivers the paint before
        // SetBkColor returns.
        EXPECT_EQ(panel.calls["redraw"], 1);
        EXPECT_EQ(panel.calls["erase"], 2) << "Redraw erases and repaints at once";
        EXPECT_EQ(panel.calls["paint"], 2);
        // Colour and brush still change below; only the repaint is left to the override.
        panel.swallowBkColour = true;
        panel.SetBkColor(RGB(4, 5, 6));
        EXPECT_EQ(panel.calls["redraw"], 1) << "an override that redrew itself";
        // Black is the default text colour, so the setter returns at its comparison.
        panel.SetTextColor(0);
        EXPECT_EQ(panel.calls["redraw"], 1);

        // SetRect (100, 40, 0, 10) on a window at (0, 10) of another size: resized only.
        panel.SetRect(100, 40, 0, 10);
        EXPECT_EQ(panel.calls["resized"], 1);
        EXPECT_EQ(panel.calls["moved"], 0);
        RECT r;
        GetWindowRect(panel.GetHandle(), &r);
        EXPECT_EQ(r.right - r.left, 100);
        EXPECT_EQ(r.bottom - r.top, 40);
        // These three calls repeat the stored size and position through each setter in turn, and
        // none may notify.
        panel.SetRect(100, 40, 0, 10);
        panel.SetPosition(0, 10);
        panel.SetSize(100, 40);
        EXPECT_EQ(panel.calls["resized"], 1);
        EXPECT_EQ(panel.calls["moved"], 0);
        panel.SetPosition(5, 6);
        EXPECT_EQ(panel.calls["moved"], 1);
        EXPECT_EQ(panel.calls["redraw"], 1) << "moving does not repaint";

        // A stock font needs no deletion, so it does not disturb the object count.
        HFONT font = reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        panel.SetFont(font);
        panel.SetFont(font);
        EXPECT_EQ(panel.calls["font"], 1);
    }
    EXPECT_EQ(platform::GdiObjectCount(), objects) << "the panel's brushes are gone with it";
}

TEST_F(UiWindows, WithoutAWindowSettersStoreAndOnlyFontAndColoursNotify) {
    SpyPanel panel(0, 0, 10, 10);
    EXPECT_FALSE(panel.Create(nullptr));
    EXPECT_EQ(panel.GetHandle(), nullptr);
    panel.Show();
    EXPECT_FALSE(panel.Visible());
    panel.ShowOnTop();
    EXPECT_FALSE(panel.Visible());
    // Size comes first: 30 by 40 at (1, 2). The position then changes again, so both kinds of
    // change are made and both must stay silent.
    panel.SetRect(30, 40, 1, 2);
    panel.SetPosition(3, 4);
    EXPECT_EQ(panel.GetWidth(), 30);
    EXPECT_EQ(panel.GetHeight(), 40);
    EXPECT_EQ(panel.calls["resized"] + panel.calls["moved"], 0);
    panel.SetFont(reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    EXPECT_EQ(panel.calls["font"], 1);
    // OnBkColorChanged runs with no window as well; the Redraw that follows it returns at the null
    // handle.
    panel.SetBkColor(RGB(9, 9, 9));
    EXPECT_EQ(panel.calls["bkcolour"], 1);
    EXPECT_EQ(panel.Back(), RGB(9, 9, 9));
}

TEST_F(UiWindows, CommandsReachTheChildObjectOnly) {
    // The parent is declared first so that the child, with its window, is destroyed before it.
    SpyPanel parent(0, 0, 100, 100);
    SpyPanel child(10, 10, 20, 20);
    ASSERT_TRUE(parent.Create(m_host));
    ASSERT_TRUE(child.Create(parent.GetHandle()));
    // The notification code travels in the high word: MAKEWPARAM(1, 7) must arrive as 7, not as
    // the 1 in the low word.
    EXPECT_EQ(
        SendMessageW(parent.GetHandle(), WM_COMMAND, MAKEWPARAM(1, 7), reinterpret_cast<LPARAM>(child.GetHandle())), 0);
    EXPECT_EQ(child.calls["command"], 7);
    // A plain window that no CWindow owns. Its user data is 0, so FromHandle returns null and the
    // notification is dropped.
    HWND orphan =
        CreateWindowExW(0, L"UiTestHost", L"", WS_CHILD, 0, 0, 5, 5, parent.GetHandle(), nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageW(parent.GetHandle(), WM_COMMAND, MAKEWPARAM(1, 9), reinterpret_cast<LPARAM>(orphan)), 0);
    // Uses count because [] would add the key; it shows that the parent did not take either
    // notification for itself.
    EXPECT_EQ(parent.calls.count("command"), 0u);
    // Control colours come from the child's own brush.
    EXPECT_EQ(SendMessageW(parent.GetHandle(), WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(child.GetHandle())),
              reinterpret_cast<LRESULT>(child.GetBkBrush()));
    // Without an object there is no brush to return, hence 0.
    EXPECT_EQ(SendMessageW(parent.GetHandle(), WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(orphan)), 0);
}

TEST_F(UiWindows, APanelWithBordersDrawsAClosedFrameOnItsLastColumnAndRow) {
    // 12 by 8 pixels at (20, 30) covers columns 20 to 31 and rows 30 to 37, the limits used below.
    SpyPanel panel(20, 30, 12, 8, true);
    panel.m_crBorder = RGB(255, 0, 0);
    ASSERT_TRUE(panel.Create(m_host));
    panel.SetBkColor(RGB(0, 0, 255));
    Pump();
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    // The corners belong to the frame too. The bottom line ends before the exclusive right edge at
    // 32, so it still paints column 31.
    for (int x = 20; x < 32; ++x) {
        EXPECT_EQ(ScreenPixel(x, 30), red) << x;
        EXPECT_EQ(ScreenPixel(x, 37), red) << x;
    }
    for (int y = 30; y < 38; ++y) {
        EXPECT_EQ(ScreenPixel(20, y), red) << y;
        EXPECT_EQ(ScreenPixel(31, y), red) << y;
    }
    // The innermost corner pixels must be background, which shows the frame to be one pixel thick.
    EXPECT_EQ(ScreenPixel(21, 31), blue);
    EXPECT_EQ(ScreenPixel(30, 36), blue);
    EXPECT_EQ(ScreenPixel(32, 30), RGB(0, 0, 0)) << "nothing past the panel";

    // The border flags are plain fields and changing them repaints nothing, so Redraw follows.
    panel.m_bBorderTop = panel.m_bBorderLeft = false;
    panel.Redraw();
    EXPECT_EQ(ScreenPixel(25, 30), blue);
    EXPECT_EQ(ScreenPixel(20, 34), blue);
    EXPECT_EQ(ScreenPixel(31, 34), red);
}

TEST_F(UiWindows, WindowsGoWithTheirObjectAndObjectsForgetDestroyedWindows) {
    std::size_t objects = platform::GdiObjectCount();
    // Made with new so that the test decides when the object, and with it the window and brush,
    // goes.
    auto* panel = new SpyPanel(0, 0, 10, 10);
    ASSERT_TRUE(panel->Create(m_host));
    HWND hwnd = panel->GetHandle();
    delete panel;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(platform::GdiObjectCount(), objects);

    SpyPanel survivor(0, 0, 10, 10);
    HWND parent =
        CreateWindowExW(0, L"UiTestHost", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, m_host, nullptr, nullptr, nullptr);
    ASSERT_TRUE(survivor.Create(parent));
    // Destroying a parent destroys its children, so the survivor loses its window without any call
    // on the object itself.
    DestroyWindow(parent);
    EXPECT_EQ(survivor.GetHandle(), nullptr) << "WM_DESTROY made it forget its window";
    EXPECT_FALSE(survivor.Visible());
    // With the handle cleared both calls must return early; Show must not mark the object visible
    // again.
    survivor.Redraw();
    survivor.Show();
    EXPECT_FALSE(survivor.Visible());
}

TEST_F(UiWindows, ObjectsOfOtherClassesChainToTheClassProcedure) {
    // Static because the procedure below has to be a lambda without captures to convert to a
    // function pointer. It is reset on the next line, as a static keeps its value if the test runs
    // again.
    static int classCalls;
    classCalls = 0;
    WNDCLASSW wc{};
    wc.lpszClassName = L"UiOwnClass";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1) return ++classCalls;
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassW(&wc);
    // Changes only the class name, so Create puts StaticWndProc over the procedure registered
    // above.
    class OwnClass : public CPanel {
    public:
        OwnClass() : CPanel(L"", 0, 0, 5, 5, false) {}
        const wchar_t* GetClassName() override { return L"UiOwnClass"; }
    } own;
    ASSERT_TRUE(own.Create(m_host));
    EXPECT_EQ(GetWindowLongPtrW(own.GetHandle(), GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&CWindow::StaticWndProc));
    // The message passes through StaticWndProc and the two OnMessage levels, neither of which
    // handles it, and CallWindowProcW hands it to the class procedure, whose first count is 1.
    EXPECT_EQ(SendMessageW(own.GetHandle(), WM_USER + 1, 0, 0), 1);
    EXPECT_EQ(CWindow::FromHandle(own.GetHandle()), &own);
}

TEST_F(UiWindows, AScreenStartsHiddenUntilShown) {
    TestScreen screen;
    EXPECT_EQ(screen.GetWidth(), 700);
    EXPECT_EQ(screen.GetHeight(), 300);
    EXPECT_EQ(screen.OnTick(), 100u);
    EXPECT_TRUE(screen.GetTitle().empty());
    EXPECT_TRUE(screen.m_bShowStatusLine && screen.m_bShowSoftkeys && screen.m_bTextsChanged &&
                screen.m_bColoursChanged);
    EXPECT_FALSE(screen.m_bShowTopTable || screen.m_bShowBottomTable);
    ASSERT_TRUE(screen.Create(m_host));
    // The window's real state and the object's own flag are checked separately, since Create
    // derives the flag from the style.
    EXPECT_FALSE(IsWindowVisible(screen.GetHandle()));
    EXPECT_FALSE(screen.Visible());
    screen.Show();
    EXPECT_TRUE(IsWindowVisible(screen.GetHandle()));
    EXPECT_TRUE(screen.Visible());

    // CloseSubScreen deletes the sub-screen chain.
    static int closed;
    closed = 0;
    // A local class cannot use the test's automatic variables, so the counter it raises is static.
    struct Sub : TestScreen {
        ~Sub() override { ++closed; }
    };
    screen.m_pSubScreen = new Sub;
    screen.m_pSubScreen->m_pSubScreen = new Sub;
    // The first sub-screen closes the second before it is deleted itself. The second has none on
    // top, so its own CloseSubScreen returns at once; both deletions make 2.
    screen.CloseSubScreen(1, 2);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(screen.m_pSubScreen, nullptr);
}

TEST(UiDelegate, InvokeCallsTheFunctionWithTargetAndValues) {
    struct Target {
        int seen = 0;
        LRESULT Handle(void* arg, UINT msg) {
            seen = *static_cast<int*>(arg) + static_cast<int>(msg);
            return 5;
        }
    } target;
    int value = 10;
    // Created on the heap, so the test deletes it below.
    CDelegate* d = CDelegate::ForMember<&Target::Handle>(&target);
    // The handler stores 10 + 3 = 13 in the target and returns 5, so both directions are covered.
    EXPECT_EQ(d->Invoke(&value, 3), 5);
    EXPECT_EQ(target.seen, 13);
    delete d;
    // The second form takes a plain function and gets the target as an untyped pointer. It adds 1
    // to the 13 left by the first call.
    CDelegate plain(&target, [](void* t, void*, UINT msg) -> LRESULT { return static_cast<Target*>(t)->seen + msg; });
    EXPECT_EQ(plain.Invoke(nullptr, 1), 14);
}

TEST(UiKeys, MapKeyCodeFollowsTheDeviceTable) {
    // Pairs of virtual key and expected code. Digits count up from 19 for '1', so '5' gives 23 on
    // either key block, while 35 is the result for keys without a mapping.
    const std::pair<DWORD, DWORD> table[] = {
        {VK_F1, 0},   {VK_F12, 11},     {VK_SPACE, 12}, {VK_RETURN, 13},  {VK_ESCAPE, 14}, {VK_BACK, 15},
        {VK_TAB, 16}, {VK_LEFT, 17},    {VK_RIGHT, 18}, {'1', 19},        {'5', 23},       {VK_NUMPAD5, 23},
        {'9', 27},    {VK_NUMPAD9, 27}, {'0', 28},      {VK_NUMPAD0, 28}, {VK_MENU, 29},   {VK_DECIMAL, 29},
        {VK_F15, 30}, {VK_F16, 31},     {VK_F20, 33},   {VK_F19, 34},     {VK_UP, 35},     {VK_DOWN, 35},
        {VK_F13, 35}, {VK_F17, 35},     {'A', 35},      {0, 35},          {0x1FF, 35},
    };
    for (const auto& [vk, code] : table) EXPECT_EQ(MapKeyCode(vk), code) << "vk " << vk;
    // Code 32 lies between those of VK_F16 and VK_F20, and no virtual key may produce it.
    for (DWORD vk = 0; vk < 256; ++vk) EXPECT_NE(MapKeyCode(vk), 32u) << vk;
}

TEST(UiFonts, PointSizesBecomeCharacterHeightsAt133Dpi) {
    // Height is points * 133 / 72, rounded and negated: 8.5 points give 15.70, so -16, and 10
    // points give 18.47, so -18. A negative height asks for character height rather than cell
    // height.
    const std::pair<float, LONG> table[] = {{8.5f, -16},  {8.0f, -15}, {9.0f, -17},
                                            {10.0f, -18}, {7.0f, -13}, {11.0f, -20}};
    for (const auto& [points, height] : table) EXPECT_EQ(PointsToFontHeight(points), height) << points;
    HFONT font = CreatePointFont(L"Arial", 8.5f, 700);
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");
    DeleteObject(font);
    HFONT longName = CreatePointFont(L"A face name that is much longer than thirty-one characters", 8.0f, 400);
    GetObjectW(longName, sizeof(lf), &lf);
    // The name field holds 32 characters including the terminator, so a longer name is cut to 31.
    EXPECT_EQ(std::wcslen(lf.lfFaceName), 31u);
    DeleteObject(longName);
}

// A memory DC as the target of DrawGradient, standing in for a window's paint DC.
class GradientCanvas {
public:
    GradientCanvas(int w, int h, COLORREF background) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"UiGradientHost";
        RegisterClassW(&wc);
        // The window has the canvas's size because CMemoryDC sizes its bitmap by the window's
        // client area, even though the drawing ends up in the memory DC.
        m_window = CreateWindowExW(0, L"UiGradientHost", L"", 0, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, w, h);
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(background);
        FillRect(m_dc, &all, b);
        DeleteObject(b);
    }
    ~GradientCanvas() {
        // The canvas bitmap has to leave the DC before it can be deleted.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
        DestroyWindow(m_window);
    }
    HWND window() const { return m_window; }
    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HWND m_window;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

TEST(UiGradient, ColoursStepAlongTheLinesAndTheSolidShareKeepsTheStart) {
    GradientCanvas c(10, 4, RGB(0, 0, 255));
    RECT r{0, 0, 10, 4};
    // Ten columns give ten lines and a step of 100 / 10 = 10. The last line gets 90, as the end
    // colour itself is not reached.
    DrawGradient(c.window(), c.dc(), r, RGB(0, 0, 0), RGB(100, 0, 0), 0, 0);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(c.At(x, 0), RGB(10 * x, 0, 0)) << x;
        EXPECT_EQ(c.At(x, 3), RGB(10 * x, 0, 0)) << x;
    }
    // 90 degrees: horizontal lines, colour from top to bottom.
    DrawGradient(c.window(), c.dc(), r, RGB(0, 0, 0), RGB(0, 200, 0), 90, 0);
    // Four lines with a step of 200 / 4 = 50, so the bottom row is 150.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(c.At(7, y), RGB(0, 50 * y, 0)) << y;
    // Half of the lines keep the start colour; the rest step n / (n - v) times faster.
    DrawGradient(c.window(), c.dc(), r, RGB(0, 0, 0), RGB(100, 0, 0), 0, 50);
    // Five of the ten lines are solid, and the step doubles from 10 to 20, so the last column
    // reaches 80.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c.At(x, 1), RGB(0, 0, 0)) << x;
    for (int x = 5; x < 10; ++x) EXPECT_EQ(c.At(x, 1), RGB(20 * (x - 5), 0, 0)) << x;
    // Falling channels and the modulo: 255 down to 0 never wraps below zero.
    DrawGradient(c.window(), c.dc(), r, RGB(255, 0, 0), RGB(0, 0, 0), 0, 0);
    EXPECT_EQ(c.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(c.At(9, 0), RGB(26, 0, 0)) << "255 + trunc(9 * -25.5)";
}

TEST(UiGradient, HalfAndFullTurnsAreTheZeroDegreeGradientOneWayOrTheOther) {
    GradientCanvas c(10, 4, RGB(0, 0, 255));
    RECT r{0, 0, 10, 4};
    // Even multiples of 180 run in the normal direction, whatever their sign.
    for (int angle : {360, -360, 720}) {
        DrawGradient(c.window(), c.dc(), r, RGB(0, 0, 0), RGB(100, 0, 0), angle, 0);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(c.At(x, 2), RGB(10 * x, 0, 0)) << angle << " at " << x;
    }
    // Odd multiples are reversed; -180 counts too, since its remainder of -1 is also not zero.
    for (int angle : {180, -180, 540}) {
        DrawGradient(c.window(), c.dc(), r, RGB(0, 0, 0), RGB(100, 0, 0), angle, 30);
        // The solid share stays at the start colour's side, now the right.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(c.At(9 - x, 2), RGB(0, 0, 0)) << angle << " at " << 9 - x;
        // The leftmost column comes last in the colour sequence: 3 solid lines leave a step of 100
        // / 7, and 6 steps give 85.
        EXPECT_GT(GetRValue(c.At(0, 2)), 80) << angle;
        // The lines are exactly vertical, so top and bottom of a column agree.
        EXPECT_EQ(c.At(0, 0), c.At(0, 3)) << angle;
    }
}

TEST(UiGradient, EveryAngleCoversTheRectangleAndNothingElse) {
    // The gradient keeps green at 10 throughout, so none of its colours can be mistaken for this
    // one.
    const COLORREF sentinel = RGB(1, 2, 3);
    for (int angle : {-90, -60, -45, -30, 0, 30, 45, 60, 90, 135}) {
        // A new canvas per angle, so that paint from an earlier angle cannot hide a hole.
        GradientCanvas c(40, 30, sentinel);
        // Placed away from the origin, 22 by 15 pixels, so a missing offset would show. At 45
        // degrees the lines lean 15 pixels and leave the rectangle, but only the rectangle is
        // copied to the canvas.
        RECT r{5, 4, 27, 19};
        DrawGradient(c.window(), c.dc(), r, RGB(200, 10, 10), RGB(10, 10, 200), angle, 0);
        int holes = 0, outside = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                bool painted = c.At(x, y) != sentinel;
                if (inside && !painted) ++holes;
                if (!inside && painted) ++outside;
            }
        }
        EXPECT_EQ(holes, 0) << angle;
        EXPECT_EQ(outside, 0) << angle;
    }
}

TEST(UiGradient, LeavesNoGdiObjectsBehind) {
    GradientCanvas c(20, 20, 0);
    // Counted after the canvas is made, so only objects created by DrawGradient, such as its pen
    // per line, can change the number.
    std::size_t objects = platform::GdiObjectCount();
    RECT r{0, 0, 20, 20};
    DrawGradient(c.window(), c.dc(), r, 0, RGB(255, 255, 255), 30, 20);
    EXPECT_EQ(platform::GdiObjectCount(), objects);
}

TEST(UiMemoryDC, CopiesOnlyItsRectangleOnRelease) {
    GradientCanvas c(10, 10, RGB(0, 0, 0));
    // The right and bottom edges are exclusive, so this covers pixels 2 to 4 in both directions.
    RECT part{2, 2, 5, 5};
    {
        CMemoryDC memory(c.dc(), c.window(), &part);
        RECT all{0, 0, 10, 10};
        HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        // Fills far more than the rectangle, so a copy that is too large would show in the checks
        // below.
        FillRect(memory.GetDC(), &all, white);
        EXPECT_EQ(c.At(3, 3), RGB(0, 0, 0)) << "nothing reaches the target before release";
    }
    // The scope's end ran the destructor, which releases. The pixels checked are one inside, the
    // first corner, and two just beyond the edges.
    EXPECT_EQ(c.At(3, 3), RGB(255, 255, 255));
    EXPECT_EQ(c.At(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(c.At(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(c.At(1, 3), RGB(0, 0, 0));
}

}  // namespace
