// The imaging stand-in: COM start-up, streams, resources, decoders, encoders, drawing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <filesystem>
#include <vector>

#include "platform/imaging.h"
#include "platform/resource.h"
#include "platform_testing/TempDevice.h"

namespace {

// Checks COM start-up, memory streams, resource lookup and the imaging factory through their
// public calls. Most picture tests build a BMP in memory, decode it through the fixture's factory,
// then draw it or encode it again and inspect the resulting pixels or bytes. The fixture starts
// COM and creates the factory before each test and undoes both afterwards, while images, encoders
// and sinks are released by whichever test or helper obtained them. Streams are read back from the
// start until a read returns less than a full buffer.
std::vector<std::uint8_t> StreamBytes(IStream* stream) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    ULONG got = 0;
    do {
        stream->Read(buf, sizeof(buf), &got);
        out.insert(out.end(), buf, buf + got);
    } while (got == sizeof(buf));
    return out;
}

// The caller owns the returned reference. The stream is left positioned after the written bytes,
// and Decode hands it on without rewinding.
IStream* StreamOf(const std::vector<std::uint8_t>& bytes) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return s;
}

// A BMP file of 24-bit pixels given top-down as 0x00RRGGBB.
std::vector<std::uint8_t> Bmp24(int w, int h, const std::vector<std::uint32_t>& px, bool bottomUp = true) {
    // Rows are padded to a multiple of four bytes: width 3 needs 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes, of which 9 hold pixels.
    int stride = ((w * 24 + 31) / 32) * 4;
    // The pixels follow a 14-byte file header and a 40-byte info header, 54 bytes together. Zero
    // filling also sets the row padding and the header fields not written below, such as
    // compression.
    std::vector<std::uint8_t> b(54 + static_cast<std::size_t>(stride) * h, 0);
    // Copies the value in host byte order, which matches the format's little-endian fields only on
    // a little-endian host.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    // A negative height marks the rows as stored top-down.
    put32(22, static_cast<std::uint32_t>(bottomUp ? h : -h));
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<std::uint32_t>(stride * h));
    for (int y = 0; y < h; ++y) {
        // With h = 2 and bottomUp, picture row 0 lands in file row 1 and row 1 in file row 0.
        int fileRow = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = px[static_cast<std::size_t>(y) * w + x];
            std::uint8_t* q = &b[54 + static_cast<std::size_t>(fileRow) * stride + x * 3];
            // The file stores each pixel as blue, green, red.
            q[0] = p & 0xFF;
            q[1] = (p >> 8) & 0xFF;
            q[2] = (p >> 16) & 0xFF;
        }
    }
    return b;
}

class Imaging : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&m_factory)),
                  S_OK);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so the factory may be null. It is released while
        // COM is still initialised.
        if (m_factory) m_factory->Release();
        CoUninitialize();
    }
    // Returns an image the caller must release, or null on failure. The local stream reference is
    // dropped before the image is used, so the image cannot rely on it.
    IImage* Decode(const std::vector<std::uint8_t>& bytes) {
        IStream* s = StreamOf(bytes);
        IImage* image = nullptr;
        HRESULT hr = m_factory->CreateImageFromStream(s, &image);
        s->Release();
        return SUCCEEDED(hr) ? image : nullptr;
    }
    // Follows the encoder's call order: parameters first, then the sink, the push, and
    // TerminateEncoder once the sink is released. A null quality skips the parameters and leaves
    // the encoder at its default.
    std::vector<std::uint8_t> Encode(IImage* image, const wchar_t* mime, LONG* quality = nullptr) {
        CLSID clsid = Encoder(mime);
        IStream* out = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &out);
        IImageEncoder* encoder = nullptr;
        EXPECT_EQ(m_factory->CreateImageEncoderToStream(&clsid, out, &encoder), S_OK);
        if (quality != nullptr) {
            // The parameter holds a pointer to the caller's LONG, not its value.
            EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, quality}}};
            EXPECT_EQ(encoder->SetEncoderParameters(&params), S_OK);
        }
        IImageSink* sink = nullptr;
        encoder->GetEncodeSink(&sink);
        EXPECT_EQ(image->PushIntoSink(sink), S_OK);
        sink->Release();
        encoder->TerminateEncoder();
        encoder->Release();
        // Read only after the encoder has finished; the reference held here keeps the stream alive
        // until then.
        std::vector<std::uint8_t> bytes = StreamBytes(out);
        out->Release();
        return bytes;
    }
    // Gives GUID_NULL when no installed encoder has exactly this MIME type. The id is copied out
    // before the list is freed.
    CLSID Encoder(const wchar_t* mime) {
        UINT count = 0;
        ImageCodecInfo* list = nullptr;
        EXPECT_EQ(m_factory->GetInstalledEncoders(&count, &list), S_OK);
        CLSID found = GUID_NULL;
        for (UINT i = 0; i < count; ++i) {
            if (std::wcscmp(list[i].MimeType, mime) == 0) found = list[i].Clsid;
        }
        CoTaskMemFree(list);
        return found;
    }
    IImagingFactory* m_factory = nullptr;
};

TEST(Com, StartUpIsPerThreadAndCounted) {
    // A new thread starts with COM uninitialised, whatever the test runner's own thread has done.
    std::thread([] {
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        // An interface id stands in for a class id that no server provides.
        EXPECT_EQ(CoCreateInstance(IID_IStream, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  REGDB_E_CLASSNOTREG);
        // The S_OK and S_FALSE calls each count and need their own CoUninitialize; the refused
        // mode change does not. After both, creation fails again.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_NOTINITIALIZED);
    }).join();
}

TEST(Com, StreamsOnMovableMemoryFreeTheirBlockWhenAsked) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), "abcd", 4);
    // FALSE here means the lock count has dropped to zero, not that the call failed.
    EXPECT_FALSE(GlobalUnlock(block));
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &s), S_OK);
    LARGE_INTEGER two{};
    two.QuadPart = 2;
    // Three bytes written from offset 2 end at 5, one past the 4-byte block, so the stream has to
    // enlarge it under the same handle.
    s->Seek(two, STREAM_SEEK_SET, nullptr);
    s->Write("XYZ", 3, nullptr);  // grows the block
    EXPECT_EQ(GlobalSize(block), 5u);
    std::vector<std::uint8_t> all = StreamBytes(s);
    EXPECT_EQ(std::string(all.begin(), all.end()), "abXYZ");
    LARGE_INTEGER back{};
    // Reading everything back left the position at 5, so moving by -10 would land before the
    // start.
    back.QuadPart = -10;
    EXPECT_NE(s->Seek(back, STREAM_SEEK_CUR, nullptr), S_OK);
    s->Release();
    EXPECT_EQ(GlobalSize(block), 0u) << "the block went with the stream";
    // GlobalFree returns the handle when it fails, so this shows that the block is already gone.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, std::size_t(1) << 40), nullptr);
}

TEST(Resources, FoundByNameWhateverItsCase) {
    // Static because the table keeps the pointer after the test has ended.
    static const unsigned char bytes[] = {1, 2, 3};
    ASSERT_TRUE(PLAT_RegisterResource(L"RC_TEST_THING", RT_RCDATA, LANG_GERMAN_GERMANY, bytes, 3));
    HRSRC r = FindResourceW(nullptr, L"rc_test_thing", RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), 3u);
    // Equal addresses, not just equal contents: loading returns the registered memory itself.
    EXPECT_EQ(LockResource(LoadResource(nullptr, r)), bytes);
    EXPECT_EQ(FindResourceW(nullptr, L"RC_UP_ARROW", RT_RCDATA), nullptr);
    // The right name under another type must not match.
    EXPECT_EQ(FindResourceW(nullptr, L"RC_TEST_THING", MAKEINTRESOURCEW(3)), nullptr);
}

TEST_F(Imaging, BmpDecodesBothRowOrdersAndPaddedRows) {
    // Three pixels per row take 9 bytes and force 3 bytes of padding, and six distinct colours
    // expose swapped rows or channels.
    std::vector<std::uint32_t> px = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
    for (bool bottomUp : {true, false}) {
        IImage* image = Decode(Bmp24(3, 2, px, bottomUp));
        ASSERT_NE(image, nullptr);
        ImageInfo info{};
        image->GetImageInfo(&info);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 2u);
        EXPECT_EQ(info.Flags & ImageFlagsHasAlpha, 0u);
        // Re-encoding as BMP gives the same pixels back in a standard bottom-up file.
        std::vector<std::uint8_t> out = Encode(image, L"image/bmp");
        // Compares whole files, so header fields and zeroed padding must agree as well as the
        // pixels.
        EXPECT_EQ(out, Bmp24(3, 2, px, true));
        image->Release();
    }
}

TEST_F(Imaging, MalformedPicturesAreRefused) {
    std::vector<std::uint8_t> good = Bmp24(2, 2, {1, 2, 3, 4});
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Each case changes one header byte of a valid file. For the offset, 0xFF at byte 11 turns 54
    // into 0xFF36 = 65334, far beyond the 70-byte file.
    const Case cases[] = {{"8 bits per pixel", 28, 8},
                          {"compressed", 30, 1},
                          {"two planes", 26, 2},
                          {"offset past the end", 11, 0xFF},
                          {"zero width", 18, 0}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        bad[c.at] = c.value;
        // Width is a four-byte field, so its other bytes are cleared too.
        if (c.at == 18) bad[19] = bad[20] = bad[21] = 0;
        EXPECT_EQ(Decode(bad), nullptr) << c.what;
    }
    // The missing byte is only padding, since each row has 6 pixel bytes in a stride of 8; the
    // file is still refused.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    EXPECT_EQ(Decode(truncated), nullptr);
    // A valid PNG signature, cut off inside the length of the first chunk.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
    EXPECT_EQ(Decode(png), nullptr);
    EXPECT_EQ(Decode({'G', 'I', 'F', '8'}), nullptr);
    EXPECT_EQ(Decode({}), nullptr);
}

TEST_F(Imaging, PngKeepsItsColourTypeAndDrawHonoursAlpha) {
    std::vector<std::uint32_t> rgb = {0xFF0000, 0x00FF00};
    IImage* opaque = Decode(Bmp24(2, 1, rgb));
    ASSERT_NE(opaque, nullptr);
    std::vector<std::uint8_t> png = Encode(opaque, L"image/png");
    opaque->Release();
    // Byte 25 is the colour type: 8 signature bytes, 8 of chunk length and name, 4 each for width
    // and height, and 1 for bit depth come before it.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 2) << "an opaque picture is written as an RGB PNG";

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 1);  // black
    HGDIOBJ old = SelectObject(dc, bitmap);
    IImage* image = Decode(png);
    ASSERT_NE(image, nullptr);
    // The right edge is exclusive, so the two-pixel picture covers x = 1 and 2 unscaled, and x = 0
    // and 3 stay black.
    RECT where{1, 0, 3, 1};
    EXPECT_EQ(image->Draw(dc, &where, nullptr), S_OK);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0, 0, 0));
    image->Release();

    // An RGBA picture blends: half-transparent white over black gives mid grey, a clear
    // pixel leaves the DC alone.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("imaging-rgba-" + std::to_string(getpid()) + ".png");
    // Alpha is the top byte: 0x80 is about half, 0x00 fully clear.
    std::uint32_t pixels[2] = {0x80FFFFFFu, 0x00FF0000u};
    ASSERT_TRUE(platform::WritePngFile(file, pixels, 2, 1, 2, true));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> rgba((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    EXPECT_EQ(rgba[25], 6) << "RGBA colour type";
    image = Decode(rgba);
    ASSERT_NE(image, nullptr);
    ImageInfo info{};
    image->GetImageInfo(&info);
    EXPECT_NE(info.Flags & ImageFlagsHasAlpha, 0u);
    RECT at{0, 0, 2, 1};
    EXPECT_EQ(image->Draw(dc, &at, nullptr), S_OK);
    // Pixel 0 was still black, so 255 * 128 / 255 + 0 gives 128.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0)) << "the clear pixel leaves what was drawn before";
    // Even a source rectangle equal to the whole picture is refused.
    EXPECT_EQ(image->Draw(dc, &at, &at), E_INVALIDARG) << "source rectangles are not supported";
    image->Release();
    // The bitmap must be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The first value of the luminance quantisation table tells the quality libjpeg used.
int FirstLuminanceQuantiser(const std::vector<std::uint8_t>& jpeg) {
    // Adding to i rather than subtracting from size() avoids unsigned wrap-around on input shorter
    // than 5 bytes.
    for (std::size_t i = 0; i + 5 < jpeg.size(); ++i) {
        // After the FF DB marker come two length bytes and one precision and table id byte, so the
        // first value sits at offset 5.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) return jpeg[i + 5];
    }
    return -1;
}

TEST_F(Imaging, JpegQualityComesFromTheEncoderParameter) {
    std::vector<std::uint32_t> px(16 * 16, 0x336699);
    IImage* image = Decode(Bmp24(16, 16, px));
    ASSERT_NE(image, nullptr);
    LONG quality = 80;
    std::vector<std::uint8_t> q80 = Encode(image, L"image/jpeg", &quality);
    // No quality is passed, so this checks that the default is 75.
    std::vector<std::uint8_t> q75 = Encode(image, L"image/jpeg");
    ASSERT_GT(q80.size(), 100u);
    EXPECT_EQ(q80[0], 0xFF);
    EXPECT_EQ(q80[1], 0xD8);
    // libjpeg scales the standard table's 16 by (200 - 2q) %: 6 at quality 80, 8 at 75.
    EXPECT_EQ(FirstLuminanceQuantiser(q80), 6);
    EXPECT_EQ(FirstLuminanceQuantiser(q75), 8);

    CLSID jpeg = Encoder(L"image/jpeg");
    IImageEncoder* encoder = nullptr;
    IStream* sink = StreamOf({});
    ASSERT_EQ(m_factory->CreateImageEncoderToStream(&jpeg, sink, &encoder), S_OK);
    sink->Release();  // the encoder holds its own reference
    // One above the highest quality, 100.
    LONG bad = 101;
    EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &bad}}};
    EXPECT_EQ(encoder->SetEncoderParameters(&params), E_INVALIDARG);
    encoder->Release();
    image->Release();
}

TEST_F(Imaging, EncodersWriteDeviceFilesAndMissingOnesCannotBeCreated) {
    platform_testing::TempDevice device;
    IImage* image = Decode(Bmp24(2, 2, {1, 2, 3, 4}));
    ASSERT_NE(image, nullptr);
    CLSID bmp = Encoder(L"image/bmp");
    IImageEncoder* encoder = nullptr;
    ASSERT_EQ(m_factory->CreateImageEncoderToFile(&bmp, L"\\shot.bmp", &encoder), S_OK);
    IImageSink* sink = nullptr;
    encoder->GetEncodeSink(&sink);
    EXPECT_EQ(image->PushIntoSink(sink), S_OK);
    sink->Release();
    // This path does not call TerminateEncoder; the file is read back once sink and encoder are
    // released.
    encoder->Release();
    EXPECT_EQ(device.ReadFile(L"\\shot.bmp").substr(0, 2), "BM");

    // Creating the encoder succeeds even though the folder is missing; the error appears only when
    // the picture is pushed.
    ASSERT_EQ(m_factory->CreateImageEncoderToFile(&bmp, L"\\no such folder\\shot.bmp", &encoder), S_OK);
    encoder->GetEncodeSink(&sink);
    EXPECT_TRUE(FAILED(image->PushIntoSink(sink))) << "a file that cannot be written fails the push";
    sink->Release();
    encoder->Release();

    platform::SetEncoderInstalledForTesting(L"image/jpeg", false);
    EXPECT_EQ(Encoder(L"image/jpeg"), GUID_NULL);
    // The same null id that Encoder returns for a missing codec, so a caller that passes it on
    // gets a clear failure.
    CLSID none = GUID_NULL;
    EXPECT_EQ(m_factory->CreateImageEncoderToFile(&none, L"\\x.jpg", &encoder), REGDB_E_CLASSNOTREG);
    // Restored so that later tests in this process can find the JPEG encoder.
    platform::SetEncoderInstalledForTesting(L"image/jpeg", true);
    EXPECT_NE(Encoder(L"image/jpeg"), GUID_NULL);
    image->Release();
}

}  // namespace
