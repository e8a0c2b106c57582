/*
 * Draws the scenarios' tiles into one contact sheet and writes it as a picture file.
 * WriteMatrixSheet sizes the grid from the number of tiles, then fills it row by row. A tile shows
 * either the saved screen, which PlaceScreen writes straight into the canvas pixels, or the
 * console's lines drawn through the device context; both end up in the same picture. The caption
 * with the verdict follows in either case.
 */
#include "MatrixSheet.h"

#include <algorithm>
#include <cstdint>

#include "platform/imaging.h"
#include "platform/text.h"
#include "platform/wingdi.h"
#include "SheetCanvas.h"

namespace velto_sim {
namespace {

// A tile shows the screen at a third of its size, the name and the verdict below it.
constexpr int kColumns = 4;
constexpr int kScreenW = 266;
constexpr int kScreenH = 160;
constexpr int kCaptionH = 24;
constexpr int kGap = 8;
// The gap lies to the right of and below a tile; the sheet adds one more at its left and top. A
// tile takes 266 + 8 = 274 by 160 + 24 + 8 = 192 pixels.
constexpr int kTileW = kScreenW + kGap;
constexpr int kTileH = kScreenH + kCaptionH + kGap;

void Text(HDC dc, const std::string& text, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    SetTextColor(dc, colour);
    const std::wstring wide = PLAT_Utf8ToWide(text);
    // DT_NOPREFIX draws an ampersand as it is, and DT_VCENTER works only together with
    // DT_SINGLELINE. Text beyond the rectangle is clipped.
    DrawTextW(dc, wide.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// The screen scaled down by averaging the source pixels under each target pixel.
void PlaceScreen(std::uint32_t* sheet, int sheetW, int x0, int y0, const std::vector<std::uint32_t>& screen, int w,
                 int h) {
    for (int y = 0; y < kScreenH; ++y) {
        const int sy0 = y * h / kScreenH, sy1 = std::max(sy0 + 1, (y + 1) * h / kScreenH);
        for (int x = 0; x < kScreenW; ++x) {
            // For a screen 800 wide, target column 1 averages source columns 3 to 5: 800 / 266 = 3
            // and 1600 / 266 = 6, the end being exclusive. The max keeps at least one column when
            // the screen is narrower than the tile.
            const int sx0 = x * w / kScreenW, sx1 = std::max(sx0 + 1, (x + 1) * w / kScreenW);
            std::uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int sy = sy0; sy < sy1 && sy < h; ++sy) {
                for (int sx = sx0; sx < sx1 && sx < w; ++sx) {
                    const std::uint32_t p = screen[static_cast<std::size_t>(sy) * w + sx];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    ++n;
                }
            }
            if (n == 0) continue;
            sheet[static_cast<std::size_t>(y0 + y) * sheetW + x0 + x] =
                static_cast<std::uint32_t>((r / n) << 16 | (g / n) << 8 | (b / n));
        }
    }
}

}  // namespace

bool WriteMatrixSheet(const std::filesystem::path& file, const std::vector<MatrixTile>& tiles, std::string* error) {
    // Counting at least one cell keeps columns from being 0 in the division below; without tiles
    // the sheet is an empty 282 by 200. Five tiles give 4 columns and (5 + 3) / 4 = 2 rows.
    const int count = std::max<int>(1, static_cast<int>(tiles.size()));
    const int columns = std::min(kColumns, count);
    const int rows = (count + columns - 1) / columns;
    const int width = kGap + columns * kTileW;
    const int height = kGap + rows * kTileH;

    SheetCanvas canvas(width, height, 12);
    if (!canvas.Ok()) {
        *error = "cannot make the contact sheet's picture";
        return false;
    }
    HDC dc = canvas.Dc();
    HFONT font = canvas.Font();
    HFONT bold = canvas.Bold();
    canvas.Fill(0, 0, width, height, RGB(236, 236, 236));

    std::uint32_t* pixels = canvas.Pixels();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const MatrixTile& tile = tiles[i];
        const int x = kGap + static_cast<int>(i % columns) * kTileW;
        const int y = kGap + static_cast<int>(i / columns) * kTileH;
        std::vector<std::uint32_t> screen;
        int w = 0, h = 0;
        std::error_code ec;
        // The size check matters because PlaceScreen indexes the pixels by w and h without
        // checking. A missing or unreadable picture is no error: the tile shows text instead.
        const bool picture = !tile.screen.empty() && std::filesystem::exists(tile.screen, ec) &&
                             platform::ReadPngFile(tile.screen, &screen, &w, &h) && w > 0 && h > 0 &&
                             screen.size() >= static_cast<std::size_t>(w) * h;
        if (picture) {
            PlaceScreen(pixels, width, x, y, screen, w, h);
        } else {
            // No program drew on the display: the console's verdict stands in for the screen.
            canvas.Fill(x, y, x + kScreenW, y + kScreenH, RGB(24, 28, 36));
            SelectObject(dc, bold);
            Text(dc, tile.name, x + 8, y + 6, x + kScreenW - 8, y + 24, RGB(255, 255, 255));
            SelectObject(dc, font);
            int line = y + 28;
            for (const std::string& text : tile.lines) {
                // Lines start 28 below the tile's top and take 16 each, so eight fit into the
                // height of 160; the rest are dropped.
                if (line + 16 > y + kScreenH) break;
                Text(dc, text, x + 8, line, x + kScreenW - 8, line + 16, RGB(200, 210, 220));
                line += 16;
            }
        }
        const COLORREF verdict = tile.passed ? RGB(0, 130, 40) : RGB(200, 0, 0);
        canvas.Fill(x, y + kScreenH, x + kScreenW, y + kScreenH + kCaptionH, RGB(255, 255, 255));
        canvas.Fill(x, y + kScreenH, x + 6, y + kScreenH + kCaptionH, verdict);
        SelectObject(dc, bold);
        Text(dc, tile.name, x + 12, y + kScreenH, x + kScreenW - 50, y + kScreenH + kCaptionH, RGB(0, 0, 0));
        Text(dc, tile.passed ? "PASS" : "FAIL", x + kScreenW - 44, y + kScreenH, x + kScreenW - 4,
             y + kScreenH + kCaptionH, verdict);
        SelectObject(dc, font);
    }
    return platform::WritePictureFile(file, pixels, width, height, width, error);
}

}  // namespace velto_sim
