// Text output: measuring, ExtTextOutW and DrawTextW.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "gdi_internal.h"

namespace platform::gui {
namespace {

// Measures and paints text with a device context's font. Drawing ends in one routine that works in
// surface coordinates, fills the background if asked, blends glyph coverage pixel by pixel and
// reports the touched area. DrawTextW first turns its string into Line records, which carry the
// text without prefix marks, and then draws each non-empty one at its aligned position.
// ExtTextOutW skips that step and passes its characters through unchanged. Measuring and drawing
// share the same advances, so a measured width matches the pen movement.
struct Line {
    std::wstring text;
    std::vector<int> underlined;  // indices into text (the "&x" prefix)
    int width = 0;
};

// When dx is given it replaces the font's advances and must hold one entry per character of text.
int MeasureRun(SizedFont& font, const std::wstring& text, const int* dx = nullptr) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) width += dx ? dx[i] : font.Advance(text[i]);
    return width;
}

// Draws one run with its cell's top-left corner at (x, y), DC coordinates, clipped to the
// DC and to `clip` (DC coordinates) when given.
void DrawRun(DcObject& dc, SizedFont& font, int x, int y, const std::wstring& text, const std::vector<int>& underlined,
             const RECT* clip, const int* dx = nullptr) {
    RECT limit =
        Offset(clip ? *clip : RECT{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF}, dc.origin.x, dc.origin.y);
    std::vector<RECT> clips;
    for (const RECT& c : dc.clip.Rects()) {
        RECT i = Intersection(c, limit);
        if (!RectEmpty(i)) clips.push_back(i);
    }
    if (clips.empty()) return;
    Surface& s = *dc.surface;
    int width = MeasureRun(font, text, dx);
    RECT cell = Offset(RECT{x, y, x + width, y + font.Height()}, dc.origin.x, dc.origin.y);
    RECT drawn{0, 0, 0, 0};
    // The background must go down before the glyphs, because partly covered pixels blend with
    // whatever is already on the surface. In any other mode they blend with the existing picture.
    if (dc.bkMode == OPAQUE) {
        std::uint32_t bk = ToPixel(dc.bkColour);
        for (const RECT& c : clips) {
            RECT i = Intersection(c, cell);
            for (int row = i.top; row < i.bottom; ++row) s.Span(row, i.left, i.right, bk);
            UnionRect(&drawn, &drawn, &i);
        }
    }
    std::uint32_t fg = ToPixel(dc.textColour);
    unsigned fr = (fg >> 16) & 0xFF, fgG = (fg >> 8) & 0xFF, fb = fg & 0xFF;
    int penX = cell.left;
    int baseline = cell.top + font.Ascent();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = font.GlyphFor(text[i]);
        int advance = dx ? dx[i] : g.advance;
        // The pen sits on the baseline and g.top counts upwards from it: with baseline 12, top 9
        // and height 10 the glyph covers rows 3 to 12.
        RECT box{penX + g.left, baseline - g.top, penX + g.left + g.width, baseline - g.top + g.height};
        // Blending reads the pixel back, so the clip rectangles must not overlap: a pixel lying in
        // two of them would be blended twice and come out too heavy.
        for (const RECT& c : clips) {
            RECT piece = Intersection(box, c);
            for (int row = piece.top; row < piece.bottom; ++row) {
                // Coverage is stored row by row with a stride of g.width. The start skips the rows
                // and columns cut off by the clip, so cov stays in step with col.
                const std::uint8_t* cov =
                    g.coverage.data() + static_cast<std::size_t>(row - box.top) * g.width + (piece.left - box.left);
                for (int col = piece.left; col < piece.right; ++col, ++cov) {
                    unsigned a = *cov;
                    if (a == 0) continue;
                    if (a == 255) {
                        s.Put(col, row, fg);
                        continue;
                    }
                    std::uint32_t t = s.Get(col, row);
                    // Adding 127 rounds to the nearest value instead of down. Foreground 200,
                    // background 50 and coverage 100 give 27750, or 27877 with the 127, and so 109
                    // rather than 108.
                    unsigned r = (fr * a + ((t >> 16) & 0xFF) * (255 - a) + 127) / 255;
                    unsigned gg = (fgG * a + ((t >> 8) & 0xFF) * (255 - a) + 127) / 255;
                    unsigned b = (fb * a + (t & 0xFF) * (255 - a) + 127) / 255;
                    s.Put(col, row, (r << 16) | (gg << 8) | b);
                }
            }
            UnionRect(&drawn, &drawn, &piece);
        }
        // The bar spans the whole advance, not just the glyph's box, and is one pixel high.
        if (std::find(underlined.begin(), underlined.end(), static_cast<int>(i)) != underlined.end()) {
            int uy = baseline + font.UnderlinePosition();
            RECT bar{penX, uy, penX + advance, uy + 1};
            for (const RECT& c : clips) {
                RECT piece = Intersection(bar, c);
                for (int row = piece.top; row < piece.bottom; ++row) s.Span(row, piece.left, piece.right, fg);
                UnionRect(&drawn, &drawn, &piece);
            }
        }
        penX += advance;
    }
    NoteDrawn(dc, drawn);
}

// Splits the text into lines and resolves the "&" prefixes.
std::vector<Line> Layout(SizedFont& font, const wchar_t* text, int count, UINT format) {
    // Starting with one line keeps lines.back() valid from the first character on, and means that
    // the result is never empty.
    std::vector<Line> lines(1);
    bool prefix = (format & DT_NOPREFIX) == 0;
    bool single = (format & DT_SINGLELINE) != 0;
    for (int i = 0; i < count; ++i) {
        wchar_t ch = text[i];
        // CR LF counts as one break, while a lone CR or LF also ends the line. A break at the end
        // of the text leaves an empty last line, which still counts towards the height. With
        // DT_SINGLELINE both characters stay in the text.
        if (!single && (ch == L'\r' || ch == L'\n')) {
            if (ch == L'\r' && i + 1 < count && text[i + 1] == L'\n') ++i;
            lines.emplace_back();
            continue;
        }
        if (prefix && ch == L'&') {
            // A doubled mark yields one literal "&", a single one marks the next character, and
            // one at the very end is dropped. "A&&B&C" becomes "A&BC" with index 3 underlined.
            if (i + 1 < count && text[i + 1] == L'&') {
                lines.back().text.push_back(L'&');
                ++i;
            } else if (i + 1 < count) {
                lines.back().underlined.push_back(static_cast<int>(lines.back().text.size()));
            }
            continue;
        }
        lines.back().text.push_back(ch);
    }
    // Widths are taken only now, when the prefix marks are gone and no longer add to them.
    for (Line& line : lines) line.width = MeasureRun(font, line.text);
    return lines;
}

}  // namespace
}  // namespace platform::gui

using namespace platform::gui;

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || tm == nullptr) return FALSE;
    std::shared_ptr<SizedFont> font = DcFont(*dc);
    *tm = TEXTMETRICW{};
    tm->tmHeight = font->Height();
    tm->tmAscent = font->Ascent();
    tm->tmDescent = font->Descent();
    // The part of the height beyond the em size, so height 16 at 13 pixels per em gives 3. It is
    // held at 0 for fonts whose height is smaller than the em.
    tm->tmInternalLeading = std::max(0, font->Height() - font->PixelsPerEm());
    tm->tmAveCharWidth = font->AverageWidth();
    tm->tmMaxCharWidth = font->MaxWidth();
    tm->tmWeight = font->Weight();
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = L' ';
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = L'?';
    tm->tmBreakChar = L' ';
    tm->tmItalic = font->Italic() ? 1 : 0;
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, const wchar_t* text, int count, SIZE* size) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<SizedFont> font = DcFont(*dc);
    // The count is taken as given, with no search for a terminator, and "&" and line breaks are
    // measured like other characters.
    size->cx = MeasureRun(*font, std::wstring(text ? text : L"", static_cast<std::size_t>(count)));
    size->cy = font->Height();
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count,
                 const int* dx) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || (text == nullptr && count > 0) || count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The rectangle is filled whatever the text is, so a call with count 0 serves as a plain
    // colour fill. It comes first so that the text lands on top.
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr) {
        RECT r = Offset(*rect, dc->origin.x, dc->origin.y);
        std::uint32_t bk = ToPixel(dc->bkColour);
        RECT drawn{0, 0, 0, 0};
        for (const RECT& c : dc->clip.Rects()) {
            RECT i = Intersection(c, r);
            for (int row = i.top; row < i.bottom; ++row) dc->surface->Span(row, i.left, i.right, bk);
            UnionRect(&drawn, &drawn, &i);
        }
        NoteDrawn(*dc, drawn);
    }
    if (count == 0) return TRUE;
    std::shared_ptr<SizedFont> font = DcFont(*dc);
    DrawRun(*dc, *font, x, y, std::wstring(text, count), {}, (options & ETO_CLIPPED) != 0 ? rect : nullptr, dx);
    return TRUE;
}

int DrawTextW(HDC hdc, const wchar_t* text, int count, RECT* rect, UINT format) {
    std::shared_ptr<DcObject> dc = LookupDc(hdc);
    if (!dc || rect == nullptr || text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means the text ends at its terminating null.
    if (count < 0) count = static_cast<int>(std::wcslen(text));
    if (count == 0) {
        if ((format & DT_CALCRECT) != 0) {
            rect->right = rect->left;
            rect->bottom = rect->top;
        }
        return 0;
    }
    std::shared_ptr<SizedFont> font = DcFont(*dc);
    std::vector<Line> lines = Layout(*font, text, count, format);
    int lineHeight = font->Height();
    int total = lineHeight * static_cast<int>(lines.size());
    // Only right and bottom change; the top-left corner stays as the anchor, and the function
    // returns before anything is drawn.
    if ((format & DT_CALCRECT) != 0) {
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    bool single = (format & DT_SINGLELINE) != 0;
    int y = rect->top;
    // Vertical placement works for single-line text only, and centring wins over DT_BOTTOM. For a
    // rectangle from 10 to 50 and a line height of 16, y is 10 + (40 - 16) / 2 = 22.
    if (single && (format & DT_VCENTER) != 0) {
        y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    } else if (single && (format & DT_BOTTOM) != 0) {
        y = rect->bottom - lineHeight;
    }
    const RECT* clip = (format & DT_NOCLIP) != 0 ? nullptr : rect;
    int top = y;
    for (const Line& line : lines) {
        int x = rect->left;
        // Each line is aligned by its own width. A line wider than the rectangle starts left of it
        // and loses both ends to the clip unless DT_NOCLIP is set.
        if ((format & DT_CENTER) != 0) {
            x = rect->left + (rect->right - rect->left - line.width) / 2;
        } else if ((format & DT_RIGHT) != 0) {
            x = rect->right - line.width;
        }
        if (!line.text.empty()) DrawRun(*dc, *font, x, y, line.text, line.underlined, clip);
        y += lineHeight;
    }
    // The result is the distance from the rectangle's top to the bottom of the text: 22 - 10 + 16
    // = 28 in the example above.
    if (single && (format & (DT_VCENTER | DT_BOTTOM)) != 0) return top - rect->top + lineHeight;
    return total;
}
