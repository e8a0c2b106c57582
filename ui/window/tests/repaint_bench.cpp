// A full repaint of an 800 x 480 screen: a gradient background and a dozen labels, erased,
// painted and copied to the display as the boot screen's windows are.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "ui/Drawing.h"
#include "ui/Panel.h"

namespace {

// One line of text over the panel's erased background, the typical small window of the repaint.
class Label : public CPanel {
public:
    Label(const std::wstring& text, int x, int y, int w, int h, HFONT font) : CPanel(text, x, y, w, h, false) {
        // The label does not own the font, so the font must outlive it.
        m_hFont = font;
    }
    void OnPaint(const RECT& client, const PAINTSTRUCT& ps) override {
        HGDIOBJ old = SelectObject(ps.hdc, m_hFont);
        // Without this the text would fill its cells with the DC's background colour and cover the
        // panel's background.
        SetBkMode(ps.hdc, TRANSPARENT);
        ::SetTextColor(ps.hdc, m_crText);
        RECT r = client;
        // DT_VCENTER takes effect only together with DT_SINGLELINE.
        DrawTextW(ps.hdc, m_strText.c_str(), -1, &r, DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE);
        SelectObject(ps.hdc, old);
    }
};

// Runs until the queue is empty, so the paint work is complete when it returns.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// state.range(0): 1 = the whole screen is a gradient (the worst case: 1077 full-height
// lines at 30 degrees), 0 = a plain screen with a 60-pixel gradient bar.
void BM_FullScreenRepaint(benchmark::State& state) {
    bool gradientScreen = state.range(0) != 0;
    PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, L"BenchMain", L"", WS_VISIBLE, 0, 0, 810, 490, nullptr, nullptr, nullptr, nullptr);
    CPanel screen(L"", 0, 0, 800, 480, false);
    screen.m_bGradient = gradientScreen;
    // At 30 degrees the lines lean 480 * tan(30) = 277 pixels, which adds 277 lines to the 800
    // columns.
    screen.m_nGradientAngle = 30;
    screen.m_crGradientEnd = RGB(0, 64, 160);
    // There is no window yet, so this only stores the colour and its brush for the first paint.
    screen.SetBkColor(RGB(255, 255, 255));
    screen.Create(main);
    CPanel bar(L"", 0, 420, 800, 60, true);
    bar.m_bGradient = !gradientScreen;
    bar.m_crGradientEnd = RGB(229, 229, 229);
    bar.SetBkColor(RGB(102, 153, 255));
    bar.Create(screen.GetHandle());
    HFONT normal = CreatePointFont(L"Arial", 8.5f, 400);
    HFONT bold = CreatePointFont(L"Arial", 8.5f, 700);
    std::vector<Label*> labels;
    // Two columns of six rows: label 7 lands at (400, 220). The last row ends at 362, clear of the
    // bar at 420.
    for (int i = 0; i < 12; ++i) {
        auto* l = new Label(L"Self Test row " + std::to_wstring(i) + L": Ready", 40 + (i % 2) * 360, 40 + (i / 2) * 60,
                            300, 22, i % 3 == 0 ? bold : normal);
        l->Create(screen.GetHandle());
        labels.push_back(l);
    }
    // The first paint of the new windows happens here, outside the timed loop.
    Pump();
    for (auto _ : state) {
        // Each window is marked for erasing as well, so every iteration includes the backgrounds
        // and not just the text.
        InvalidateRect(screen.GetHandle(), nullptr, TRUE);
        InvalidateRect(bar.GetHandle(), nullptr, TRUE);
        for (Label* l : labels) InvalidateRect(l->GetHandle(), nullptr, TRUE);
        Pump();
    }
    // The labels go before the fonts they refer to.
    for (Label* l : labels) delete l;
    DeleteObject(normal);
    DeleteObject(bold);
    // This destroys the windows of screen and bar too; WM_DESTROY clears their handles, so their
    // destructors later find no window.
    DestroyWindow(main);
    Pump();
}
BENCHMARK(BM_FullScreenRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
