// The controls rendered headless and compared with committed reference pictures: labels in
// each mode and format, buttons, the soft-key bars of the boot screen's frame, striped
// tables and progress bars from -5 to 150 %.
//
// The references live in ui/controls/tests/reference/. A missing or different reference
// fails; what was rendered is written to reference-actual/<scene>.png beside the test
// binary. To regenerate after an intended change, run the test binary with
// VELTO_UPDATE_REFERENCE_IMAGES=1: it writes the references into the source tree and still
// fails; look at them and commit them.
//
// Tolerance: scenes without text are integer geometry and must match exactly. Text goes
// through FreeType with pinned Liberation Sans files; another FreeType release may round
// coverage differently, so there a pixel may differ by 3 levels per channel and up to 0.5 %
// of the pixels by more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/imaging.h"
#include "platform_testing/ReferenceImage.h"
#include "ui/ButtonBar.h"
#include "ui/Drawing.h"
#include "ui/ProgressBar.h"
#include "ui/StatusLine.h"
#include "ui/TextTable.h"

namespace {

constexpr const char* kSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

using Comparison = platform_testing::PixelTolerance;
constexpr Comparison kExact{0, 0.0};
constexpr Comparison kText{3, 0.005};

void Pump() {
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
}

class ControlPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_NORMAL, kSansRegular)) << "fonts-liberation2 is needed";
        ASSERT_TRUE(PLAT_PinFontFile(L"Arial", FW_BOLD, kSansBold));
        IMG_Init();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"ControlPicturesHost";
        RegisterClassW(&wc);
        m_host = CreateWindowExW(0, L"ControlPicturesHost", L"", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override {
        for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it) delete *it;
        for (CImage* image : m_images) delete image;
        for (HFONT f : m_fonts) DeleteObject(f);
        DestroyWindow(m_host);
        Pump();
        IMG_DeInit();
    }
    template <class T>
    T* Add(T* part, HWND parent = nullptr) {
        part->Create(parent != nullptr ? parent : m_host);
        m_parts.push_back(part);
        return part;
    }
    HFONT Font(float points, LONG weight) {
        m_fonts.push_back(CreatePointFont(L"Arial", points, weight));
        return m_fonts.back();
    }
    CImage* Picture(const wchar_t* resource) {
        m_images.push_back(IMG_LoadResource(resource));
        return m_images.back();
    }

    void Check(const std::string& scene, int w, int h, Comparison tolerance) {
        Pump();
        platform_testing::ExpectMatchesReference(VELTO_REFERENCE_DIR, VELTO_ACTUAL_DIR, scene,
                                                 platform_testing::CaptureFrontBuffer(w, h), w, h, tolerance);
    }

    HWND m_host = nullptr;
    std::vector<CWindow*> m_parts;
    std::vector<CImage*> m_images;
    std::vector<HFONT> m_fonts;
};

TEST_F(ControlPictures, LabelsInEachModeAndFormat) {
    struct Cell {
        const wchar_t* text;
        UINT format;
        int mode;
        const wchar_t* picture;  // null: none
        int padLeft, padTop, padRight, padBottom;
        bool doubleBuffer;
    };
    const Cell cells[] = {
        // Text in the nine alignments, two lines (measured and placed by the label).
        {L"Top left\nsecond", DT_LEFT, 0, nullptr, 0, 0, 0, 0, false},
        {L"Top centre\nsecond", DT_CENTER, 0, nullptr, 0, 0, 0, 0, false},
        {L"Top right\nsecond", DT_RIGHT, 0, nullptr, 0, 0, 0, 0, false},
        {L"Middle left\nsecond", DT_VCENTER, 0, nullptr, 0, 0, 0, 0, false},
        {L"Middle\ncentre", DT_CENTER | DT_VCENTER, 0, nullptr, 0, 0, 0, 0, false},
        {L"Middle right\nsecond", DT_RIGHT | DT_VCENTER, 0, nullptr, 0, 0, 0, 0, false},
        {L"Bottom left\nsecond", DT_BOTTOM, 0, nullptr, 0, 0, 0, 0, false},
        {L"Bottom\ncentre", DT_CENTER | DT_BOTTOM, 0, nullptr, 0, 0, 0, 0, false},
        {L"Bottom right\nsecond", DT_RIGHT | DT_BOTTOM, 0, nullptr, 0, 0, 0, 0, false},
        // Single lines through the text call, margins, prefix characters kept, double buffer.
        {L"Single, centred", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, nullptr, 0, 0, 0, 0, false},
        {L"Pad 20/8 & k", DT_LEFT, 0, nullptr, 20, 8, 0, 0, false},
        {L"Padded right 16", DT_RIGHT | DT_BOTTOM, 0, nullptr, 0, 0, 16, 6, true},
        // Pictures: placement by the flags, margins ignored, mode 1 without picture.
        {L"unseen", DT_CENTER | DT_VCENTER, 1, L"RC_SHELL_OK", 30, 30, 0, 0, false},
        {L"unseen", DT_RIGHT | DT_BOTTOM, 1, L"RC_SHELL_NOT_OK", 0, 0, 0, 0, true},
        {L"unseen", DT_CENTER, 1, nullptr, 0, 0, 0, 0, false},
        {L"Picture and text", DT_VCENTER | DT_RIGHT, 2, L"RC_SHELL_POWER_OFF", 40, 0, 40, 0, false},
        {L"Text only", DT_VCENTER, 0, L"RC_SHELL_OK", 0, 0, 0, 0, false},
        {L"Far too wide a margin", DT_LEFT, 0, nullptr, 200, 0, 0, 0, false},
    };
    HFONT font = Font(8.5f, 400);
    int i = 0;
    for (const Cell& c : cells) {
        auto* label = new CLabel(c.text, 2 + (i % 3) * 132, 2 + (i / 3) * 46, 130, 44, true);
        label->m_crBorder = RGB(170, 170, 170);
        label->SetFont(font);
        label->SetFormat(c.format);
        label->m_nPadLeft = c.padLeft;
        label->m_nPadTop = c.padTop;
        label->m_nPadRight = c.padRight;
        label->m_nPadBottom = c.padBottom;
        if (c.picture != nullptr) label->SetImage(Picture(c.picture), false);
        label->SetMode(c.mode);
        label->SetBkColor(i % 2 == 0 ? RGB(255, 255, 255) : RGB(229, 229, 229));
        label->SetDoubleBuffer(c.doubleBuffer);  // erases into the off-screen bitmap
        Add(label);
        ++i;
    }
    auto* dark = Add(new CStatusLine(2, 2 + 6 * 46, 394, 22));
    dark->SetFont(Font(8.5f, 700));
    dark->SetBkColor(RGB(0, 0, 0));
    dark->SetTextColor(RGB(255, 215, 0));
    dark->SetText(L"Status line: 32 pixels in, centred");
    Check("labels", 398, 2 + 6 * 46 + 24, kText);
}

TEST_F(ControlPictures, ButtonsAndTheSoftKeyBars) {
    // The boot screen's frame: the bottom bar (714 / 6) and the right bar (480 / 6).
    // As in the shell, the bars sit on a background panel that is already painted; the bottom
    // bar gets its texts before its windows exist, the right one after.
    auto* background = Add(new CPanel(L"", 0, 0, 800, 480, false));
    Pump();
    auto* bottom = new CButtonBar(0, 436, 714, 44, 6, 3);
    HFONT font = Font(8.5f, 700);
    bottom->SetFont(font);
    const wchar_t* texts[] = {L"System\nInfo", L"Factory\nSetup", L"Reorganize\nMemory", L"", L"F5", L"Back"};
    for (int i = 0; i < 6; ++i) bottom->SetButtonText(i, texts[i]);
    bottom->SetButtonColours(RGB(229, 229, 229), RGB(255, 255, 255), RGB(0, 0, 0), RGB(170, 170, 170));
    Add(bottom, background->GetHandle());
    auto* right = Add(new CButtonBar(714, 0, 86, 480, 6, 1), background->GetHandle());
    right->SetFont(font);
    for (int i = 0; i < 6; ++i) right->SetButtonText(i, L"Key " + std::to_wstring(i + 7));
    right->SetButtonImage(2, Picture(L"RC_SHELL_POWER_OFF"));
    right->SetButtonImage(3, Picture(L"RC_UP_ARROW"));  // missing picture: face only
    right->SetTextColor(RGB(0, 0, 160));
    // Loose buttons: default colours, a highlighted face, a tiny one.
    auto* plain = Add(new CButton);
    plain->SetRect(120, 40, 20, 20);
    plain->SetFont(font);
    plain->SetText(L"Default");
    auto* lit = Add(new CButton);
    lit->SetRect(120, 40, 160, 20);
    lit->SetColours(RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 215, 0));
    lit->SetFont(font);
    lit->SetText(L"Highlight");
    auto* tiny = Add(new CButton);
    tiny->SetRect(4, 4, 300, 20);
    Check("softkey_bars", 800, 480, kText);
}

TEST_F(ControlPictures, StripedTables) {
    auto* top = Add(new CTextTable(0, 0, 714, 40, 4, 2));
    top->SetEvenColumnColour(RGB(255, 255, 255));
    top->SetOddColumnColour(RGB(229, 229, 229));
    top->SetGridColour(RGB(0, 0, 0));
    top->Redraw();
    auto* bottom = Add(new CTextTable(0, 44, 714, 60, 4, 3));
    bottom->SetEvenColumnColour(RGB(255, 255, 153));
    bottom->SetOddColumnColour(RGB(255, 215, 0));
    bottom->SetGridColour(RGB(204, 204, 204));
    bottom->Redraw();
    auto* odd = Add(new CTextTable(0, 108, 101, 20, 3, 1));  // 33, 33, 35
    odd->SetOddColumnColour(RGB(0, 128, 0));
    odd->SetGridColour(RGB(255, 0, 0));
    odd->Redraw();
    auto* one = Add(new CTextTable(110, 108, 50, 20, 1, 1));  // no grid line at all
    one->SetEvenColumnColour(RGB(0, 0, 128));
    one->SetGridColour(RGB(255, 0, 0));
    one->Redraw();
    Check("tables", 714, 130, kExact);
}

TEST_F(ControlPictures, ProgressFromMinusFiveToOneHundredAndFifty) {
    HFONT font = Font(8.5f, 400);
    const int values[] = {0, 50, 100, 150, -5};
    int y = 2;
    for (int v : values) {
        auto* progress = Add(new CProgressBar(2, y, 300, 18, L"Deleting " + std::to_wstring(v) + L" %"));
        progress->SetFont(font);
        progress->SetPercent(v);
        y += 20;
    }
    // The boot screen's bar: 80 x 15 with an empty caption, blue bar, grey frame.
    auto* boot = Add(new CProgressBar(2, y, 80, 15, L""));
    boot->SetFont(font);
    boot->SetBarColour(RGB(102, 153, 255));
    boot->SetFrameColour(RGB(120, 120, 120));
    boot->SetPercent(37);
    // Margins move frame and caption; without caption the frame starts at the left.
    auto* padded = Add(new CProgressBar(90, y, 210, 15, L"Pad"));
    padded->SetFont(font);
    padded->m_nPadLeft = 10;
    padded->m_nPadTop = 2;
    padded->SetBkColor(RGB(229, 229, 229));
    padded->SetPercent(75);
    y += 17;
    auto* bare = new CProgressBar(2, y, 150, 12, L"hidden");
    bare->m_bShowCaption = false;
    Add(bare);
    bare->SetPercent(60);
    // Too small for caption and frame: only the background.
    auto* small = Add(new CProgressBar(160, y, 40, 12, L"Far too long a caption"));
    small->SetFont(font);
    small->SetBkColor(RGB(255, 255, 153));
    small->SetPercent(90);
    auto* flat = Add(new CProgressBar(210, y, 90, 2, L""));
    flat->SetBkColor(RGB(0, 128, 0));
    y += 14;
    Check("progress", 304, y, kText);
}

}  // namespace
