// GDI: device contexts, bitmaps, pens, brushes, fonts, lines, fills, blits and text.
//
// Every window draws straight into the display's framebuffer (display.h), clipped to its
// visible region; memory DCs draw into the bitmap selected into them. Pixels are 32-bit
// (blue in the low byte, as a 32-bit DIB) unless a 24-bit DIB section is selected.
// Colours are COLORREF 0x00BBGGRR.
//
// What is there: memory DCs, compatible bitmaps and DIB sections (24 and 32 bits, top-down
// or bottom-up), BitBlt (SRCCOPY, PATCOPY, BLACKNESS, WHITENESS), AlphaBlend with per-pixel
// alpha, solid brushes, solid 1-pixel pens (other styles and widths draw as a solid 1-pixel
// line), stock objects, FillRect, Rectangle, MoveToEx / LineTo / Polyline (the end point is
// not drawn), SetPixel / GetPixel, and text through FreeType: fonts from a LOGFONTW, DrawTextW
// with DT_CALCRECT, DT_LEFT, DT_CENTER, DT_RIGHT, DT_TOP, DT_VCENTER, DT_BOTTOM,
// DT_SINGLELINE, DT_NOPREFIX and DT_NOCLIP ("\n" and "\r\n" start a new line unless
// DT_SINGLELINE), ExtTextOutW, GetTextExtentPoint32W and GetTextMetricsW.
//
// Fonts: a negative lfHeight is the character (em) height in pixels, a positive one the
// cell height; lfWeight 600 and above selects the bold face. Face names are resolved
// through fontconfig ("Arial" gives a metric-compatible face such as Liberation Sans)
// unless PLAT_PinFontFile binds the name to a file. Glyphs are rendered once per face and
// size and cached. Text is anti-aliased (8-bit coverage blended over the destination).
//
// DeleteObject refuses (returns FALSE) an object that is selected into a DC, and ignores
// stock objects (returns TRUE), as GDI does.
#pragma once

#include <string>

#include "platform/winuser.h"

// As with GDI's strict types: every kind of object converts to the generic handle by
// itself, and back with static_cast<HPEN>(SelectObject(...)).
using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

constexpr COLORREF RGB(int red, int green, int blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF colour) { return static_cast<BYTE>(colour & 0xFF); }
constexpr BYTE GetGValue(COLORREF colour) { return static_cast<BYTE>((colour >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF colour) { return static_cast<BYTE>((colour >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr DWORD ERROR_BUSY = 170;  // DeleteObject of a selected object

// ---- Device contexts ----------------------------------------------------------------------
// A memory DC starts with a 1 x 1 bitmap selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT objectType);

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int object);

constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_MEMDC = 10;
UINT GetObjectType(HGDIOBJ object);

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
int GetDeviceCaps(HDC dc, int index);

// The bounding box of what the DC may draw on, in its coordinates; returns the region
// kind (NULLREGION 1, SIMPLEREGION 2, COMPLEXREGION 3) or 0 (ERROR).
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
int GetClipBox(HDC dc, RECT* rect);

// ---- Colours and modes --------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF colour);  // previous colour
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // previous mode, 0 on failure
int GetBkMode(HDC dc);

// ---- Bitmaps ------------------------------------------------------------------------------
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

constexpr DWORD BI_RGB = 0;
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP info header is 40 bytes");

constexpr UINT DIB_RGB_COLORS = 0;

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 24- or 32-bit BI_RGB DIBs; *bits receives the pixel rows (the caller may read and write
// them; their layout is the DIB's: rows padded to 4 bytes, bottom-up for a positive height).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
int GetObjectW(HGDIOBJ object, int size, void* buffer);  // BITMAP for bitmaps, LOGFONTW for fonts

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// Source pixels are read without clipping (reading a window DC reads what the display
// shows there, children included); the destination is clipped.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);

constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
// Same-size blend only (no stretching). With AC_SRC_ALPHA the source is 32-bit with
// premultiplied alpha in the high byte.
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                BLENDFUNCTION blend);

// ---- Pens, brushes, drawing ---------------------------------------------------------------
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the surface

// ---- Fonts and text -----------------------------------------------------------------------
constexpr int LF_FACESIZE = 32;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    wchar_t lfFaceName[LF_FACESIZE];
};
HFONT CreateFontIndirectW(const LOGFONTW* font);

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    wchar_t tmFirstChar;
    wchar_t tmLastChar;
    wchar_t tmDefaultChar;
    wchar_t tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32W(HDC dc, const wchar_t* text, int count, SIZE* size);

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
// (x, y) is the top-left corner of the text cell. A count of -1 is not allowed (as GDI).
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count, const int* dx);

constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
// A count of -1 means zero-terminated. DT_VCENTER and DT_BOTTOM need DT_SINGLELINE. Without
// DT_NOPREFIX "&x" underlines x and "&&" shows "&". Returns the text height, or, with
// DT_VCENTER / DT_BOTTOM, the offset from rect->top to the bottom of the text; 0 on failure.
// DT_CALCRECT moves rect->right and rect->bottom to fit the text and draws nothing.
int DrawTextW(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format);

// Binds a face name and weight class (normal below 600, bold from 600) to a font file,
// bypassing fontconfig. Programs and tests that need reproducible text use it; an empty
// path removes the binding. Returns false when FreeType cannot open the file.
bool PLAT_PinFontFile(const wchar_t* faceName, LONG weight, const char* path);
// The file a face resolves to (after pins and fontconfig); empty when none was found.
std::string PLAT_ResolveFontFile(const wchar_t* faceName, LONG weight);

namespace platform {
// Live GDI objects created by the process (pens, brushes, fonts, bitmaps, DCs), stock
// objects excluded; tests use it to see that drawing code releases what it makes.
std::size_t GdiObjectCount();
}  // namespace platform
