// The imaging library: an in-process COM server with an imaging factory, decoders for PNG
// and BMP, and encoders for JPEG, BMP and PNG.
//
// - CreateImageFromStream reads the whole stream from its start (whatever its position)
//   and decodes it by its signature: PNG (any colour type, through libpng) or BMP (24 and
//   32 bits, BI_RGB). Pictures of more than 16384 pixels a side or 64 million pixels are
//   refused.
// - IImage::Draw blends pictures with an alpha channel over the DC (premultiplied
//   source-over); pictures without one are copied. A destination rectangle of another size
//   scales by nearest neighbour.
// - Encoders write when the picture has been pushed into their sink: EndSink encodes and
//   writes the file (or stream) and reports a failure to PushIntoSink. The JPEG encoder
//   takes EncoderQuality (one long, 0..100, default 75), with 4:2:0 sub-sampling as
//   libjpeg's defaults (what "cjpeg -quality N" does). The BMP encoder writes 24 bits per
//   pixel for opaque pictures and 32 for pictures with alpha.
// - File names given to CreateImageEncoderToFile are CE paths of the device (file.h).
#pragma once

#include <filesystem>
#include <vector>

#include "platform/ole.h"
#include "platform/wingdi.h"

using PixelFormatID = DWORD;
constexpr PixelFormatID PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormatID PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormatID PixelFormat32bppARGB = 0x0026200A;

constexpr UINT ImageFlagsHasAlpha = 0x0002;

struct ImageInfo {
    GUID RawDataFormat;
    PixelFormatID PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

// Rows of 32-bit pixels (blue in the low byte, alpha in the high byte, not premultiplied).
struct BitmapData {
    UINT Width;
    UINT Height;
    LONG Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

extern const GUID ImageFormatPNG;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatMemoryBMP;

class IImageSink : public IUnknown {
public:
    virtual HRESULT BeginSink(ImageInfo* info, RECT* subarea) = 0;
    virtual HRESULT EndSink(HRESULT status) = 0;
    virtual HRESULT PushPixelData(const RECT* rect, BitmapData* data, BOOL lastPass) = 0;
};

class IImage : public IUnknown {
public:
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
    virtual HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) = 0;
    virtual HRESULT PushIntoSink(IImageSink* sink) = 0;
};

constexpr ULONG EncoderParameterValueTypeLong = 4;
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};
extern const GUID EncoderQuality;

class IImageEncoder : public IUnknown {
public:
    virtual HRESULT GetEncodeSink(IImageSink** sink) = 0;
    virtual HRESULT SetEncoderParameters(const EncoderParameters* parameters) = 0;
    virtual HRESULT TerminateEncoder() = 0;
};

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const wchar_t* CodecName;
    const wchar_t* DllName;
    const wchar_t* FormatDescription;
    const wchar_t* FilenameExtension;
    const wchar_t* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

class IImagingFactory : public IUnknown {
public:
    virtual HRESULT CreateImageFromStream(IStream* stream, IImage** image) = 0;
    // The list is one block from CoTaskMemAlloc (strings included); free it with
    // CoTaskMemFree.
    virtual HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) = 0;
    virtual HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) = 0;
    virtual HRESULT CreateImageEncoderToFile(const CLSID* encoder, const wchar_t* fileName, IImageEncoder** result) = 0;
    virtual HRESULT CreateImageEncoderToStream(const CLSID* encoder, IStream* stream, IImageEncoder** result) = 0;
};

extern const CLSID CLSID_ImagingFactory;
extern const IID IID_IImagingFactory;
extern const IID IID_IImage;
extern const IID IID_IImageSink;
extern const IID IID_IImageEncoder;

namespace platform {

// Host-side picture files for tools and tests (not device paths): PNG written from and read
// into 0x00RRGGBB pixels. With `withAlpha` the high byte is written as alpha (an RGBA PNG),
// otherwise the file is RGB; when read, alpha (255 for RGB files) is in the high byte.
bool WritePngFile(const std::filesystem::path& hostPath, const std::uint32_t* pixels, int width, int height,
                  int stridePixels, bool withAlpha = false);
bool ReadPngFile(const std::filesystem::path& hostPath, std::vector<std::uint32_t>* pixels, int* width, int* height);

// A picture file in the format its name asks for: ".png", ".jpg" / ".jpeg" (quality 80, as
// the device's screenshots) or ".bmp" (24 bits), any case. The file is written under a
// temporary name beside it and renamed into place, so a failed write (a full disk) leaves
// what was there before. False with the reason in `error` (an unknown ending included).
enum class PictureFileFormat { Png, Jpeg, Bmp };
bool PictureFileFormatOf(const std::filesystem::path& hostPath, PictureFileFormat* format);
bool WritePictureFile(const std::filesystem::path& hostPath, const std::uint32_t* pixels, int width, int height,
                      int stridePixels, std::string* error);

// Test hook: an encoder that is "not installed" is left out of GetInstalledEncoders.
void SetEncoderInstalledForTesting(const wchar_t* mimeType, bool installed);

}  // namespace platform
