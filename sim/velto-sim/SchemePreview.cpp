/*
 * Builds a host window, fills it with the shell's controls in the current scheme's colours, lets
 * them paint and copies the display's front buffer into a vector. One background panel is the
 * parent of the other controls, which work with fonts and images owned by the drawing function.
 * The order matters: fonts and colours are set before a control is created, messages are pumped
 * before the pixels are read, and the controls are gone before their fonts and the host window are
 * destroyed.
 */
#include "SchemePreview.h"

#include <memory>
#include <string>

#include "platform/display.h"
#include "ui/ButtonBar.h"
#include "ui/ColourScheme.h"
#include "ui/Drawing.h"
#include "ui/ProgressBar.h"
#include "ui/StatusLine.h"
#include "ui/TextTable.h"

namespace velto_sim {
namespace {

// Painting arrives as queued messages, so the controls draw only when this dispatches them. It
// returns as soon as the queue is empty; the limit ends the loop even if a window keeps causing
// new messages, as one does that never validates its paint region.
void Pump() {
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

}  // namespace

std::vector<std::uint32_t> DrawSchemePreview() {
    std::vector<std::uint32_t> pixels;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"SchemePreviewHost";
    // The result is not checked: on a second call the class exists already, and a class that is
    // really missing shows as a null window below.
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, L"SchemePreviewHost", L"", WS_VISIBLE, 0, 0, kPreviewWidth, kPreviewHeight, nullptr,
                                nullptr, nullptr, nullptr);
    if (host == nullptr) return pixels;
    HFONT title = CreatePointFont(L"Arial", 11, 700);
    HFONT normal = CreatePointFont(L"Arial", 8.5f, 400);
    HFONT keys = CreatePointFont(L"Arial", 8.5f, 700);
    const COLORREF text = GetSchemeColour(COLOUR_TEXT);
    const COLORREF light = GetSchemeColour(COLOUR_SCREEN_BG_LIGHT);
    {
        // The page is what the two soft-key bars leave free: 800 - 86 = 714 wide and 480 - 44 =
        // 436 high. The inner scope ends the controls' lifetime before the fonts are deleted.
        const int w = kPreviewWidth - 86, h = kPreviewHeight - 44;
        CPanel background(L"", 0, 0, kPreviewWidth, kPreviewHeight, false);
        background.SetBkColor(light);
        background.Create(host);
        HWND parent = background.GetHandle();

        CButtonBar bottom(0, h, w, 44, 6, 3);
        CButtonBar right(w, 0, 86, kPreviewHeight, 6, 1);
        const wchar_t* bottomTexts[] = {L"", L"System\nInfo", L"Factory\nSetup", L"Reorganize\nMemory", L"", L"Back"};
        const wchar_t* rightTexts[] = {L"", L"Pause", L"", L"", L"Restart", L""};
        std::unique_ptr<CImage> powerOff(IMG_LoadResource(ResolveImageName(L"SHELL_POWER_OFF").c_str()));
        for (CButtonBar* bar : {&bottom, &right}) {
            bar->SetFont(keys);
            bar->SetTextColor(text);
            bar->SetButtonColours(GetSchemeColour(COLOUR_SOFTKEY1), GetSchemeColour(COLOUR_SOFTKEY2),
                                  GetSchemeColour(COLOUR_SOFTKEY3), GetSchemeColour(COLOUR_SOFTKEY4));
            for (int i = 0; i < 6; ++i) bar->SetButtonText(i, bar == &bottom ? bottomTexts[i] : rightTexts[i]);
            bar->Create(parent);
        }
        // Button 0 has an empty text, so the symbol stands alone on it.
        bottom.SetButtonImage(0, powerOff.get());

        CTextTable table(0, 0, w, 40, 4, 2);
        table.SetEvenColumnColour(GetSchemeColour(COLOUR_STATUSLINE_BG_DARK));
        table.SetOddColumnColour(GetSchemeColour(COLOUR_STATUSLINE_BG_LIGHT));
        table.SetGridColour(GetSchemeColour(COLOUR_STATUSLINE_GRIDLINE));
        table.Create(parent);

        // These images are declared before the labels that show them. Locals are destroyed in
        // reverse order, so the labels go first and do not outlive their pictures.
        std::unique_ptr<CImage> logo(IMG_LoadResource(ResolveImageName(L"SHELL_LOGO").c_str()));
        std::unique_ptr<CImage> ok(IMG_LoadResource(ResolveImageName(L"SHELL_OK").c_str()));
        std::unique_ptr<CImage> notOk(IMG_LoadResource(ResolveImageName(L"SHELL_NOT_OK").c_str()));
        CLabel logoLabel(20, 50, 230, 80, false);
        logoLabel.SetFormat(DT_CENTER | DT_VCENTER);
        logoLabel.SetImage(logo.get(), false);
        logoLabel.SetMode(CLabel::MODE_IMAGE);
        logoLabel.SetBkColor(light);
        logoLabel.Create(parent);
        CLabel heading(L"Self Test", 280, 60, 400, 30, false);
        heading.SetFormat(DT_VCENTER | DT_SINGLELINE);
        heading.SetFont(title);

        const wchar_t* rows[] = {L"Driver initialisation", L"Voltage test", L"DDC test", L"FPGA configuration",
                                 L"Data memory"};
        std::unique_ptr<CLabel> labels[5];
        std::unique_ptr<CLabel> icons[5];
        // Row i sits at y = 100 + 26 * i: the last one starts at 204 and ends at 226, just above
        // the separator at 240.
        for (int i = 0; i < 5; ++i) {
            labels[i] = std::make_unique<CLabel>(rows[i], 300, 100 + i * 26, 280, 22, false);
            labels[i]->SetFormat(DT_VCENTER | DT_SINGLELINE);
            labels[i]->SetFont(normal);
            icons[i] = std::make_unique<CLabel>(590, 100 + i * 26, 22, 22, false);
            icons[i]->SetFormat(DT_CENTER | DT_VCENTER);
            // One row gets the other symbol so that the preview shows both against the background.
            icons[i]->SetImage(i == 3 ? notOk.get() : ok.get(), false);
            icons[i]->SetMode(CLabel::MODE_IMAGE);
        }
        // A label two pixels high without text: filled with the text colour further down, it
        // serves as a line.
        CLabel separator(20, 240, w - 40, 2, false);
        CLabel warning(L"Battery low: connect the charger", 300, 270, 312, 24, false);
        warning.SetFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        warning.SetFont(normal);
        warning.SetBkColor(GetSchemeColour(COLOUR_SCREEN_BG_DARK));
        CProgressBar progress(300, 310, 312, 18, L"Progress");
        progress.SetFont(normal);
        progress.SetBarColour(GetSchemeColour(COLOUR_MEAS_PROGR));
        progress.SetFrameColour(text);
        progress.SetPercent(62);
        CStatusLine status(0, h - 22, w, 22);
        status.SetFont(normal);
        status.SetText(L"Status line: the scheme's help line colour");
        status.SetBkColor(GetSchemeColour(COLOUR_HELPLINE_BG));

        // The controls that sit directly on the light page and share its background. The
        // separator, the warning and the status line have backgrounds of their own and stay out of
        // this list.
        CLabel* onLight[] = {&heading,        labels[0].get(), labels[1].get(), labels[2].get(),
                             labels[3].get(), labels[4].get(), icons[0].get(),  icons[1].get(),
                             icons[2].get(),  icons[3].get(),  icons[4].get(),  &progress};
        for (CLabel* l : onLight) l->SetBkColor(light);
        for (CLabel* l : onLight) l->SetTextColor(text);
        warning.SetTextColor(text);
        status.SetTextColor(text);
        separator.SetBkColor(text);
        for (CLabel* l : onLight) l->Create(parent);
        // The cast gives the braced list a single element type, without which it could not be
        // deduced.
        for (CLabel* l : {&separator, &warning, static_cast<CLabel*>(&status)}) l->Create(parent);
        Pump();

        // The new pixels start at zero, so on a display smaller than the preview the part outside
        // it stays black.
        pixels.resize(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight);
        // Source rows are f.stride pixels apart, target rows kPreviewWidth: x = 5 in row 2 lands
        // at index 1605. The mask clears the top byte.
        platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
            for (int y = 0; y < kPreviewHeight && y < f.height; ++y) {
                for (int x = 0; x < kPreviewWidth && x < f.width; ++x) {
                    pixels[static_cast<std::size_t>(y) * kPreviewWidth + x] =
                        f.pixels[static_cast<std::size_t>(y) * f.stride + x] & 0xFFFFFF;
                }
            }
        });
        // powerOff is declared after the bar and so is destroyed before it; the bar must let go of
        // the image first.
        bottom.SetButtonImage(0, nullptr);
    }
    DeleteObject(title);
    DeleteObject(normal);
    DeleteObject(keys);
    DestroyWindow(host);
    Pump();
    return pixels;
}

}  // namespace velto_sim
