// Small scenes rendered headless and compared with committed reference pictures: bordered
// panels, gradients at the angles the screens use (with and without a solid share), and
// text in the boot screen's fonts.
//
// The references live in ui/window/tests/reference/. A missing or different reference fails
// the test; the picture actually rendered is written next to the test binary
// (reference-actual/<scene>.png) for a look. To regenerate the references after an intended
// change, run the test binary with VELTO_UPDATE_REFERENCE_IMAGES=1: it writes them into the
// source tree and still fails, so that a regeneration is never mistaken for a pass; review
// and commit the new pictures.
//
// Tolerance: panels and gradients are integer results of the drawing rules and must match
// exactly. Text goes through FreeType with a pinned font file (Liberation Sans from
// fonts-liberation2); a different FreeType release may round glyph coverage differently,
// so in the text scene a pixel may differ by 3 levels per channel, and up to 0.5 % of the
// pixels may differ by more (a hinting change that moves a stem by one pixel).
#include <gtest/gtest.h>

#include "platform_testing/ReferenceImage.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/imaging.h"
#include "ui/Drawing.h"
#include "ui/Panel.h"

namespace {

constexpr const char* kSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

void Pump() {
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

// A panel whose background is a gradient with a solid share.
class GradientCell : public CPanel {
public:
    GradientCell(int x, int y, int w, int h, COLORREF from, COLORREF to, int angle, int solid)
        : CPanel(L"", x, y, w, h, false), m_to(to), m_angle(angle), m_solid(solid) {
        SetBkColor(from);
    }
    void OnEraseBackground(HDC hdc) override {
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        DrawGradient(m_hWnd, hdc, rc, m_crBack, m_to, m_angle, m_solid);
    }

private:
    COLORREF m_to;
    int m_angle;
    int m_solid;
};

// A panel that draws its text as the shell's labels do: transparent, in its text colour.
class TextCell : public CPanel {
public:
    TextCell(const std::wstring& text, int x, int y, int w, int h, HFONT font, UINT format, bool border)
        : CPanel(text, x, y, w, h, border), m_format(format) {
        m_hFont = font;
    }
    void OnPaint(const RECT& client, const PAINTSTRUCT& ps) override {
        HGDIOBJ old = SelectObject(ps.hdc, m_hFont);
        SetBkMode(ps.hdc, TRANSPARENT);
        ::SetTextColor(ps.hdc, m_crText);
        RECT r = client;
        DrawTextW(ps.hdc, m_strText.c_str(), -1, &r, m_format);
        SelectObject(ps.hdc, old);
    }

private:
    UINT m_format;
};

using Comparison = platform_testing::PixelTolerance;

class ReferenceImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_NORMAL, kSansRegular)) << "fonts-liberation2 is needed";
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_BOLD, kSansBold));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"ReferenceHost";
        RegisterClassW(&wc);
        m_host =
            CreateWindowExW(0, L"ReferenceHost", L"", WS_VISIBLE, 0, 0, 810, 490, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override {
        for (CWindow* w : m_parts) delete w;
        for (HFONT f : m_fonts) DeleteObject(f);
        DestroyWindow(m_host);
        Pump();
    }
    template <class T>
    T* Add(T* part) {
        part->Create(m_host);
        m_parts.push_back(part);
        return part;
    }
    HFONT Font(float points, LONG weight) {
        m_fonts.push_back(CreatePointFont(L"Arial", points, weight));
        return m_fonts.back();
    }

    // Renders what was added and compares the rectangle (0, 0, w, h) of the display.
    void Check(const std::string& scene, int w, int h, Comparison tolerance) {
        Pump();
        platform_testing::ExpectMatchesReference(VELTO_REFERENCE_DIR, VELTO_ACTUAL_DIR, scene,
                                                 platform_testing::CaptureFrontBuffer(w, h), w, h, tolerance);
    }

    HWND m_host = nullptr;
    std::vector<CWindow*> m_parts;
    std::vector<HFONT> m_fonts;
};

TEST_F(ReferenceImages, BorderedPanels) {
    struct Scene {
        int x, y, w, h;
        bool top, bottom, left, right;
        COLORREF back, border;
    };
    const Scene scenes[] = {
        {4, 4, 60, 40, true, true, true, true, RGB(255, 255, 255), RGB(0, 0, 0)},
        {70, 4, 60, 40, true, true, false, false, RGB(229, 229, 229), RGB(0, 0, 0)},
        {136, 4, 60, 40, false, false, true, true, RGB(255, 255, 153), RGB(200, 0, 0)},
        {4, 50, 60, 40, false, true, false, false, RGB(170, 170, 170), RGB(255, 255, 255)},
        {70, 50, 126, 4, true, true, true, true, RGB(0, 0, 0), RGB(0, 0, 0)},  // the boot screen's separator
        {70, 60, 1, 30, true, false, false, false, RGB(0, 128, 0), RGB(0, 0, 255)},
        {80, 60, 116, 30, true, false, true, false, RGB(135, 206, 255), RGB(0, 0, 128)},
    };
    auto* background = Add(new CPanel(L"", 0, 0, 200, 94, false));
    background->SetBkColor(RGB(204, 204, 204));
    for (const Scene& s : scenes) {
        auto* p = new CPanel(L"", s.x, s.y, s.w, s.h, false);
        p->m_bBorderTop = s.top;
        p->m_bBorderBottom = s.bottom;
        p->m_bBorderLeft = s.left;
        p->m_bBorderRight = s.right;
        p->m_crBorder = s.border;
        p->SetBkColor(s.back);
        p->Create(background->GetHandle());
        m_parts.push_back(p);
    }
    Check("panels", 200, 94, Comparison{0, 0.0});
}

TEST_F(ReferenceImages, GradientsAtTheScreensAngles) {
    const int angles[] = {0, 30, 45, 60, 90, -30};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 6; ++col) {
            int solid = row == 0 ? 0 : 30;
            Add(new GradientCell(2 + col * 66, 2 + row * 46, 64, 44, RGB(255, 215, 0), RGB(0, 64, 160), angles[col],
                                 solid));
        }
    }
    // A panel with the gradient switched on draws it under its borders.
    auto* bordered = Add(new CPanel(L"", 2, 94, 394, 30, true));
    bordered->m_bGradient = true;
    bordered->m_crGradientEnd = RGB(229, 229, 229);
    bordered->m_nGradientAngle = 0;
    bordered->SetBkColor(RGB(102, 153, 255));
    Check("gradients", 398, 126, Comparison{0, 0.0});
}

TEST_F(ReferenceImages, TextInTheBootScreenFonts) {
    struct Scene {
        float points;
        LONG weight;
        const wchar_t* text;
        UINT format;
    };
    const Scene scenes[] = {
        {11, 700, L"Velto Shell 11/700", DT_NOPREFIX},
        {10, 400, L"Shutdown 10/400", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX},
        {9, 700, L"Starting Firmware ..... 9/700", DT_NOPREFIX},
        {9, 400, L"Calibration Date: 9/400", DT_RIGHT | DT_NOPREFIX},
        {8.5f, 700, L"Service 8.5/700", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX},
        {8.5f, 400, L"System\nInfo 8.5/400", DT_CENTER | DT_NOPREFIX},
        {8, 700, L"Device Information 8/700", DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX},
        {8, 400, L"S/N: 0123456789 8/400", DT_NOPREFIX},
        {7, 700, L"Self Test 7/700", DT_NOPREFIX},
        {7, 400, L"Please contact service 7/400", DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX},
    };
    int y = 2;
    for (const Scene& s : scenes) {
        int h = s.format & DT_SINGLELINE ? 26 : (s.text[6] == L'\n' ? 40 : 22);
        auto* cell = Add(new TextCell(s.text, 2, y, 296, h, Font(s.points, s.weight), s.format, true));
        cell->m_crBorder = RGB(200, 200, 200);
        y += h + 2;
    }
    auto* dark = Add(new TextCell(L"White on dark, & kept", 2, y, 296, 22, Font(8.5f, 400),
                                  DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, false));
    dark->SetBkColor(RGB(0, 0, 0));
    dark->SetTextColor(RGB(255, 255, 255));
    y += 24;
    Check("text", 300, y, Comparison{3, 0.005});
}

}  // namespace
