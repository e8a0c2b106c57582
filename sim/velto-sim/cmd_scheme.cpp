// velto-sim scheme [--family F] FILE.col OUT.png: a swatch sheet of a colour scheme file, so
// a designer sees the colours and pictures a device would use before copying the file to it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"
#include "SchemePreview.h"
#include "SheetCanvas.h"
#include "config/GlobalParams.h"
#include "platform/imaging.h"
#include "platform/text.h"
#include "platform/wingdi.h"
#include "ui/ColourScheme.h"
#include "ui/Image.h"

namespace velto_sim {
namespace {

// Renders a colour scheme file as one PNG sheet and prints how many colours and pictures it
// overrides. Run loads the file over the chosen family's defaults into the shared scheme table,
// then lets the preview, the colour rows and the picture rows resolve their values from that
// global state. The family must therefore be set and the scheme loaded before anything is drawn.
// The sheet is drawn through GDI into a memory canvas, copied to a pixel buffer, and the
// separately drawn preview is pasted in at the bottom. Scheme and picture state are released
// before the file is written.
const char kUsage[] =
    "usage: velto-sim scheme [--family QRT|VMX|KLB] FILE.col OUT.png\n"
    "\n"
    "Reads the colour scheme file FILE.col (UTF-16LE, as on the device) and writes OUT.png: a\n"
    "sheet of all 91 colours as the device resolves them with that file - swatch, name,\n"
    "identifier, value (0x00BBGGRR) and whether the file sets it or the default applies -\n"
    "and the 25 pictures with the resource each one resolves to (a mark where the file\n"
    "overrides it, the picture itself where the shell carries it). --family picks the\n"
    "device family whose defaults apply (default QRT; KLB has its own graph colours and\n"
    "logo). Below, the frame's controls (soft-key bars, table, labels, progress bar, status\n"
    "line) are drawn in the scheme's colours. Prints how many colours and pictures the file\n"
    "sets.\n";

// Declared ahead of its body because kCommand stores its address, while the body itself passes
// kCommand to UsageError.
int Run(const std::vector<std::string>& args);

const Command kCommand{"scheme", "show a colour scheme file as a swatch sheet (PNG)", kUsage, Run};

constexpr int kRowHeight = 22;
constexpr int kColumnWidth = 530;
// Rounded up so that an odd count still fits: 91 colours give 46 rows, with 46 entries in the
// first column and 45 in the second.
constexpr int kColourRows = (COLOUR_NAME_COUNT + 1) / 2;  // two columns
constexpr int kPictureRowHeight = 30;
constexpr int kPictureRows = (static_cast<int>(IMG_NAME_COUNT) + 1) / 2;
constexpr int kTitleHeight = 30;
// Two columns plus a margin of 10 pixels on either side, which makes 1080 pixels.
constexpr int kSheetWidth = 2 * kColumnWidth + 20;

// Draws a one pixel outline whose right and bottom are exclusive, like those of a RECT, hence the
// -1 on both. The fifth point repeats the first to close the box. The old pen goes back into the
// DC before the new one is deleted, as GDI must not delete a pen that is still selected.
void Frame(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    const POINT box[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
    Polyline(dc, box, 5);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Draws one line of text in whatever font is selected in the DC at that moment, so callers switch
// between bold and normal first. The format argument carries the horizontal alignment; DT_VCENTER
// works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in a name from
// turning into an underline. Text wider than the rectangle is clipped, which keeps it out of the
// next column.
void Text(HDC dc, const std::wstring& text, int left, int top, int right, int bottom, COLORREF colour,
          UINT format = DT_LEFT) {
    RECT r{left, top, right, bottom};
    ::SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), -1, &r, format | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Accepts the name all in upper or all in lower case, not mixed. On failure *type keeps its value.
bool ParseFamily(const std::string& text, eDeviceType* type) {
    if (text == "QRT" || text == "qrt")
        *type = DEVICE_TYPE_QRT;
    else if (text == "VMX" || text == "vmx")
        *type = DEVICE_TYPE_VMX;
    else if (text == "KLB" || text == "klb")
        *type = DEVICE_TYPE_KLB;
    else
        return false;
    return true;
}

int Run(const std::vector<std::string>& args) {
    eDeviceType family = DEVICE_TYPE_QRT;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--family") {
            // The bounds test comes first, so a trailing --family without a value ends in the
            // usage error instead of reading past the arguments. When the option is repeated, the
            // last one wins.
            if (i + 1 >= args.size() || !ParseFamily(args[i + 1], &family)) {
                return UsageError(kCommand, "--family takes QRT, VMX or KLB");
            }
            ++i;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return UsageError(kCommand, "a scheme file and an output file are needed");
    bool readable = false;
    const std::string text = ReadWholeFile(files[0], &readable);
    if (!readable) return Fail("scheme", "cannot read " + files[0]);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());

    // The order matters: the family selects the defaults, the defaults create the table that is
    // tested for null below, and the file's values are then loaded on top of it.
    g_eDeviceType = family;
    BuildDefaultColourScheme();
    if (g_pnSchemeColours == nullptr) return Fail("scheme", "out of memory");
    LoadColourSchemeFromBytes(bytes.data(), bytes.size());
    IMG_Init();
    // The faces the device's screens are checked with, when installed (else fontconfig's).
    PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");

    // The large pictures' strip holds the logo (77 pixels high) and its caption.
    constexpr int kLargeStrip = 130;
    // Adds up the blocks above the preview. With 91 colours and 25 pictures this is 30 + 46 * 22 +
    // 40 + 13 * 30 + 130 + 30 = 1632. The 40 covers the gap and heading of the pictures, the last
    // 30 the heading of the preview. A change to the spacing further down has to be repeated here,
    // or the blocks overlap.
    const int previewTop =
        kTitleHeight + kColourRows * kRowHeight + 40 + kPictureRows * kPictureRowHeight + kLargeStrip + 30;
    const int height = previewTop + kPreviewHeight + 10;
    // Drawn first: the preview uses the display, the sheet only memory.
    std::vector<std::uint32_t> preview = DrawSchemePreview();
    SheetCanvas canvas(kSheetWidth, height, 13);
    if (!canvas.Ok()) return Fail("scheme", "cannot make the sheet");
    HDC dc = canvas.Dc();
    HFONT font = canvas.Font();
    HFONT bold = canvas.Bold();
    // Points into the canvas's own pixels, so it is read only after the last drawing call and
    // while the canvas still exists.
    const void* bits = canvas.Pixels();
    SelectObject(dc, bold);

    const COLORREF paper = RGB(255, 255, 255), ink = RGB(0, 0, 0), faint = RGB(120, 120, 120);
    FillBox(dc, 0, 0, kSheetWidth, height, paper);
    std::wstring title = L"Scheme " + PLAT_Utf8ToWide(files[0]);
    title += family == DEVICE_TYPE_KLB   ? L"  (KLB defaults)"
             : family == DEVICE_TYPE_VMX ? L"  (VMX defaults)"
                                         : L"  (QRT defaults)";
    Text(dc, title, 10, 0, kSheetWidth - 10, kTitleHeight, ink);
    SelectObject(dc, font);

    int colourSet = 0;
    for (std::int32_t id = 0; id < COLOUR_NAME_COUNT; ++id) {
        // Fills the first column from top to bottom, then the second. Identifier 50 with 46 rows
        // lands in column 1, row 4, so x = 540 and y = 118.
        int x = 10 + (id / kColourRows) * kColumnWidth;
        int y = kTitleHeight + (id % kColourRows) * kRowHeight;
        COLORREF value = GetSchemeColour(id);
        // Looks at the table entry itself, because GetSchemeColour has already resolved it and no
        // longer tells a file value from a default.
        bool fromFile = g_pnSchemeColours[id] != COLOUR_NOT_SET;
        colourSet += fromFile ? 1 : 0;
        if (fromFile) FillBox(dc, x - 6, y + 3, x - 2, y + kRowHeight - 3, RGB(0, 0, 200));  // mark of the file
        FillBox(dc, x, y + 2, x + 60, y + kRowHeight - 2, value);
        Frame(dc, x, y + 2, x + 60, y + kRowHeight - 2, faint);
        Text(dc, std::to_wstring(id), x + 66, y, x + 90, y + kRowHeight, faint, DT_RIGHT);
        Text(dc, GetColourNames()[id]->GetName(), x + 96, y, x + 350, y + kRowHeight, ink);
        // Printed as a COLORREF, with blue in the high byte: RGB(0, 0, 200) appears as 0x00C80000.
        Text(dc, PLAT_FormatStringW(L"0x%08X", value), x + 356, y, x + 440, y + kRowHeight, ink);
        Text(dc, fromFile ? L"file" : L"default", x + 450, y, x + kColumnWidth - 10, y + kRowHeight,
             fromFile ? RGB(0, 0, 200) : faint);
    }

    int top = kTitleHeight + kColourRows * kRowHeight + 10;
    SelectObject(dc, bold);
    Text(dc, L"Pictures", 10, top, kSheetWidth - 10, top + 30, ink);
    SelectObject(dc, font);
    top += 30;
    int pictureSet = 0;
    struct Large {
        std::wstring name;
        CImage* picture;
    };
    std::vector<Large> large;
    const sIMAGE_NAME* names = IMG_GetImageNames();
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) {
        int x = 10 + static_cast<int>(i / kPictureRows) * kColumnWidth;
        int y = top + static_cast<int>(i % kPictureRows) * kPictureRowHeight;
        bool overridden = !names[i].wstrOverride.empty();
        pictureSet += overridden ? 1 : 0;
        std::wstring resource = ResolveImageName(names[i].wstrName);
        // The loaded picture belongs to this loop, which either deletes it at the end of the pass
        // or hands it to the large list. A null result counts as size 0 and shows as "none".
        CImage* picture = IMG_LoadResource(resource.c_str());
        FillBox(dc, x, y + 2, x + 60, y + kPictureRowHeight - 2, RGB(229, 229, 229));
        int pw = picture != nullptr ? picture->GetWidth() : 0;
        int ph = picture != nullptr ? picture->GetHeight() : 0;
        // The grey cell is 60 by 26 pixels inside its row. A picture of 20 by 16 is drawn at x +
        // 20 and y + 7, which centres it; one that is wider or higher goes to the strip below the
        // table.
        if (pw > 0 && pw <= 60 && ph <= kPictureRowHeight - 4) {
            picture->Draw(dc, x + (60 - pw) / 2, y + 2 + (kPictureRowHeight - 4 - ph) / 2);
        } else if (pw > 0) {
            Text(dc, L"below", x, y, x + 60, y + kPictureRowHeight, faint, DT_CENTER);
            // The list takes over ownership. Clearing the pointer turns the delete below into a
            // no-op; without it the strip would draw a freed picture.
            large.push_back({names[i].wstrName, picture});
            picture = nullptr;  // drawn at natural size after the table
        } else {
            Text(dc, L"none", x, y, x + 60, y + kPictureRowHeight, faint, DT_CENTER);
        }
        delete picture;
        Frame(dc, x, y + 2, x + 60, y + kPictureRowHeight - 2, faint);
        if (overridden) FillBox(dc, x - 6, y + 3, x - 2, y + kPictureRowHeight - 3, RGB(0, 0, 200));
        Text(dc, names[i].wstrName, x + 66, y, x + 200, y + kPictureRowHeight, ink);
        Text(dc, resource, x + 206, y, x + 440, y + kPictureRowHeight, overridden ? RGB(0, 0, 200) : ink);
        Text(dc, overridden ? L"file" : L"default", x + 450, y, x + kColumnWidth - 10, y + kPictureRowHeight,
             overridden ? RGB(0, 0, 200) : faint);
    }

    // Pictures too large for a cell, at natural size on a light and a dark ground.
    int x = 10;
    // Moves to the strip under the table. The caption and box need 28 pixels besides the picture,
    // so the 77 pixel logo ends 105 pixels down, within the space kept for it.
    top += kPictureRows * kPictureRowHeight + 10;
    // Places the pictures side by side. One 100 pixels wide gets a light box from x to x + 108 and
    // a dark one from x + 116 to x + 224, and the next picture starts at x + 240.
    for (const Large& l : large) {
        int pw = l.picture->GetWidth(), ph = l.picture->GetHeight();
        Text(dc, l.name, x, top, x + 2 * pw + 30, top + 20, ink);
        FillBox(dc, x, top + 20, x + pw + 8, top + 28 + ph, RGB(255, 255, 255));
        Frame(dc, x, top + 20, x + pw + 8, top + 28 + ph, faint);
        l.picture->Draw(dc, x + 4, top + 24);
        FillBox(dc, x + pw + 16, top + 20, x + 2 * pw + 24, top + 28 + ph, RGB(0, 0, 0));
        l.picture->Draw(dc, x + pw + 20, top + 24);
        x += 2 * pw + 40;
        delete l.picture;
    }

    SelectObject(dc, bold);
    Text(dc, L"Preview: the frame's controls in these colours (not the boot screen's exact layout)", 10,
         previewTop - 30, kSheetWidth - 10, previewTop, ink);
    // The cast makes the multiplication run in size_t instead of int. The copy takes the whole
    // canvas in one go, as rows of 32-bit pixels need no padding.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSheetWidth) * height);
    std::memcpy(pixels.data(), bits, pixels.size() * 4);
    // Keeps the 24 colour bits and clears the top byte, which carries no colour in a 32-bit DIB.
    for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
    // Pastes the preview row by row, 10 pixels in from the left edge, since its rows are of
    // another length than the sheet's. If the size is not the expected one, the area stays white
    // and the sheet is still written.
    if (preview.size() == static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight) {
        for (int y = 0; y < kPreviewHeight; ++y) {
            std::memcpy(&pixels[static_cast<std::size_t>(previewTop + y) * kSheetWidth + 10],
                        &preview[static_cast<std::size_t>(y) * kPreviewWidth], kPreviewWidth * 4);
        }
    }
    // By now the pictures have been deleted and the scheme's colours are in the pixels, so neither
    // module is needed for writing the file.
    IMG_DeInit();
    FreeColourScheme();
    if (!platform::WritePngFile(files[1], pixels.data(), kSheetWidth, height, kSheetWidth)) {
        return Fail("scheme", "cannot write " + files[1]);
    }
    // Reached only after a successful write, so a failed run prints no counts.
    std::printf("%d of %d colours set by the file, %d of %zu pictures overridden\n", colourSet,
                static_cast<int>(COLOUR_NAME_COUNT), pictureSet, IMG_NAME_COUNT);
    return kExitOk;
}

VELTO_SIM_COMMAND(kCommand);

}  // namespace
}  // namespace velto_sim
