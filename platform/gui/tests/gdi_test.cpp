// GDI on memory DCs: exact pixels of fills, lines, blits, DIB layouts and text placement.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/wingdi.h"

namespace {

// Both font paths stand in for Arial: GdiText::SetUp pins them by weight, and the resolver must
// hand the bold one back.
constexpr const char* kSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// A memory DC with a w x h bitmap, filled white.
class Canvas {
public:
    // Sets the canvas up for pixel checks. The white fill matters because a new bitmap's contents
    // are not defined, and Ink counts each pixel that is not white.
    Canvas(int w, int h) : m_w(w), m_h(h) {
        HDC screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(screen);
        // The bitmap is made from the screen DC, not from m_dc: a new memory DC holds a 1 x 1
        // monochrome bitmap, and a bitmap compatible with that would have no colours.
        m_bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all{0, 0, w, h};
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        // The order matters: the bitmap has to leave the DC before DeleteObject, since a selected
        // object is not deleted and would still be counted by GdiObjectCount.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
    // The bounding box of pixels that are not white.
    RECT Ink() const {
        // The box starts inside out, so the first inked pixel sets all four sides. A blank 200 x
        // 60 canvas returns {200, 60, 0, 0}, with left greater than right.
        RECT box{m_w, m_h, 0, 0};
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                if (At(x, y) != RGB(255, 255, 255)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    // Right and bottom are exclusive, as in other RECTs: ink whose last column is
                    // 4 gives right = 5.
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
            }
        }
        return box;
    }
    // The row as a string: '#' for the given colour, '.' otherwise.
    std::string Row(int y, COLORREF colour) const {
        std::string s;
        for (int x = 0; x < m_w; ++x) s.push_back(At(x, y) == colour ? '#' : '.');
        return s;
    }

private:
    int m_w, m_h;
    HDC m_dc;
    HBITMAP m_bitmap;
    // The bitmap the DC was created with, kept so that the destructor can put it back.
    HGDIOBJ m_old;
};

TEST(Gdi, LinesLeaveOutTheirEndPointAndPolylinesCloseFrames) {
    // The count is taken before the inner block opens. The canvases are destroyed where that block
    // ends, so the comparison after it sees their DCs and bitmaps gone.
    std::size_t before = platform::GdiObjectCount();
    {
        Canvas c(8, 6);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(c.dc(), pen);
        MoveToEx(c.dc(), 1, 1, nullptr);
        // The line runs from x = 1 towards x = 6 and sets pixels 1 to 5; pixel 6 is the end point
        // and stays white.
        LineTo(c.dc(), 6, 1);
        EXPECT_EQ(c.Row(1, 0), ".#####..");
        // A closed frame drawn as in the progress bar: every corner exactly once.
        POINT frame[] = {{1, 2}, {6, 2}, {6, 5}, {1, 5}, {1, 2}};
        // Each segment leaves its end point to the next one. The top edge sets x = 1 to 5 and the
        // right edge starts at (6, 2), so row 2 shows 1 to 6. The last segment stops short of (1,
        // 2), which the first has already set.
        Polyline(c.dc(), frame, 5);
        EXPECT_EQ(c.Row(2, 0), ".######.");
        EXPECT_EQ(c.Row(3, 0), ".#....#.");
        EXPECT_EQ(c.Row(5, 0), ".######.");
        // A diagonal covers one pixel per row.
        Canvas d(5, 5);
        SelectObject(d.dc(), GetStockObject(BLACK_PEN));
        MoveToEx(d.dc(), 0, 0, nullptr);
        // The end point (5, 5) lies just outside the 5 x 5 surface, and as it is left out anyway
        // the line still sets (0, 0) to (4, 4).
        LineTo(d.dc(), 5, 5);
        for (int y = 0; y < 5; ++y) EXPECT_EQ(d.At(y, y), RGB(0, 0, 0)) << y;
        EXPECT_EQ(d.Ink().right, 5);
        // The pen is still selected into c here. Once the old pen is back, the same call succeeds.
        EXPECT_FALSE(DeleteObject(pen)) << "a selected pen is refused";
        SelectObject(c.dc(), old);
        EXPECT_TRUE(DeleteObject(pen));
        EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects ignore deletion";
    }
    EXPECT_EQ(platform::GdiObjectCount(), before);
}

TEST(Gdi, FillsAndBlitsAreClippedToTheSurface) {
    Canvas src(4, 4);
    Canvas dst(6, 6);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{1, 1, 3, 3};
    // Only source pixels (1, 1) to (2, 2) turn red, because the rectangle's right and bottom are
    // exclusive.
    FillRect(src.dc(), &r, red);
    RECT outside{-5, -5, 2, 2};
    // A rectangle that starts off the surface still counts as success. Its visible part is (0, 0)
    // to (1, 1), so (2, 2) stays white.
    EXPECT_EQ(FillRect(dst.dc(), &outside, red), 1);
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(2, 2), RGB(255, 255, 255));
    // Copying a 4 x 4 block to (3, 3) keeps what fits.
    ASSERT_TRUE(BitBlt(dst.dc(), 3, 3, 4, 4, src.dc(), 0, 0, SRCCOPY));
    // Each target pixel comes from the source pixel 3 to the left and 3 up: (4, 4) and (5, 5) read
    // red (1, 1) and (2, 2), while (3, 3) reads white (0, 0).
    EXPECT_EQ(dst.At(4, 4), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(3, 3), RGB(255, 255, 255));
    // Valid coordinates run from 0 to 5, so (6, 6) is the first point past the corner.
    EXPECT_EQ(GetPixel(dst.dc(), 6, 6), CLR_INVALID);
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 0x00EE0086)) << "unsupported raster operation";
    DeleteObject(red);
}

TEST(Gdi, DibSectionsHaveTheStandardLayout) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));  // top-left: the first pixel of the last row
    SetPixel(dc, 2, 1, RGB(4, 5, 6));  // bottom-right: the last pixel of the first row
    auto* b = static_cast<unsigned char*>(bits);
    constexpr int stride = 12;  // 9 bytes padded to 4
    // Pixels are stored as blue, green, red, so RGB(1, 2, 3) reads back as 3, 2, 1. The top row
    // sits at offset 12 because a bottom-up bitmap stores its lowest row first.
    EXPECT_EQ(b[stride + 0], 3);
    EXPECT_EQ(b[stride + 1], 2);
    EXPECT_EQ(b[stride + 2], 1);
    // The pixel at x = 2 starts at byte 2 * 3 = 6 of the first stored row: blue 6 at byte 6, red 4
    // at byte 8.
    EXPECT_EQ(b[6], 6);
    EXPECT_EQ(b[8], 4);
    BITMAP bm{};
    // GetObjectW returns the number of bytes it wrote, so a full BITMAP means success. For a DIB
    // section bmBits is the same pointer that creation gave out.
    ASSERT_EQ(GetObjectW(dib, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidthBytes, stride);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmBits, bits);

    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    // dib is still selected into dc, so selecting it into a second DC must fail and return null.
    EXPECT_EQ(SelectObject(other, dib), nullptr);
    DeleteDC(other);

    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);

    // bits still holds the first section's address when the loop starts, so the pass with 8 bits
    // shows that a failed call also resets the pointer to null.
    for (WORD badBits : {WORD(8), WORD(16)}) {
        info.bmiHeader.biBitCount = badBits;
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(Gdi, AlphaBlendMixesPremultipliedPixels) {
    BITMAPINFO info{};
    // The height of -1 asks for a top-down bitmap, and 32 bits per pixel leaves a byte for alpha.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    // Each value reads as alpha, red, green, blue from the high byte down. In the second, alpha is
    // 0x80 = 128 and red is already scaled to 128.
    std::uint32_t px[2] = {0xFF0000FFu /* opaque blue */, 0x80800000u /* half red, premultiplied */};
    std::memcpy(bits, px, sizeof(px));
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, dib);
    Canvas dst(2, 1);
    ASSERT_TRUE(AlphaBlend(dst.dc(), 0, 0, 2, 1, src, 0, 0, 2, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 255));
    // The blend is source + target * (255 - alpha) / 255. Over white, red is 128 + 127 = 255, and
    // green and blue are 0 + 127 = 127.
    EXPECT_EQ(dst.At(1, 0), RGB(255, 127, 127));
    SelectObject(src, old);
    DeleteObject(dib);
    DeleteDC(src);
}

// Pins Arial to known files before each test, so that text measures do not depend on which fonts
// the machine would choose. A fatal failure in SetUp keeps the test body from running.
class GdiText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_NORMAL, kSansRegular)) << "fonts-liberation2 is needed";
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_BOLD, kSansBold));
    }
    // The caller owns the returned font and must select it out of its DC before deleting it.
    static HFONT Font(LONG height, LONG weight) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfCharSet = DEFAULT_CHARSET;
        std::wcscpy(lf.lfFaceName, L"Arial");
        return CreateFontIndirectW(&lf);
    }
};

TEST_F(GdiText, FontsResolveAndMeasureByCharacterHeight) {
    // The lookup ignores case, and 700 is the value of FW_BOLD.
    EXPECT_EQ(PLAT_ResolveFontFile(L"arial", 700), kSansBold);
    EXPECT_FALSE(PLAT_PinFontFile(L"Broken", FW_NORMAL, "/nonexistent/font.ttf"));
    Canvas c(10, 10);
    HFONT font = Font(-16, FW_BOLD);
    HGDIOBJ old = SelectObject(c.dc(), font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc(), &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16) << "negative heights are the em size";
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    SIZE one{}, two{};
    GetTextExtentPoint32W(c.dc(), L"Self Test", 9, &one);
    // The second string is the first one written twice, 9 + 9 characters, so its width must be
    // exactly double: nothing may be gained or lost where the copies meet.
    GetTextExtentPoint32W(c.dc(), L"Self TestSelf Test", 18, &two);
    EXPECT_GT(one.cx, 40);
    EXPECT_EQ(two.cx, 2 * one.cx) << "advances are whole pixels and add up";
    EXPECT_EQ(one.cy, tm.tmHeight);
    SelectObject(c.dc(), old);
    DeleteObject(font);
}

TEST_F(GdiText, DrawTextPlacesLinesByItsFlags) {
    Canvas c(200, 60);
    HFONT font = Font(-15, FW_NORMAL);
    HGDIOBJ old = SelectObject(c.dc(), font);
    SetBkMode(c.dc(), TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc(), &tm);
    SIZE extent{};
    GetTextExtentPoint32W(c.dc(), L"Pause", 5, &extent);

    // The rectangle starts empty at (10, 5). DT_CALCRECT draws nothing and extends right and
    // bottom to fit the text, which is why the checks use differences.
    RECT calc{10, 5, 10, 5};
    EXPECT_EQ(DrawTextW(c.dc(), L"Pause", -1, &calc, DT_CALCRECT | DT_NOPREFIX), tm.tmHeight);
    EXPECT_EQ(calc.right - calc.left, extent.cx);
    EXPECT_EQ(calc.bottom - calc.top, tm.tmHeight);
    RECT lines{0, 0, 0, 0};
    EXPECT_EQ(DrawTextW(c.dc(), L"System\nInfo", -1, &lines, DT_CALCRECT), 2 * tm.tmHeight);
    RECT crlf{0, 0, 0, 0};
    // "\r\n" is one line break, so the text has three lines; counting both characters would give
    // four.
    EXPECT_EQ(DrawTextW(c.dc(), L"a\r\nb\nc", -1, &crlf, DT_CALCRECT), 3 * tm.tmHeight);
    RECT single{0, 0, 0, 0};
    // With DT_SINGLELINE the newline no longer breaks the line, so the height is that of one line.
    EXPECT_EQ(DrawTextW(c.dc(), L"a\nb", -1, &single, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);

    // Each placement flag moves the ink as GDI computes the line's box.
    struct Case {
        UINT format;
        int left, top;  // expected cell corner
    };
    // The box is 160 wide and 40 high, which is where those numbers in the table come from. For a
    // text 40 wide, the centred left edge would be 20 + (160 - 40) / 2 = 80.
    RECT box{20, 10, 180, 50};
    int w = extent.cx, h = tm.tmHeight;
    Case cases[] = {
        {DT_NOPREFIX, 20, 10},
        {DT_CENTER | DT_NOPREFIX, 20 + (160 - w) / 2, 10},
        {DT_RIGHT | DT_NOPREFIX, 180 - w, 10},
        {DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, 20, 10 + (40 - h) / 2},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT | DT_NOPREFIX, 180 - w, 50 - h},
    };
    for (const Case& k : cases) {
        RECT all{0, 0, 200, 60};
        // Ink sees the whole canvas, so the text of the previous case has to be wiped first.
        FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // DrawTextW takes a pointer it may write through, so each case gets its own copy of box.
        RECT r = box;
        DrawTextW(c.dc(), L"Pause", -1, &r, k.format);
        RECT ink = c.Ink();
        // The glyphs sit inside their cell, touching it within a pixel or two.
        EXPECT_GE(ink.left, k.left) << k.format;
        EXPECT_LE(ink.left, k.left + 2) << k.format;
        EXPECT_GE(ink.top, k.top) << k.format;
        EXPECT_LE(ink.bottom, k.top + h) << k.format;
        EXPECT_LE(ink.right, k.left + w + 1) << k.format;
    }

    // Text is clipped to its rectangle unless DT_NOCLIP.
    RECT all{0, 0, 200, 60};
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT narrow{0, 0, 8, 30};
    DrawTextW(c.dc(), L"Wide text", -1, &narrow, 0);
    EXPECT_LE(c.Ink().right, 8);
    // The canvas is not wiped in between: the check above found no ink past x = 8, so ink found
    // there now comes from this call.
    DrawTextW(c.dc(), L"Wide text", -1, &narrow, DT_NOCLIP);
    EXPECT_GT(c.Ink().right, 8);

    // "&&" shows one ampersand and "&x" underlines x: same width as the plain text.
    RECT amp{0, 0, 0, 0}, plain{0, 0, 0, 0};
    // Without DT_NOPREFIX the eight characters show as the six of "R&D Go"; the plain string needs
    // the flag so that its single ampersand is kept.
    DrawTextW(c.dc(), L"R&&D &Go", -1, &amp, DT_CALCRECT);
    DrawTextW(c.dc(), L"R&D Go", -1, &plain, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(amp.right, plain.right);
    SelectObject(c.dc(), old);
    DeleteObject(font);
}

TEST_F(GdiText, OpaqueTextFillsItsCellWithTheBackgroundColour) {
    Canvas c(60, 30);
    SetBkMode(c.dc(), OPAQUE);
    SetBkColor(c.dc(), RGB(0, 255, 0));
    SetTextColor(c.dc(), RGB(0, 0, 255));
    RECT r{0, 0, 60, 30};
    DrawTextW(c.dc(), L"ii", -1, &r, DT_NOPREFIX);
    // Column 0 is the left edge of the text's cell, where the background shows beside the first
    // letter.
    EXPECT_EQ(c.At(0, 1), RGB(0, 255, 0));
    EXPECT_EQ(c.At(59, 29), RGB(255, 255, 255)) << "only the text's cell";
}

}  // namespace
