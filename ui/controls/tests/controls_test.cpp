// Behaviour of the controls: layouts, redraw economy, click forwarding, propagation,
// measuring and the release of what they create.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "ui/ButtonBar.h"
#include "ui/Drawing.h"
#include "ui/ProgressBar.h"
#include "ui/StatusLine.h"
#include "ui/TextTable.h"

namespace {

// Puts real control windows on one 800 x 480 host and judges them by their getters, by a counter
// slipped in over Redraw, and by single pixels read back from the front buffer. Controls are
// locals of the test body, so they are gone before TearDown destroys the host. Painting after
// Create may still be queued, which is why the pixel tests pump the message queue before they
// read. The fixture compares the number of GDI objects before and after, so a test that creates a
// font has to delete it as well.
void Pump() {
    MSG msg;
    // PeekMessageW returns at once on an empty queue, where GetMessageW would block. The cap ends
    // the loop even when a window keeps producing messages, for example a WM_PAINT whose region is
    // never validated.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

COLORREF ScreenPixel(int x, int y) {
    // CLR_INVALID has its top byte set, which RGB() never produces, so if the callback does not
    // run the result matches no expected colour.
    COLORREF c = CLR_INVALID;
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
        // The stride counts elements of the pixel array, not bytes. There is no range check: x and
        // y must lie inside the frame.
        std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * f.stride + x];
        // The frame keeps red in bits 16 to 23 while a COLORREF keeps it in the lowest byte, so
        // the channels change places: 0x00FF0000 in the frame becomes 0x000000FF, which is
        // RGB(255, 0, 0).
        c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    });
    return c;
}

// Position and size of a window in its parent's client area.
RECT PlaceInParent(HWND child) {
    RECT r{};
    // GetWindowRect answers in screen coordinates. Subtracting the screen position of the parent's
    // client origin makes the result independent of where the parent stands: left 119 under a
    // parent at 0 stays 119, under a parent at 100 it would have been read as 219.
    GetWindowRect(child, &r);
    POINT origin{0, 0};
    ClientToScreen(GetParent(child), &origin);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

// Wraps a control to count calls of its virtual Redraw, including those its own setters make. It
// inherits the constructors, so it is created just like the control it stands for.
template <class Base>
class Counting : public Base {
public:
    using Base::Base;
    int redraws = 0;
    void Redraw() override {
        // Counted first and then passed on, so the control still redraws as usual.
        ++redraws;
        Base::Redraw();
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // Pinned faces: the same text widths everywhere, and no font lookup outside the test.
        ASSERT_TRUE(
            PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
        ASSERT_TRUE(
            PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"));
        // Taken after the fonts are pinned and before the host exists: whatever pinning allocates
        // belongs to the baseline, and whatever the host or the controls allocate has to be gone
        // again in TearDown.
        m_gdiObjects = platform::GdiObjectCount();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"ControlsHost";
        // This runs before each test with the same class name, so the class may exist already. The
        // result is not checked; the assertion on the window below decides.
        RegisterClassW(&wc);
        m_host =
            CreateWindowExW(0, L"ControlsHost", L"", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override {
        // The order matters: the host goes first, then the messages still queued are handled, and
        // the objects are counted last, when nothing of the test should hold one.
        DestroyWindow(m_host);
        Pump();
        EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects) << "a control left a GDI object behind";
    }
    HWND m_host = nullptr;
    std::size_t m_gdiObjects = 0;
};

// The step is the bar's length divided by the count, rounded down, and button i starts at i *
// step. Buttons are step + 1 long so that neighbours share a border pixel: 714 / 6 = 119 gives
// 0-120, 119-239 and so on. Orientations 0 and 1 stack the buttons and leave the last one step
// long (480 / 6 = 80: 400-480); 2 and 3 put them in a row, where the last keeps the extra pixel (3
// in 100: 66-100).
TEST_F(Controls, BarLayoutsOverlapByOnePixel) {
    struct Case {
        int width, height, count, orientation;
        std::vector<RECT> expected;  // left, top, right, bottom in the bar
    };
    const Case cases[] = {
        {86,
         480,
         6,
         1,
         {{0, 0, 86, 81},
          {0, 80, 86, 161},
          {0, 160, 86, 241},
          {0, 240, 86, 321},
          {0, 320, 86, 401},
          {0, 400, 86, 480}}},
        {714,
         44,
         6,
         3,
         {{0, 0, 120, 44},
          {119, 0, 239, 44},
          {238, 0, 358, 44},
          {357, 0, 477, 44},
          {476, 0, 596, 44},
          {595, 0, 715, 44}}},
        {100, 30, 3, 2, {{0, 0, 34, 30}, {33, 0, 67, 30}, {66, 0, 100, 30}}},
        {40, 10, 3, 0, {{0, 0, 40, 4}, {0, 3, 40, 7}, {0, 6, 40, 9}}},  // the last one is step high
    };
    for (const Case& c : cases) {
        CButtonBar bar(0, 0, c.width, c.height, c.count, c.orientation);
        ASSERT_TRUE(bar.Create(m_host));
        ASSERT_EQ(bar.GetButtonCount(), c.count);
        for (int i = 0; i < c.count; ++i) {
            RECT r = PlaceInParent(bar.GetButton(i)->GetHandle());
            const RECT& e = c.expected[static_cast<std::size_t>(i)];
            EXPECT_TRUE(EqualRect(&r, &e)) << c.width << "x" << c.height << " button " << i << ": " << r.left << ","
                                           << r.top << "-" << r.right << "," << r.bottom;
        }
        // A new size lays the buttons out again.
        bar.SetSize(c.width * 2, c.height * 2);
        // The first button is enough to show a new layout: 1428 / 6 + 1 = 239 wide in the row of
        // six, while a stacked button takes the whole doubled width.
        RECT first = PlaceInParent(bar.GetButton(0)->GetHandle());
        EXPECT_EQ(first.right - first.left, c.orientation >= 2 ? (c.width * 2 / c.count) + 1 : c.width * 2);
    }
}

TEST_F(Controls, APressReachesTheBarsHandlerOnceWithTheIndex) {
    // Declared before the bar and therefore destroyed after it, because the handler keeps a raw
    // pointer to it.
    struct Seen {
        std::vector<int> indices;
        CButtonBar* bar = nullptr;
        UINT msg = 0;
    } seen;
    CButtonBar bar(0, 0, 714, 44, 6, 3);
    ASSERT_TRUE(bar.Create(m_host));
    // These presses come before a handler is set. They must be dropped, not stored: the list
    // compared further down holds just the 4 and the 0 sent later.
    for (int i : {4, 0, 5}) SendMessageW(bar.GetButton(i)->GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(SendMessageW(bar.GetButton(1)->GetHandle(), WM_LBUTTONDOWN, 0, 0), 0) << "no handler: nothing happens";

    // The delegate carries the target pointer and a function without captures. The bar passes a
    // click record with the index and itself as the argument, and true hands the delegate over to
    // the bar.
    bar.SetClickHandler(new CDelegate(&seen,
                                      [](void* target, void* arg, UINT msg) -> LRESULT {
                                          auto* s = static_cast<Seen*>(target);
                                          auto* click = static_cast<sBUTTONBAR_CLICK*>(arg);
                                          s->indices.push_back(click->nIndex);
                                          s->bar = click->pBar;
                                          s->msg = msg;
                                          return 0;
                                      }),
                        true);
    SendMessageW(bar.GetButton(4)->GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    SendMessageW(bar.GetButton(4)->GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageW(bar.GetButton(0)->GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(seen.indices, (std::vector<int>{4, 0})) << "the press counts, the release does not";
    EXPECT_EQ(seen.bar, &bar);
    EXPECT_EQ(seen.msg, static_cast<UINT>(WM_LBUTTONDOWN));
    // The handler is replaced (the owned one deleted: the leak check of the sanitizer build).
    bar.SetClickHandler(nullptr, false);
    // With the handler gone a press must leave the list at its two entries.
    SendMessageW(bar.GetButton(2)->GetHandle(), WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(seen.indices.size(), 2u);
}

TEST_F(Controls, PerButtonOperationsIgnoreIndicesOutOfRange) {
    CButtonBar bar(0, 0, 714, 44, 6, 3);
    ASSERT_TRUE(bar.Create(m_host));
    HFONT font = CreatePointFont(L"Arial", 8.5f, 400);
    // Declared after the bar, so it is destroyed first. The bar keeps just a pointer to it, which
    // is why the test takes the picture back from button 5 before the end.
    CImage picture;
    // 6 is the first index past the end, -1 lies below the range and 1000 far above it.
    for (int index : {6, -1, 1000}) {
        bar.SetButtonText(index, L"X");
        bar.SetButtonImage(index, &picture);
        bar.SetButtonFont(index, font);
        EXPECT_EQ(bar.GetButton(index), nullptr);
    }
    // Shows that a bad index was not clamped or wrapped onto an existing button: each of the six
    // is still in its initial state.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bar.GetButton(i)->GetText(), L"") << i;
        EXPECT_EQ(bar.GetButton(i)->GetImage(), nullptr) << i;
        EXPECT_EQ(bar.GetButton(i)->GetFont(), nullptr) << i;
    }
    // Setting a picture or a text also switches the button's mode, so the later of the two calls
    // decides what is shown.
    bar.SetButtonImage(5, &picture);
    EXPECT_EQ(bar.GetButton(5)->GetMode(), CLabel::MODE_IMAGE);
    bar.SetButtonText(5, L"Back");
    EXPECT_EQ(bar.GetButton(5)->GetMode(), CLabel::MODE_TEXT);
    EXPECT_EQ(bar.GetButton(5)->GetText(), L"Back");
    // A null font means the bar's own font, and this bar has none yet, so the button stays without
    // one. The same call on the second bar below finds a font to fall back on.
    bar.SetButtonFont(2, nullptr);
    EXPECT_EQ(bar.GetButton(2)->GetFont(), nullptr) << "neither font: nothing";
    bar.SetButtonFont(2, font);
    EXPECT_EQ(bar.GetButton(2)->GetFont(), font);

    // The bar's font and text colour go to every button; the bar itself is not redrawn.
    Counting<CButtonBar> counted(0, 50, 600, 44, 3, 2);
    ASSERT_TRUE(counted.Create(m_host));
    HFONT barFont = CreatePointFont(L"Arial", 10, 700);
    counted.SetFont(barFont);
    counted.SetTextColor(RGB(200, 0, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(counted.GetButton(i)->GetFont(), barFont);
        EXPECT_EQ(counted.GetButton(i)->GetTextColour(), RGB(200, 0, 0));
    }
    // The counter sits on the bar's own Redraw and does not see the redraws of its buttons.
    EXPECT_EQ(counted.redraws, 0);
    counted.SetButtonFont(1, nullptr);
    EXPECT_EQ(counted.GetButton(1)->GetFont(), barFont) << "null: the bar's own font";

    // The keep-visible flag lasts until the next Show or Hide.
    counted.SetKeepVisible(true);
    EXPECT_TRUE(counted.IsKeptVisible());
    counted.Hide();
    EXPECT_FALSE(counted.IsKeptVisible());
    counted.SetKeepVisible(true);
    counted.Show();
    EXPECT_FALSE(counted.IsKeptVisible());

    bar.SetButtonImage(5, nullptr);  // the picture is not the bar's: it stays the test's
    DeleteObject(font);
    // The bar lets go of the font before the handle is deleted.
    counted.SetFont(nullptr);
    DeleteObject(barFont);
}

TEST_F(Controls, LabelSettersRedrawOnlyOnChange) {
    Counting<CLabel> label(L"Ready", 0, 0, 100, 20, false);
    ASSERT_TRUE(label.Create(m_host));
    // Both overloads of SetText compare with the current text, and text is the initial mode, so
    // these three calls change nothing.
    label.SetText(L"Ready");
    label.SetText(std::wstring(L"Ready"));
    label.SetMode(CLabel::MODE_TEXT);
    EXPECT_EQ(label.redraws, 0);
    label.SetText(L"Busy");
    // A null pointer is stored as an empty text. It differs from "Busy" and so counts as the
    // second redraw, with the mode change as the third.
    label.SetText(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(label.GetText(), L"");
    label.SetMode(CLabel::MODE_IMAGE);
    EXPECT_EQ(label.redraws, 3);
    label.SetFormat(DT_CENTER);
    // The label adds DT_NOPREFIX to whatever format it is given, so an ampersand in a text is
    // drawn as it is.
    EXPECT_EQ(label.GetFormat(), static_cast<UINT>(DT_CENTER | DT_NOPREFIX));
    EXPECT_EQ(label.redraws, 4);
    // A picture redraws only when the mode shows it.
    label.SetMode(CLabel::MODE_TEXT);
    auto* owned = new CImage;
    label.SetImage(owned, true);
    EXPECT_EQ(label.redraws, 5) << "mode text: no redraw for the picture";
    // HasImage depends on the mode too: the picture is set, but in text mode the answer is false
    // until a mode with pictures is chosen.
    EXPECT_FALSE(label.HasImage());
    label.SetMode(CLabel::MODE_IMAGE_AND_TEXT);
    EXPECT_TRUE(label.HasImage());
    label.SetImage(owned, true);       // the same object again: kept, not deleted
    label.SetImage(new CImage, true);  // replaces and deletes the first (sanitizer build: no leak)
    // From 5, the mode change makes 6, the same picture again 7 and the new one 8. Unlike the
    // text, a picture is not compared before the redraw.
    EXPECT_EQ(label.redraws, 8);
    CImage mine;
    label.SetImage(&mine, false);  // deletes the second; `mine` stays the test's
}

TEST_F(Controls, DoubleBufferedLabelsSkipTheSeparateErase) {
    for (bool buffered : {false, true}) {
        CLabel label(L"", 0, 0, 40, 20, false);
        // Set before Create so that the first paint already goes through the chosen path.
        label.SetDoubleBuffer(buffered);
        label.SetBkColor(RGB(255, 0, 0));
        ASSERT_TRUE(label.Create(m_host));
        Pump();
        EXPECT_EQ(ScreenPixel(20, 10), RGB(255, 0, 0)) << buffered << ": the paint shows the background";
        HDC dc = GetDC(label.GetHandle());
        RECT all{0, 0, 40, 20};
        // Blackens the finished label behind its back, so that the erase message sent next leaves
        // a visible trace if it fills the background.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SendMessageW(label.GetHandle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(label.GetHandle(), dc);
        // The unbuffered label answers the erase by filling red. The buffered one leaves the black
        // alone, because its background is drawn as part of the paint, as the first check showed.
        EXPECT_EQ(ScreenPixel(20, 10), buffered ? RGB(0, 0, 0) : RGB(255, 0, 0)) << buffered;
    }
}

TEST_F(Controls, ButtonEdgesAndProgressGeometryToThePixel) {
    const COLORREF bg = RGB(10, 20, 30), light = RGB(250, 250, 250), dark = RGB(5, 5, 5), face = RGB(180, 0, 0);
    CButton button;
    button.SetRect(30, 20, 0, 0);
    button.SetColours(bg, light, dark, face);
    ASSERT_TRUE(button.Create(m_host));
    Pump();
    struct Probe {
        int x, y;
        COLORREF colour;
    };
    // For the 30 x 20 button: a ring of background one pixel wide, then light along x = 1 and y =
    // 1, dark along x = 28 and y = 18, and the face from (2, 2) to (27, 17). The light lines own
    // the corners they share with the dark ones, (28, 1) and (1, 18).
    const Probe edges[] = {{0, 0, bg},    {29, 10, bg},  {15, 19, bg},   {1, 1, light}, {1, 18, light}, {28, 1, light},
                           {28, 2, dark}, {2, 18, dark}, {28, 18, dark}, {2, 2, face},  {27, 17, face}, {15, 10, face}};
    for (const Probe& p : edges) EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << "button " << p.x << "," << p.y;

    // Without caption: frame (1, 1) - (98, 18); the bar from x = 4 to right - 1 and y = 4 ... 15,
    // right = 98 - 92 * (100 - percent) / 100 - 2.
    struct Case {
        int percent;
        int lastBarColumn;  // 3: empty
    };
    // Integer division makes the ends uneven. At 1 %, 92 * 99 / 100 = 91, right is 98 - 91 - 2 = 5
    // and one column shows, x = 4. At 99 %, 92 * 1 / 100 = 0, so the bar is as long as at 100 %.
    // 150 and -5 behave like 100 and 0.
    const Case cases[] = {{0, 3}, {1, 4}, {50, 49}, {99, 95}, {100, 95}, {150, 95}, {-5, 3}};
    for (const Case& c : cases) {
        CProgressBar progress(0, 30, 100, 20, L"");
        progress.m_bShowCaption = false;
        progress.SetBkColor(RGB(255, 255, 255));
        progress.SetFrameColour(RGB(0, 0, 255));
        progress.SetBarColour(RGB(0, 128, 0));
        progress.SetPercent(c.percent);
        ASSERT_TRUE(progress.Create(m_host));
        Pump();
        const COLORREF white = RGB(255, 255, 255), blue = RGB(0, 0, 255), green = RGB(0, 128, 0);
        // These hold at each percentage: the frame, the outermost pixels and the two-pixel gap
        // between frame and bar. The control starts at y = 30, so its row 1 is screen row 31.
        const Probe probes[] = {{1, 31, blue},  {98, 48, blue},  {50, 48, blue}, {1, 48, blue},
                                {0, 30, white}, {99, 49, white}, {3, 40, white}, {4, 33, white},
                                {4, 46, white}, {96, 40, white}, {97, 40, white}};
        for (const Probe& p : probes)
            EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << c.percent << ": " << p.x << "," << p.y;
        // An empty bar has no green pixel to look for; the check after this block then expects
        // white at x = 4, where the bar would begin.
        if (c.lastBarColumn > 3) {
            EXPECT_EQ(ScreenPixel(4, 34), green) << c.percent;
            EXPECT_EQ(ScreenPixel(c.lastBarColumn, 45), green) << c.percent;
        }
        EXPECT_EQ(ScreenPixel(c.lastBarColumn + 1, 40), white) << c.percent;
    }
}

TEST_F(Controls, ProgressClampsAndComparesBeforeRedrawing) {
    Counting<CProgressBar> progress(0, 0, 200, 15, L"Memory");
    ASSERT_TRUE(progress.Create(m_host));
    struct Step {
        int value, stored, redraws;
    };
    // The value is clamped before it is compared: 150 after 100 becomes 100 and costs no redraw,
    // -5 after 100 becomes 0 and costs one, and a second -5 none.
    const Step steps[] = {{0, 0, 0}, {50, 50, 1}, {50, 50, 1}, {100, 100, 2}, {150, 100, 2}, {-5, 0, 3}, {-5, 0, 3}};
    for (const Step& s : steps) {
        progress.SetPercent(s.value);
        EXPECT_EQ(progress.GetPercent(), s.stored) << s.value;
        EXPECT_EQ(progress.redraws, s.redraws) << s.value;
    }
    progress.SetBarColour(RGB(1, 2, 3));
    progress.SetFrameColour(RGB(1, 2, 3));
    EXPECT_EQ(progress.redraws, 5) << "the colour setters always redraw";
}

TEST_F(Controls, TheProgressCaptionIsMeasuredOnCreateAndFontChange) {
    HFONT small = CreatePointFont(L"Arial", 8, 400);
    HFONT large = CreatePointFont(L"Arial", 14, 700);
    CProgressBar progress(0, 0, 300, 20, L"Deleting");
    EXPECT_EQ(progress.GetCaptionWidth(), 30) << "until measured";
    EXPECT_EQ(progress.GetSpaceWidth(), 0);
    progress.SetFont(small);
    EXPECT_EQ(progress.GetCaptionWidth(), 30) << "no window: nothing measured";
    ASSERT_TRUE(progress.Create(m_host));
    HDC dc = GetDC(m_host);
    HGDIOBJ old = SelectObject(dc, small);
    SIZE caption{}, blank{};
    // The expected width covers the caption with a blank in front, nine characters, measured in
    // the same font the control was given.
    GetTextExtentPoint32W(dc, L" Deleting", 9, &caption);
    GetTextExtentPoint32W(dc, L" ", 1, &blank);
    // The old font goes back into the device context so that the small one is no longer selected
    // anywhere here when it is deleted.
    SelectObject(dc, old);
    ReleaseDC(m_host, dc);
    EXPECT_EQ(progress.GetCaptionWidth(), caption.cx);
    EXPECT_EQ(progress.GetSpaceWidth(), blank.cx);
    EXPECT_GT(blank.cx, 0);
    int smallWidth = progress.GetCaptionWidth();
    progress.SetFont(large);
    EXPECT_GT(progress.GetCaptionWidth(), smallWidth);

    CProgressBar bare(0, 30, 300, 20, L"Deleting");
    bare.m_bShowCaption = false;
    // With the caption switched off before Create, measuring sets the width to 0 in place of the
    // initial 30, which leaves the room to the bar.
    ASSERT_TRUE(bare.Create(m_host));
    EXPECT_EQ(bare.GetCaptionWidth(), 0);
    EXPECT_EQ(bare.GetSpaceWidth(), 0);
    progress.SetFont(nullptr);
    DeleteObject(small);
    DeleteObject(large);
}

TEST_F(Controls, TableColumnsTakeTheRemainderInTheLast) {
    CTextTable table(0, 0, 714, 40, 4, 2);
    table.SetEvenColumnColour(RGB(255, 255, 255));
    table.SetOddColumnColour(RGB(229, 229, 229));
    table.SetGridColour(RGB(0, 0, 255));
    ASSERT_TRUE(table.Create(m_host));
    Pump();
    // Columns 178, 178, 178 and 180 wide; grid lines at 177, 355 and 533 only.
    const COLORREF white = RGB(255, 255, 255), grey = RGB(229, 229, 229), blue = RGB(0, 0, 255);
    struct Probe {
        int x;
        COLORREF colour;
    };
    // Each grid line is probed together with the pixels on both sides. It takes the last pixel of
    // its column (178 - 1 = 177), and the last column, 534 to 713, has none. Columns count from 0,
    // so the first has the even colour.
    const Probe probes[] = {{0, white},   {176, white}, {177, blue}, {178, grey}, {354, grey}, {355, blue},
                            {356, white}, {532, white}, {533, blue}, {534, grey}, {713, grey}};
    for (const Probe& p : probes) {
        EXPECT_EQ(ScreenPixel(p.x, 0), p.colour) << p.x;
        EXPECT_EQ(ScreenPixel(p.x, 39), p.colour) << p.x;
    }
    EXPECT_EQ(table.GetRows(), 2);
    // The setters do not redraw; a redraw shows them.
    table.SetGridColour(RGB(255, 0, 0));
    Pump();
    // Still the old colour after pumping, so the setter did not even queue a paint. Redraw below
    // paints at once and needs no pump.
    EXPECT_EQ(ScreenPixel(177, 10), blue);
    table.Redraw();
    EXPECT_EQ(ScreenPixel(177, 10), RGB(255, 0, 0));

    CTextTable none(0, 50, 100, 10, 0, 0);  // no columns: one plain column, no grid
    none.SetEvenColumnColour(RGB(9, 9, 9));
    ASSERT_TRUE(none.Create(m_host));
    Pump();
    // x = 99 is the last pixel across, so the single column fills the full width with the even
    // colour.
    EXPECT_EQ(ScreenPixel(99, 55), RGB(9, 9, 9));
}

TEST_F(Controls, AStatusLineIsAPaddedCentredLabel) {
    CStatusLine line(0, 0, 400, 22);
    EXPECT_EQ(line.m_nPadLeft, 32);
    EXPECT_EQ(line.m_nPadRight, 6);
    // DT_NOPREFIX with DT_VCENTER: centred in height, without DT_CENTER. The button below has
    // DT_CENTER as well, 0x805. Neither control is created here, so these are the values their
    // constructors set.
    EXPECT_EQ(line.GetFormat(), 0x804u);
    EXPECT_EQ(line.GetText(), L"");
    CButton button;
    EXPECT_EQ(button.GetFormat(), 0x805u);
    EXPECT_EQ(button.GetBkColour(), 0x00B4B4B4u);
    EXPECT_EQ(button.GetWidth(), 30);
}

}  // namespace
