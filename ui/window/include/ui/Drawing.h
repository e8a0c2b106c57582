// Drawing helpers of the shell: gradients and fonts by point size.
#pragma once

#include "platform/wingdi.h"

// Fills `rect` of `hdc` with a gradient from `colourFrom` to `colourTo` made of 1-pixel
// lines: within -45..45 degrees the lines run from the top edge to the bottom edge and the
// colour changes from left to right, otherwise they run from the left edge to the right
// edge and the colour changes from top to bottom. The first `solidPercent` per cent of the
// lines (when 1 or more) keep `colourFrom`. Drawn off-screen and copied in one step.
void DrawGradient(HWND hWnd, HDC hdc, const RECT& rect, COLORREF colourFrom, COLORREF colourTo, INT angle,
                  INT solidPercent);

// A font of the face (at most 31 characters), size in points at the display's 133 dots per
// inch, and weight (400 normal, 700 bold). The caller owns and deletes it.
HFONT CreatePointFont(const wchar_t* faceName, float points, LONG weight);
// The character height CreatePointFont uses: -(points * 133 / 72) rounded half away from
// zero in single precision (8.5 -> -16, 8 -> -15, 9 -> -17, 10 -> -18).
LONG PointsToFontHeight(float points);
