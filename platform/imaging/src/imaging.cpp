// The imaging server: factory, images, encoders and their sinks.
#include "platform/imaging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "codecs.h"
#include "imaging_internal.h"

// Identifiers of this implementation (the values are our own).
const CLSID CLSID_ImagingFactory = {0x5B6E1A01, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x01}};
const IID IID_IImagingFactory = {0x5B6E1A02, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x02}};
const IID IID_IImage = {0x5B6E1A03, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x03}};
const IID IID_IImageSink = {0x5B6E1A04, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x04}};
const IID IID_IImageEncoder = {0x5B6E1A05, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x05}};
const GUID ImageFormatPNG = {0x5B6E1A10, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x10}};
const GUID ImageFormatBMP = {0x5B6E1A11, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x11}};
const GUID ImageFormatJPEG = {0x5B6E1A12, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x12}};
const GUID ImageFormatMemoryBMP = {0x5B6E1A13, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x13}};
const GUID EncoderQuality = {0x5B6E1A20, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x20}};

namespace platform::imaging {
namespace {

// These ids are private to this file; a caller learns them from the lists CodecList builds and
// passes an encoder's id back to the factory. The decoder ids are only listed, since
// CreateImageFromStream chooses by content.
const CLSID kJpegEncoder = {0x5B6E1A30, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x30}};
const CLSID kBmpEncoder = {0x5B6E1A31, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x31}};
const CLSID kPngEncoder = {0x5B6E1A32, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x32}};
const CLSID kPngDecoder = {0x5B6E1A40, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x40}};
const CLSID kBmpDecoder = {0x5B6E1A41, 0x7C2D, 0x4E11, {0x9A, 0x10, 0x56, 0x45, 0x4C, 0x54, 0x4F, 0x41}};

constexpr std::size_t kMaxStreamBytes = 256u * 1024 * 1024;
constexpr int kDefaultJpegQuality = 75;

enum class Kind { Jpeg, Bmp, Png };

// One row of the tables below. mime doubles as the key by which Installed finds a hidden codec, so
// it must match the string given to SetEncoderInstalledForTesting exactly.
struct Codec {
    CLSID clsid;
    GUID format;
    Kind kind;
    const wchar_t* name;
    const wchar_t* extensions;
    const wchar_t* mime;
};

const Codec kEncoders[] = {
    {kJpegEncoder, ImageFormatJPEG, Kind::Jpeg, L"Built-in JPEG Codec", L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg"},
    {kBmpEncoder, ImageFormatBMP, Kind::Bmp, L"Built-in BMP Codec", L"*.BMP;*.DIB;*.RLE", L"image/bmp"},
    {kPngEncoder, ImageFormatPNG, Kind::Png, L"Built-in PNG Codec", L"*.PNG", L"image/png"},
};
const Codec kDecoders[] = {
    {kPngDecoder, ImageFormatPNG, Kind::Png, L"Built-in PNG Codec", L"*.PNG", L"image/png"},
    {kBmpDecoder, ImageFormatBMP, Kind::Bmp, L"Built-in BMP Codec", L"*.BMP;*.DIB;*.RLE", L"image/bmp"},
};

std::mutex& HiddenLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// Holds the mime types of hidden codecs; take HiddenLock before touching it. Neither object is
// ever destroyed, so both stay usable during static destruction.
std::set<std::wstring>& Hidden() {
    static auto* hidden = new std::set<std::wstring>;
    return *hidden;
}
// The PNG and BMP mime types stand in both tables, so hiding one removes its encoder and its
// decoder from the lists.
bool Installed(const Codec& c) {
    std::lock_guard<std::mutex> guard(HiddenLock());
    return Hidden().count(c.mime) == 0;
}

// Shared reference counting for the COM classes here. An object starts with a count of 1, owned by
// whoever called new, and the protected destructor leaves Release as the way to destroy it.
template <class Interface>
class ComObject : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    // own is the one interface besides IUnknown that the class answers to. A successful answer
    // adds a reference that the caller must release.
    HRESULT Answer(const IID& iid, const IID& own, void** object) {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ~ComObject() override = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// ---- Images -------------------------------------------------------------------------------

class Image final : public ComObject<IImage> {
public:
    Image(Picture picture, GUID format) : m_picture(std::move(picture)), m_format(format) {}

    HRESULT QueryInterface(const IID& iid, void** object) override { return Answer(iid, IID_IImage, object); }

    // The pixel format follows hasAlpha alone, not the file the picture came from, because pixels
    // are held as 32-bit words in either case. The resolution is a fixed 96.
    HRESULT GetImageInfo(ImageInfo* info) override {
        if (info == nullptr) return E_POINTER;
        *info = ImageInfo{m_format,
                          m_picture.hasAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB,
                          static_cast<UINT>(m_picture.width),
                          static_cast<UINT>(m_picture.height),
                          static_cast<UINT>(m_picture.width),
                          static_cast<UINT>(m_picture.height),
                          96.0,
                          96.0,
                          m_picture.hasAlpha ? ImageFlagsHasAlpha : 0u};
        return S_OK;
    }

    HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) override {
        // Source rectangles (in 0.01 mm on the device) are not supported: the whole picture
        // is drawn.
        if (destination == nullptr || source != nullptr) return E_INVALIDARG;
        int w = destination->right - destination->left;
        int h = destination->bottom - destination->top;
        if (w <= 0 || h <= 0) return S_OK;
        // The product is taken in 64 bits, as two large sides overflow an int. The limit itself is
        // allowed: 16384 by 4096 is exactly kMaxPixels.
        if (static_cast<long long>(w) * h > kMaxPixels) return E_INVALIDARG;
        BITMAPINFO bmi{};
        // The negative height makes the bitmap top-down, so its row 0 matches row 0 of the
        // picture. With 32 bits per pixel the rows have no padding, which is why y * w + x below
        // finds a pixel.
        bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dib == nullptr) return E_OUTOFMEMORY;
        auto* to = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < h; ++y) {
            // Nearest-pixel scaling that rounds down: 100 rows drawn at a height of 50 use row 98
            // for y = 49, and at a height of 200 use row 99 for y = 199. As y stays below h, the
            // result stays below the picture's height.
            int sy = static_cast<int>(static_cast<long long>(y) * m_picture.height / h);
            const std::uint32_t* row = m_picture.pixels.data() + static_cast<std::size_t>(sy) * m_picture.width;
            for (int x = 0; x < w; ++x) {
                int sx = static_cast<int>(static_cast<long long>(x) * m_picture.width / w);
                std::uint32_t p = row[sx];
                if (m_picture.hasAlpha) {
                    // AlphaBlend takes premultiplied pixels.
                    unsigned a = p >> 24;
                    // Adding 127 before dividing by 255 rounds to nearest: 200 at alpha 128 gives
                    // 25727 / 255 = 100. A channel never ends up above alpha, as premultiplied
                    // pixels require, since even 255 gives back exactly alpha.
                    unsigned r = (((p >> 16) & 0xFF) * a + 127) / 255;
                    unsigned g = (((p >> 8) & 0xFF) * a + 127) / 255;
                    unsigned b = ((p & 0xFF) * a + 127) / 255;
                    p = (a << 24) | (r << 16) | (g << 8) | b;
                }
                to[static_cast<std::size_t>(y) * w + x] = p;
            }
        }
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, dib);
        BOOL ok = m_picture.hasAlpha ? AlphaBlend(dc, destination->left, destination->top, w, h, memory, 0, 0, w, h,
                                                  BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA})
                                     : BitBlt(dc, destination->left, destination->top, w, h, memory, 0, 0, SRCCOPY);
        // The old object goes back first: a bitmap still selected into a device context cannot be
        // deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(dib);
        return ok ? S_OK : E_FAIL;
    }

    HRESULT PushIntoSink(IImageSink* sink) override {
        if (sink == nullptr) return E_POINTER;
        ImageInfo info;
        GetImageInfo(&info);
        // The order is BeginSink, one PushPixelData with the whole picture, EndSink. If BeginSink
        // fails the sink was never opened, so EndSink is not called.
        HRESULT hr = sink->BeginSink(&info, nullptr);
        if (FAILED(hr)) return hr;
        RECT all{0, 0, m_picture.width, m_picture.height};
        BitmapData data{static_cast<UINT>(m_picture.width),
                        static_cast<UINT>(m_picture.height),
                        m_picture.width * 4,
                        info.PixelFormat,
                        m_picture.pixels.data(),
                        0};
        hr = sink->PushPixelData(&all, &data, TRUE);
        // EndSink is called even if the push failed, and the failure is passed on; EncodeSink then
        // closes without writing anything.
        return sink->EndSink(hr);
    }

private:
    ~Image() override = default;
    Picture m_picture;
    GUID m_format;
};

// ---- Encoders -----------------------------------------------------------------------------

class Encoder;

// Gathers pushed pixels into a full picture in memory; nothing reaches the encoder before EndSink,
// so rectangles may arrive in any order and an abandoned sink writes nothing. It holds a counted
// reference, so the caller may release the encoder while the sink is in use.
class EncodeSink final : public ComObject<IImageSink> {
public:
    explicit EncodeSink(Encoder* encoder);
    HRESULT QueryInterface(const IID& iid, void** object) override { return Answer(iid, IID_IImageSink, object); }
    HRESULT BeginSink(ImageInfo* info, RECT* subarea) override;
    HRESULT EndSink(HRESULT status) override;
    HRESULT PushPixelData(const RECT* rect, BitmapData* data, BOOL lastPass) override;

private:
    ~EncodeSink() override;
    Encoder* m_encoder;
    Picture m_picture;
    bool m_begun = false;
};

// Writes to m_stream if there is one and otherwise to the file m_file. The target is touched only
// in Write, so a file name that cannot be opened shows up as an error from EndSink, not when the
// encoder is made.
class Encoder final : public ComObject<IImageEncoder> {
public:
    Encoder(Kind kind, std::wstring fileName, IStream* stream)
        : m_kind(kind), m_file(std::move(fileName)), m_stream(stream) {
        if (m_stream) m_stream->AddRef();
    }
    HRESULT QueryInterface(const IID& iid, void** object) override { return Answer(iid, IID_IImageEncoder, object); }

    HRESULT GetEncodeSink(IImageSink** sink) override {
        if (sink == nullptr) return E_POINTER;
        // Ending the encoder blocks new sinks here, and the same flag in Write stops sinks handed
        // out earlier.
        if (m_terminated) return E_UNEXPECTED;
        *sink = new EncodeSink(this);
        return S_OK;
    }

    HRESULT SetEncoderParameters(const EncoderParameters* parameters) override {
        if (parameters == nullptr) return E_INVALIDARG;
        for (UINT i = 0; i < parameters->Count; ++i) {
            const EncoderParameter& p = parameters->Parameter[i];
            // Parameters with other ids are skipped without error. If quality appears twice the
            // later value wins, and a valid value stays set even when a following entry is
            // rejected.
            if (p.Guid != EncoderQuality) continue;
            if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues < 1 || p.Value == nullptr)
                return E_INVALIDARG;
            LONG q = *static_cast<const LONG*>(p.Value);
            if (q < 0 || q > 100) return E_INVALIDARG;
            m_quality = q;
        }
        return S_OK;
    }

    HRESULT TerminateEncoder() override {
        m_terminated = true;
        return S_OK;
    }

    int Quality() const { return m_quality; }

    // Encodes and writes the picture (EndSink of the sink).
    HRESULT Write(const Picture& picture) {
        if (m_terminated) return E_UNEXPECTED;
        std::vector<std::uint8_t> bytes;
        bool encoded = m_kind == Kind::Jpeg  ? EncodeJpeg(picture, m_quality, &bytes)
                       : m_kind == Kind::Bmp ? EncodeBmp(picture, &bytes)
                                             : EncodePng(picture, &bytes);
        // Encoding is finished in memory before the target is opened, so a picture that cannot be
        // encoded leaves an existing file as it was.
        if (!encoded) return E_FAIL;
        if (m_stream != nullptr) {
            ULONG written = 0;
            // Bytes go in at the stream's current position, with no seek before or after. A write
            // that succeeds but takes fewer bytes is reported as a full medium.
            HRESULT hr = m_stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
            return FAILED(hr) ? hr : (written == bytes.size() ? S_OK : STG_E_MEDIUMFULL);
        }
        // CREATE_ALWAYS empties an existing file at once, so its old content is gone even if the
        // write below fails. ReplaceFile, used for host paths, keeps it.
        HANDLE file =
            CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE || file == nullptr) return HRESULT_FROM_WIN32(GetLastError());
        DWORD written = 0;
        BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        // Saved now because CloseHandle and DeleteFileW may overwrite the last error.
        DWORD error = GetLastError();
        CloseHandle(file);
        if (!ok || written != bytes.size()) {
            // A half-written picture is worse than none.
            DeleteFileW(m_file.c_str());
            return ok ? STG_E_MEDIUMFULL : HRESULT_FROM_WIN32(error);
        }
        return S_OK;
    }

private:
    ~Encoder() override {
        if (m_stream) m_stream->Release();
    }
    Kind m_kind;
    std::wstring m_file;
    IStream* m_stream;
    int m_quality = kDefaultJpegQuality;
    bool m_terminated = false;
};

// Defined down here because AddRef and Release need the full Encoder class, which is only declared
// above EncodeSink.
EncodeSink::EncodeSink(Encoder* encoder) : m_encoder(encoder) { m_encoder->AddRef(); }
EncodeSink::~EncodeSink() { m_encoder->Release(); }

HRESULT EncodeSink::BeginSink(ImageInfo* info, RECT* subarea) {
    if (info == nullptr) return E_POINTER;
    if (info->Width == 0 || info->Height == 0 || info->Width > static_cast<UINT>(kMaxSide) ||
        info->Height > static_cast<UINT>(kMaxSide) || static_cast<long long>(info->Width) * info->Height > kMaxPixels) {
        return E_INVALIDARG;
    }
    if (subarea != nullptr) *subarea = RECT{0, 0, static_cast<LONG>(info->Width), static_cast<LONG>(info->Height)};
    m_picture = Picture{};
    m_picture.width = static_cast<int>(info->Width);
    m_picture.height = static_cast<int>(info->Height);
    // Alpha is decided by the flag, not by the pixel format in info.
    m_picture.hasAlpha = (info->Flags & ImageFlagsHasAlpha) != 0;
    // Areas that are never pushed come out opaque black.
    m_picture.pixels.assign(static_cast<std::size_t>(m_picture.width) * m_picture.height, 0xFF000000u);
    m_begun = true;
    return S_OK;
}

// rect is in picture coordinates, while Scan0 points at the pixel for the rectangle's top left
// corner. The last-pass flag is ignored, so a picture may arrive in several pushes, and where they
// overlap the later one wins.
HRESULT EncodeSink::PushPixelData(const RECT* rect, BitmapData* data, BOOL) {
    if (!m_begun) return E_UNEXPECTED;
    if (rect == nullptr || data == nullptr || data->Scan0 == nullptr) return E_POINTER;
    RECT r = *rect;
    if (r.left < 0 || r.top < 0 || r.right > m_picture.width || r.bottom > m_picture.height || r.left >= r.right ||
        r.top >= r.bottom || static_cast<LONG>(data->Width) < r.right - r.left ||
        static_cast<LONG>(data->Height) < r.bottom - r.top) {
        return E_INVALIDARG;
    }
    int bytesPerPixel = data->PixelFormat == PixelFormat24bppRGB ? 3 : 4;
    if (data->PixelFormat != PixelFormat24bppRGB && data->PixelFormat != PixelFormat32bppRGB &&
        data->PixelFormat != PixelFormat32bppARGB) {
        return E_INVALIDARG;
    }
    const auto* scan = static_cast<const std::uint8_t*>(data->Scan0);
    for (LONG y = r.top; y < r.bottom; ++y) {
        // Stride is signed and the cast keeps the sign, so a bottom-up source works if Scan0
        // points at its top row. With top = 10, picture row 12 is read at 2 * Stride.
        const std::uint8_t* row = scan + static_cast<std::ptrdiff_t>(y - r.top) * data->Stride;
        std::uint32_t* to = m_picture.pixels.data() + static_cast<std::size_t>(y) * m_picture.width;
        if (bytesPerPixel == 4) {
            // The sink keeps the same 0xAARRGGBB words: rows are copied as they are (for
            // 32bppRGB the alpha byte is ignored, as the picture has no alpha).
            std::memcpy(to + r.left, row, static_cast<std::size_t>(r.right - r.left) * 4);
            continue;
        }
        for (LONG x = r.left; x < r.right; ++x, row += bytesPerPixel) {
            std::uint32_t alpha = data->PixelFormat == PixelFormat32bppARGB ? row[3] : 0xFF;
            // In memory a 24-bit pixel runs blue, green, red: the bytes 0x10, 0x20, 0x30 become
            // 0xFF302010.
            to[x] = (alpha << 24) | (static_cast<std::uint32_t>(row[2]) << 16) |
                    (static_cast<std::uint32_t>(row[1]) << 8) | row[0];
        }
    }
    return S_OK;
}

HRESULT EncodeSink::EndSink(HRESULT status) {
    if (!m_begun) return E_UNEXPECTED;
    // Cleared first, so a second EndSink fails with E_UNEXPECTED, and the sink needs a new
    // BeginSink whether the write works or not.
    m_begun = false;
    if (FAILED(status)) return status;
    return m_encoder->Write(m_picture);
}

// ---- The factory --------------------------------------------------------------------------

HRESULT CodecList(const Codec* codecs, std::size_t n, UINT* count, ImageCodecInfo** list) {
    // The list is one allocation: the ImageCodecInfo array first, then the strings its entries
    // point to. The caller therefore frees everything with a single CoTaskMemFree on the list.
    if (count == nullptr || list == nullptr) return E_POINTER;
    std::vector<const Codec*> chosen;
    for (std::size_t i = 0; i < n; ++i) {
        if (Installed(codecs[i])) chosen.push_back(&codecs[i]);
    }
    std::size_t textChars = 0;
    for (const Codec* c : chosen) {
        // The 3 covers the terminators of the three strings; the PNG row needs 18 + 5 + 9 + 3 = 35
        // characters. The strings counted here must be the ones placed below, or the copies would
        // overrun the block.
        textChars += std::wcslen(c->name) + std::wcslen(c->extensions) + std::wcslen(c->mime) + 3;
    }
    std::size_t bytes = chosen.size() * sizeof(ImageCodecInfo) + textChars * sizeof(wchar_t);
    // With no codec left bytes is 0, yet CoTaskMemAlloc still asks for one byte, so the call can
    // succeed with a count of 0 and a list that the caller frees as usual.
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(bytes));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + chosen.size() * sizeof(ImageCodecInfo));
    auto place = [&text](const wchar_t* s) {
        const wchar_t* start = text;
        std::size_t len = std::wcslen(s);
        std::wmemcpy(text, s, len + 1);
        text += len + 1;
        return start;
    };
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Codec& c = *chosen[i];
        infos[i] = ImageCodecInfo{};
        infos[i].Clsid = c.clsid;
        infos[i].FormatID = c.format;
        infos[i].CodecName = place(c.name);
        infos[i].FilenameExtension = place(c.extensions);
        infos[i].MimeType = place(c.mime);
        infos[i].Version = 1;
    }
    *count = static_cast<UINT>(chosen.size());
    *list = infos;
    return S_OK;
}

// A null, unknown, decoder or hidden id gives nullptr, which the factory turns into
// REGDB_E_CLASSNOTREG. The result points into a static table and is not to be freed.
const Codec* FindEncoder(const CLSID* clsid) {
    if (clsid == nullptr) return nullptr;
    for (const Codec& c : kEncoders) {
        if (c.clsid == *clsid && Installed(c)) return &c;
    }
    return nullptr;
}

class Factory final : public ComObject<IImagingFactory> {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override { return Answer(iid, IID_IImagingFactory, object); }

    HRESULT CreateImageFromStream(IStream* stream, IImage** image) override {
        if (stream == nullptr || image == nullptr) return E_POINTER;
        *image = nullptr;
        // Reading starts at the beginning wherever the caller left the position, and the position
        // is not put back afterwards.
        LARGE_INTEGER zero{};
        HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        for (;;) {
            ULONG got = 0;
            hr = stream->Read(chunk, sizeof(chunk), &got);
            if (FAILED(hr)) return hr;
            if (bytes.size() + got > kMaxStreamBytes) return E_OUTOFMEMORY;
            bytes.insert(bytes.end(), chunk, chunk + got);
            // A chunk that is not filled marks the end. A stream of exactly 131072 bytes takes a
            // third read that returns 0 bytes; the S_FALSE of a short read is a success code and
            // does not trip FAILED.
            if (got < sizeof(chunk)) break;
        }
        Picture picture;
        GUID format = GUID_NULL;
        switch (Sniff(bytes.data(), bytes.size())) {
            case Format::Png:
                if (!DecodePng(bytes.data(), bytes.size(), &picture)) return E_FAIL;
                format = ImageFormatPNG;
                break;
            case Format::Bmp:
                if (!DecodeBmp(bytes.data(), bytes.size(), &picture)) return E_FAIL;
                format = ImageFormatBMP;
                break;
            default:
                return E_FAIL;  // no decoder for it
        }
        *image = new Image(std::move(picture), format);
        return S_OK;
    }

    HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) override {
        return CodecList(kEncoders, std::size(kEncoders), count, encoders);
    }
    HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) override {
        return CodecList(kDecoders, std::size(kDecoders), count, decoders);
    }

    HRESULT CreateImageEncoderToFile(const CLSID* clsid, const wchar_t* fileName, IImageEncoder** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (fileName == nullptr || fileName[0] == L'\0') return E_INVALIDARG;
        const Codec* codec = FindEncoder(clsid);
        if (codec == nullptr) return REGDB_E_CLASSNOTREG;
        *result = new Encoder(codec->kind, fileName, nullptr);
        return S_OK;
    }

    // The encoder takes its own reference to the stream, so the caller may release its own once
    // this returns.
    HRESULT CreateImageEncoderToStream(const CLSID* clsid, IStream* stream, IImageEncoder** result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        if (stream == nullptr) return E_INVALIDARG;
        const Codec* codec = FindEncoder(clsid);
        if (codec == nullptr) return REGDB_E_CLASSNOTREG;
        *result = new Encoder(codec->kind, std::wstring(), stream);
        return S_OK;
    }

private:
    ~Factory() override = default;
};

}  // namespace

HRESULT CreateServer(const CLSID& clsid, const IID& iid, void** object) {
    if (clsid != CLSID_ImagingFactory) return REGDB_E_CLASSNOTREG;
    auto* factory = new Factory;
    HRESULT hr = factory->QueryInterface(iid, object);
    // Drops the reference from new. After a successful QueryInterface the caller's reference
    // remains; after a refused one this deletes the factory.
    factory->Release();
    return hr;
}

}  // namespace platform::imaging

namespace platform {

namespace {

// Copies the pixels into a tightly packed picture. stridePixels counts pixels, not bytes: with
// width 100 and stride 128, row 2 is read from pixel 256 and stored at 200. Callers check first
// that the sides are positive and the stride is not below the width.
imaging::Picture PictureOf(const std::uint32_t* pixels, int width, int height, int stridePixels, bool withAlpha) {
    imaging::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.hasAlpha = withAlpha;
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.pixels.data() + static_cast<std::size_t>(y) * width,
                    pixels + static_cast<std::size_t>(y) * stridePixels, static_cast<std::size_t>(width) * 4);
    }
    return picture;
}

// Writes the bytes to a new file beside `hostPath` and renames it over; nothing of an old
// file is lost when any step fails.
bool ReplaceFile(const std::filesystem::path& hostPath, const std::vector<std::uint8_t>& bytes, std::string* error) {
    std::filesystem::path temp = hostPath;
    // The process id keeps two processes that write the same picture apart. Staying in the same
    // directory lets the later rename replace the target in one step, which it cannot do across
    // file systems.
    temp += ".tmp-" + std::to_string(::getpid());
    // O_EXCL refuses a temporary name that already exists, as when two threads write the same path
    // at once. That failure returns without unlinking, because the file may belong to the other
    // writer.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot create " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Partial writes simply continue; a return of 0 is treated as a full disk so the loop
        // cannot spin.
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the final name does not come to point at contents
    // still unwritten.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), hostPath.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temp.c_str());
        *error = "cannot write " + hostPath.string() + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

bool WritePngFile(const std::filesystem::path& hostPath, const std::uint32_t* pixels, int width, int height,
                  int stridePixels, bool withAlpha) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stridePixels < width) return false;
    std::vector<std::uint8_t> bytes;
    if (!imaging::EncodePng(PictureOf(pixels, width, height, stridePixels, withAlpha), &bytes)) return false;
    std::string error;
    return ReplaceFile(hostPath, bytes, &error);
}

bool PictureFileFormatOf(const std::filesystem::path& hostPath, PictureFileFormat* format) {
    std::string ending = hostPath.extension().string();
    // Lower-casing makes photo.JPG count as .jpg. The lambda takes unsigned char because tolower
    // is undefined for most negative values. A file called just .png has no extension and is
    // refused.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".png") {
        *format = PictureFileFormat::Png;
    } else if (ending == ".jpg" || ending == ".jpeg") {
        *format = PictureFileFormat::Jpeg;
    } else if (ending == ".bmp") {
        *format = PictureFileFormat::Bmp;
    } else {
        return false;
    }
    return true;
}

bool WritePictureFile(const std::filesystem::path& hostPath, const std::uint32_t* pixels, int width, int height,
                      int stridePixels, std::string* error) {
    PictureFileFormat format;
    if (!PictureFileFormatOf(hostPath, &format)) {
        *error = hostPath.string() + " does not end in .png, .jpg, .jpeg or .bmp";
        return false;
    }
    if (pixels == nullptr || width <= 0 || height <= 0 || stridePixels < width) {
        *error = "no picture to write";
        return false;
    }
    // The picture is handed on as having no alpha, whatever the top byte of each pixel holds.
    imaging::Picture picture = PictureOf(pixels, width, height, stridePixels, false);
    std::vector<std::uint8_t> bytes;
    bool encoded = format == PictureFileFormat::Png    ? imaging::EncodePng(picture, &bytes)
                   : format == PictureFileFormat::Jpeg ? imaging::EncodeJpeg(picture, 80, &bytes)
                                                       : imaging::EncodeBmp(picture, &bytes);
    if (!encoded) {
        *error = "cannot encode the picture for " + hostPath.string();
        return false;
    }
    return ReplaceFile(hostPath, bytes, error);
}

bool ReadPngFile(const std::filesystem::path& hostPath, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return false;
    // The extra parentheses round the first iterator stop the line from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    imaging::Picture picture;
    if (!imaging::DecodePng(bytes.data(), bytes.size(), &picture)) return false;
    *pixels = std::move(picture.pixels);
    *width = picture.width;
    *height = picture.height;
    return true;
}

// Affects later listings and encoder creation in the whole process; encoders that already exist
// keep working, and CreateImageFromStream does not look at the set. mimeType must not be null, as
// a std::wstring is built from it.
void SetEncoderInstalledForTesting(const wchar_t* mimeType, bool installed) {
    std::lock_guard<std::mutex> guard(imaging::HiddenLock());
    if (installed) {
        imaging::Hidden().erase(mimeType);
    } else {
        imaging::Hidden().insert(mimeType);
    }
}

}  // namespace platform
