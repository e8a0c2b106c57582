// A full repaint of the boot screen's frame made of the controls - the two soft-key bars
// (12 double-buffered buttons), a striped table, a status line, a progress bar and a dozen
// labels on a background panel - beside the raw anchor: one plain fill of an 800 x 480
// 32-bit framebuffer in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "ui/ButtonBar.h"
#include "ui/Drawing.h"
#include "ui/ProgressBar.h"
#include "ui/StatusLine.h"
#include "ui/TextTable.h"

namespace {

// Handles what is queued for this thread's windows and returns once nothing is left. WM_PAINT
// stays pending until a window's invalid area is painted, so the loop ends only when the repaints
// are done.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Builds the whole frame once and times only invalidation and painting. The benchmark library may
// call this more than once, so fonts and windows are released at the end.
void BM_ControlFrameRepaint(benchmark::State& state) {
    PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ControlsBenchMain";
    RegisterClassW(&wc);
    HWND main =
        CreateWindowExW(0, L"ControlsBenchMain", L"", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    HFONT normal = CreatePointFont(L"Arial", 8.5f, 400);
    HFONT bold = CreatePointFont(L"Arial", 8.5f, 700);
    {
        // This scope ends the controls before the fonts they draw with are deleted and before the
        // main window goes. Locals die in reverse order, so the background panel, parent of the
        // rest, goes last.
        CPanel background(L"", 0, 0, 800, 480, false);
        background.Create(main);
        HWND parent = background.GetHandle();
        CButtonBar bottom(0, 436, 714, 44, 6, 3);
        CButtonBar right(714, 0, 86, 480, 6, 1);
        for (CButtonBar* bar : {&bottom, &right}) {
            bar->Create(parent);
            bar->SetFont(bold);
            bar->SetButtonColours(RGB(170, 170, 170), RGB(255, 255, 255), RGB(0, 0, 0), RGB(178, 178, 178));
            // The line break sends these captions through the measuring branch of
            // CLabel::DrawTextIn, which a single-line label skips.
            for (int i = 0; i < 6; ++i) bar->SetButtonText(i, L"Soft key\n" + std::to_wstring(i + 1));
        }
        CTextTable table(0, 0, 714, 40, 4, 2);
        table.SetEvenColumnColour(RGB(204, 204, 204));
        table.SetOddColumnColour(RGB(229, 229, 229));
        table.SetGridColour(RGB(170, 170, 170));
        table.Create(parent);
        CStatusLine status(0, 414, 714, 22);
        status.Create(parent);
        status.SetFont(normal);
        status.SetText(L"Self test running");
        CProgressBar progress(195, 240, 80, 15, L"");
        progress.Create(parent);
        progress.SetPercent(40);
        std::vector<std::unique_ptr<CLabel>> labels;
        for (int i = 0; i < 12; ++i) {
            // Two columns at x = 40 and 380, six rows 50 pixels apart from y = 60 to 310. The
            // progress bar at y = 240 lies between the rows at 210 and 260.
            auto label = std::make_unique<CLabel>(L"Self test row " + std::to_wstring(i) + L": Ready",
                                                  40 + (i % 2) * 340, 60 + (i / 2) * 50, 300, 22, false);
            label->SetFormat(DT_VCENTER | DT_SINGLELINE);
            label->Create(parent);
            label->SetFont(i % 3 == 0 ? bold : normal);
            labels.push_back(std::move(label));
        }
        std::vector<HWND> windows{
            parent, bottom.GetHandle(), right.GetHandle(), table.GetHandle(), status.GetHandle(), progress.GetHandle()};
        for (CButtonBar* bar : {&bottom, &right}) {
            for (int i = 0; i < 6; ++i) windows.push_back(bar->GetButton(i)->GetHandle());
        }
        for (auto& label : labels) windows.push_back(label->GetHandle());
        // Paints what creation and setup left invalid, so the first timed pass does not pay for
        // it.
        Pump();
        for (auto _ : state) {
            // Invalidation only marks the areas; the drawing happens in Pump, which therefore
            // belongs inside the timed loop.
            for (HWND w : windows) InvalidateRect(w, nullptr, TRUE);
            Pump();
        }
        // 6 single handles + 12 buttons + 12 labels = 30.
        state.counters["windows"] = static_cast<double>(windows.size());
    }
    DeleteObject(normal);
    DeleteObject(bold);
    DestroyWindow(main);
    Pump();
}
BENCHMARK(BM_ControlFrameRepaint)->Unit(benchmark::kMicrosecond);

// The anchor: the same number of pixels written once by a plain fill.
void BM_PlainFramebufferFill(benchmark::State& state) {
    std::vector<std::uint32_t> frame(800u * 480u);
    std::uint32_t colour = 0x00FFFFFF;
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), colour);
        // Alternates between 0x00FFFFFF and 0x00FEFEFE, so each pass writes values that differ
        // from those in memory.
        colour ^= 0x00010101;
        // Together with ClobberMemory this makes the pixels count as used; otherwise the compiler
        // could drop the fill.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFramebufferFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
