/*
 * Presets margins and centring; CLabel does the drawing.
 */
#include "ui/StatusLine.h"

CStatusLine::CStatusLine(int x, int y, int width, int height) : CLabel(std::wstring(), x, y, width, height, false) {
    m_nPadLeft = 32;
    m_nPadRight = 6;
    m_uFormat = DT_NOPREFIX | DT_VCENTER;
}
