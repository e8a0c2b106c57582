// CStatusLine: the one-line help and status field, a label with a left margin of 32 pixels
// (room for a symbol), a right margin of 6, and its text vertically centred.
#pragma once

#include "ui/Label.h"

class CStatusLine : public CLabel {
public:
    CStatusLine(int x, int y, int width, int height);
};
