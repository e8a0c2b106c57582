// Pictures and screenshots: CImage over the imaging library, the picture resources of the
// program, screen captures and the table that turns logical picture names into resource
// names.
//
// Every operation here does nothing (returns 0, an empty picture or false) while the
// imaging library is unavailable: before IMG_Init, after IMG_DeInit, or when COM could not
// be started. Failures are silent by design: a picture that cannot be loaded leaves its
// label or soft key without picture. Main window thread only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/imaging.h"

class CImage {
public:
    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Pixels; 0 without picture. Asked from the library once and cached.
    INT GetWidth();
    INT GetHeight();
    // Draws at natural size with the top-left corner at (x, y); PNG transparency is honoured.
    void Draw(HDC dc, int x, int y);
    bool SaveAsBmp(const wchar_t* path);
    // JPEG of quality 80.
    bool SaveAsJpeg(const wchar_t* path);
    // Writes the picture with an encoder (parameters may be null).
    bool Save(const wchar_t* path, const CLSID& encoder, const EncoderParameters* parameters);

    IImage* m_pImage = nullptr;  // owned reference; null when loading failed
    INT m_nHeight = -1;          // -1: not yet asked
    INT m_nWidth = -1;
};

// Starts COM for the calling thread and looks up the JPEG and BMP encoders; called once by
// the boot screen before any picture is loaded.
void IMG_Init();
// Marks the library unavailable and stops COM again.
void IMG_DeInit();
bool IMG_IsAvailable();

// A new picture (owned by the caller, never null unless memory runs out) decoded from the
// program's RT_RCDATA resource of that name; without picture when it is missing.
CImage* IMG_LoadResource(const wchar_t* resourceName);
// A new picture holding a 24-bit copy of the rectangle (0, 0, width, height) of `dc`.
CImage* IMG_CaptureWindow(HDC dc, int width, int height);
// The capture's in-memory 24-bit BMP file (54-byte headers, bottom-up rows padded to 4
// bytes) as a stream the caller releases; null on failure. IMG_CaptureWindow decodes it.
IStream* IMG_CaptureToBitmapStream(HDC dc, int width, int height);

// ---- The picture name table -----------------------------------------------------------------
struct sIMAGE_NAME {
    std::wstring wstrName;      // logical name, e.g. "SHELL_LOGO"
    std::wstring wstrDefault;   // resource name used unless overridden
    std::wstring wstrOverride;  // set by a colour scheme file; empty = none
};
constexpr std::size_t IMG_NAME_COUNT = 25;

// The resource name for a logical name (exact, case-sensitive): the override when set, else
// the default; an unknown name gives an empty text.
std::wstring ResolveImageName(const std::wstring& logicalName);
// For the colour schemes: change a default (the third family's logo), set or clear the
// overrides. Both setters return false for a logical name that is not in the table.
bool IMG_SetImageDefault(const std::wstring& logicalName, const std::wstring& resourceName);
bool IMG_SetImageOverride(const std::wstring& logicalName, const std::wstring& resourceName);
void IMG_ClearImageOverrides();
// The table in its fixed order (IMG_NAME_COUNT entries).
const sIMAGE_NAME* IMG_GetImageNames();
