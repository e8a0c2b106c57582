/*
 * Turns program resources and areas of a device context into CImage pictures through the COM
 * imaging library, and draws or saves them. Both sources are first brought into a memory stream,
 * which DecodeInto has decoded into the IImage that the CImage then owns. IMG_Init has to run
 * first: it starts COM, raises the availability flag that the picture operations test and looks up
 * the encoders used for saving. Factories are created for a single operation and released at its
 * end, so no factory outlives a call.
 */
#include "ui/Image.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/program.h"
#include "platform/resource.h"

namespace {

// Module state of the picture functions (main window thread only).
bool g_bImagingAvailable = false;
// Filled by IMG_Init and left all zero when no matching encoder is installed.
CLSID g_clsidJpegEncoder = GUID_NULL;
CLSID g_clsidBmpEncoder = GUID_NULL;

constexpr LONG kJpegQuality = 80;

// The caller releases the factory. COM must be running, otherwise the result is null.
IImagingFactory* CreateFactory() {
    IImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                reinterpret_cast<void**>(&factory)))) {
        return nullptr;
    }
    return factory;
}

// The class identifier of the first installed encoder for `mimeType`; all zero when none.
CLSID FindEncoder(const wchar_t* mimeType) {
    CLSID found = GUID_NULL;
    IImagingFactory* factory = CreateFactory();
    if (factory == nullptr) return found;
    UINT count = 0;
    ImageCodecInfo* codecs = nullptr;
    if (SUCCEEDED(factory->GetInstalledEncoders(&count, &codecs)) && codecs != nullptr) {
        for (UINT i = 0; i < count; ++i) {
            if (codecs[i].MimeType != nullptr && std::wcscmp(codecs[i].MimeType, mimeType) == 0) {
                // Copied by value, because the codec array is freed before the function returns.
                found = codecs[i].Clsid;
                break;
            }
        }
        CoTaskMemFree(codecs);
    }
    factory->Release();
    return found;
}

// On failure the picture is left as it was. On success the reference from the factory passes to
// the CImage without another AddRef; an earlier m_pImage would be overwritten unreleased, so pass
// a new CImage.
void DecodeInto(CImage* image, IStream* stream) {
    IImagingFactory* factory = CreateFactory();
    if (factory == nullptr) return;
    IImage* decoded = nullptr;
    if (SUCCEEDED(factory->CreateImageFromStream(stream, &decoded))) image->m_pImage = decoded;
    factory->Release();
}

}  // namespace

void IMG_Init() {
    // A repeated call must not start COM again, since IMG_DeInit stops it just once.
    if (g_bImagingAvailable) return;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE means that COM was already running on this thread; it still counts as a start that
    // needs its own CoUninitialize. An error such as a different threading model leaves imaging
    // unavailable.
    g_bImagingAvailable = hr == S_OK || hr == S_FALSE;
    g_clsidJpegEncoder = GUID_NULL;
    g_clsidBmpEncoder = GUID_NULL;
    if (g_bImagingAvailable) {
        // Needs COM running, since FindEncoder creates a factory.
        g_clsidJpegEncoder = FindEncoder(L"image/jpeg");
        g_clsidBmpEncoder = FindEncoder(L"image/bmp");
    }
}

void IMG_DeInit() {
    // COM is stopped only when IMG_Init started it: an unbalanced stop would end COM for
    // whoever else started it on this thread.
    if (!g_bImagingAvailable) return;
    g_bImagingAvailable = false;
    CoUninitialize();
}

bool IMG_IsAvailable() { return g_bImagingAvailable; }

CImage* IMG_LoadResource(const wchar_t* resourceName) {
    CImage* image = new (std::nothrow) CImage;
    // From here on each failure returns this same object with m_pImage null, which later draws
    // nothing and reports size 0.
    if (image == nullptr || !g_bImagingAvailable || resourceName == nullptr) return image;
    HMODULE module = PLAT_GetProgramInstance();
    HRSRC resource = FindResourceW(module, resourceName, RT_RCDATA);
    if (resource == nullptr) return image;
    HGLOBAL loaded = LoadResource(module, resource);
    DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr || size == 0) return image;
    // The stream needs a movable global block, which the locked resource data is not, so the bytes
    // are copied.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) return image;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return image;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE makes the stream the owner of the block, which is freed with the last Release. If the
    // call fails, the block is still ours to free.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return image;
    }
    DecodeInto(image, stream);
    stream->Release();
    return image;
}

IStream* IMG_CaptureToBitmapStream(HDC dc, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // In 64 bits: a width from 89 478 486 on overflows the row size in 32.
    std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * 24 + 31) / 32) * 4;
    // Rows are padded to whole groups of 4 bytes. A width of 5 gives 120 bits, (120 + 31) / 32 = 4
    // groups and so 16 bytes per row; with a height of 3 the pixels take 48 bytes.
    std::uint64_t wholeSize = rowBytes * static_cast<std::uint64_t>(height);
    // Keeps room for the 54 header bytes, so that 54 + imageSize in the file header cannot wrap
    // round in 32 bits.
    if (wholeSize > 0xFFFFFFFFull - 54) return nullptr;  // no BMP file holds it
    DWORD imageSize = static_cast<DWORD>(wholeSize);
    BITMAPINFO* info = new (std::nothrow) BITMAPINFO{};
    if (info == nullptr) return nullptr;
    // The positive height makes the bitmap bottom-up, the row order of the file, so the pixel
    // memory can be written out in one piece.
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, imageSize, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = dib ? CreateCompatibleDC(dc) : nullptr;
    IStream* stream = nullptr;
    if (memory != nullptr) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 54 + static_cast<std::size_t>(imageSize));
        if (block != nullptr && SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
            // 54 is the 14-byte file header plus the 40-byte info header, and also the offset at
            // which the pixels begin.
            BITMAPFILEHEADER file{0x4D42, 54 + imageSize, 0, 0, 54};  // "BM"
            bool written = SUCCEEDED(stream->Write(&file, sizeof(file), nullptr)) &&
                           SUCCEEDED(stream->Write(&info->bmiHeader, sizeof(BITMAPINFOHEADER), nullptr)) &&
                           SUCCEEDED(stream->Write(bits, imageSize, nullptr));
            if (!written) {
                // Releasing the stream frees its block as well, so there is no GlobalFree here.
                stream->Release();
                stream = nullptr;
            }
        } else if (block != nullptr) {
            // The block exists but no stream took it over.
            GlobalFree(block);
        }
        // The bitmap has to be deselected before it is deleted further down; GDI does not delete a
        // bitmap that is selected into a device context.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    delete info;
    if (dib != nullptr) DeleteObject(dib);
    return stream;
}

CImage* IMG_CaptureWindow(HDC dc, int width, int height) {
    CImage* image = new (std::nothrow) CImage;
    if (image == nullptr || !g_bImagingAvailable) return image;
    IStream* stream = IMG_CaptureToBitmapStream(dc, width, height);
    // A failed capture gives a picture without content, not a null pointer.
    if (stream == nullptr) return image;
    DecodeInto(image, stream);
    stream->Release();
    return image;
}

CImage::~CImage() {
    // Runs whether or not imaging is available, so pictures must be deleted before IMG_DeInit
    // stops COM.
    if (m_pImage != nullptr) m_pImage->Release();
}

INT CImage::GetWidth() {
    if (!g_bImagingAvailable || m_pImage == nullptr) return 0;
    // One query fills both width and height, so GetHeight finds its value cached. A failed query
    // leaves -1 in place, and the next call asks again.
    if (m_nWidth == -1) {
        ImageInfo info{};
        if (FAILED(m_pImage->GetImageInfo(&info))) return 0;
        m_nWidth = static_cast<INT>(info.Width);
        m_nHeight = static_cast<INT>(info.Height);
    }
    return m_nWidth;
}

INT CImage::GetHeight() {
    if (!g_bImagingAvailable || m_pImage == nullptr) return 0;
    if (m_nHeight == -1) {
        ImageInfo info{};
        if (FAILED(m_pImage->GetImageInfo(&info))) return 0;
        m_nWidth = static_cast<INT>(info.Width);
        m_nHeight = static_cast<INT>(info.Height);
    }
    return m_nHeight;
}

void CImage::Draw(HDC dc, int x, int y) {
    if (!g_bImagingAvailable || m_pImage == nullptr) return;
    // The rectangle has the picture's own size, so nothing is scaled: x = 75 with a width of 100
    // gives a right edge of 175.
    RECT where{x, y, x + GetWidth(), y + GetHeight()};
    m_pImage->Draw(dc, &where, nullptr);
}

bool CImage::Save(const wchar_t* path, const CLSID& encoder, const EncoderParameters* parameters) {
    if (!g_bImagingAvailable || m_pImage == nullptr || path == nullptr) return false;
    IImagingFactory* factory = CreateFactory();
    if (factory == nullptr) return false;
    IImageEncoder* imageEncoder = nullptr;
    // Becomes true only when the sink has accepted the picture; failing to get a factory, an
    // encoder or a sink ends in false.
    bool pushed = false;
    if (SUCCEEDED(factory->CreateImageEncoderToFile(&encoder, path, &imageEncoder))) {
        // Has to precede GetEncodeSink so that the settings apply to this picture. The result is
        // not tested: refused parameters do not stop the save.
        if (parameters != nullptr) imageEncoder->SetEncoderParameters(parameters);
        IImageSink* sink = nullptr;
        if (SUCCEEDED(imageEncoder->GetEncodeSink(&sink))) {
            pushed = SUCCEEDED(m_pImage->PushIntoSink(sink));
            sink->Release();
        }
        imageEncoder->TerminateEncoder();
        imageEncoder->Release();
    }
    factory->Release();
    return pushed;
}

bool CImage::SaveAsBmp(const wchar_t* path) { return Save(path, g_clsidBmpEncoder, nullptr); }

bool CImage::SaveAsJpeg(const wchar_t* path) {
    // The parameter block stores the address of this variable, so it must live until Save returns.
    LONG quality = kJpegQuality;
    EncoderParameters parameters{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
    return Save(path, g_clsidJpegEncoder, &parameters);
}
