#include "ui/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/text.h"
#include "ui/MemoryDC.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292522222223;
constexpr float kDisplayDotsPerInch = 133.0f;

}  // namespace

void DrawGradient(HWND hWnd, HDC hdc, const RECT& rect, COLORREF colourFrom, COLORREF colourTo, INT angle,
                  INT solidPercent) {
    CMemoryDC memory(hdc, hWnd, &rect);
    HDC dc = memory.GetDC();
    if (dc == nullptr) return;
    int w = rect.right - rect.left;
    int h = rect.bottom - rect.top;
    // At 180 degrees and every multiple of it but 0 the left-to-right lines would have to
    // rise without end: those are the 0 degree gradient, running the other way at odd
    // multiples, and are drawn as such.
    bool reversed = false;
    if (angle != 0 && angle % 180 == 0) {
        reversed = (angle / 180) % 2 != 0;
        angle = 0;
    }
    // Top-to-bottom lines lean m pixels (bottom end left of top end); left-to-right lines
    // rise l pixels (right end above left end). Leans beyond what any display holds are
    // cut, so the line count stays within range.
    constexpr double kMaxLean = 1 << 20;
    bool topToBottom = angle >= -45 && angle <= 45;
    int m = 0;
    int l = 0;
    long long n = 0;
    if (topToBottom) {
        m = static_cast<int>(std::clamp(h * std::tan(angle * kDegreesToRadians), -kMaxLean, kMaxLean));
        n = static_cast<long long>(w) + std::abs(m);
    } else {
        l = static_cast<int>(std::clamp(w * std::tan((90 - angle) * kDegreesToRadians), -kMaxLean, kMaxLean));
        n = static_cast<long long>(h) + std::abs(l);
    }
    if (n <= 0 || n > (1 << 22)) return;

    int from[3] = {GetRValue(colourFrom), GetGValue(colourFrom), GetBValue(colourFrom)};
    int to[3] = {GetRValue(colourTo), GetGValue(colourTo), GetBValue(colourTo)};
    float step[3];
    for (int c = 0; c < 3; ++c) step[c] = static_cast<float>(to[c] - from[c]) / static_cast<float>(n);
    int v = 0;
    if (solidPercent >= 1) {
        v = static_cast<int>(solidPercent * n * 0.01);
        // With v >= n every line keeps the start colour; the steps are never used.
        if (v < n) {
            float stretch = static_cast<float>(n) / static_cast<float>(n - v);
            for (float& s : step) s *= stretch;
        }
    }

    for (int i = 0; i < n; ++i) {
        COLORREF colour = colourFrom;
        int k = reversed ? static_cast<int>(n) - 1 - i : i;  // the line's place in the colour sequence
        if (k >= v) {
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                channel[c] = (from[c] + static_cast<int>(static_cast<float>(k - v) * step[c])) & 0xFF;
            }
            colour = RGB(channel[0], channel[1], channel[2]);
        }
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        if (topToBottom) {
            int topX = m >= 0 ? rect.left + i : rect.left + i + m;
            MoveToEx(dc, topX, rect.top, nullptr);
            LineTo(dc, topX - m, rect.bottom);
        } else {
            int leftY = l >= 0 ? rect.top + i : rect.top + i + l;
            MoveToEx(dc, rect.left, leftY, nullptr);
            LineTo(dc, rect.right, leftY - l);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    memory.Release();
}

LONG PointsToFontHeight(float points) {
    float pixels = points * kDisplayDotsPerInch / 72.0f;
    return -static_cast<LONG>(std::lround(pixels));
}

HFONT CreatePointFont(const wchar_t* faceName, float points, LONG weight) {
    LOGFONTW lf{};
    lf.lfHeight = PointsToFontHeight(points);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    StringCchCopyW(lf.lfFaceName, LF_FACESIZE, faceName ? faceName : L"");
    return CreateFontIndirectW(&lf);
}
