// CImage, the IMG_ functions and the picture name table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/resource.h"
#include "platform_testing/TempDevice.h"
#include "ui/Image.h"

namespace {

// A memory DC with a w x h bitmap of one colour.
class Canvas {
public:
    // Keeps the bitmap that SelectObject returns, because the destructor has to put it back before
    // it can delete ours.
    Canvas(int w, int h, COLORREF fill) {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, w, h);
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all{0, 0, w, h};
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(m_dc, &all, b);
        DeleteObject(b);
    }
    // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the old
    // one is selected first, then the bitmap and the DC are freed.
    ~Canvas() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 3 x 2 RGBA PNG registered as a resource of the test program.
const std::vector<std::uint8_t>& TestPicture() {
    // Encoded once per process. The static vector is never changed afterwards, so the data pointer
    // that SetUp registers stays valid for every test.
    static std::vector<std::uint8_t> bytes = [] {
        // The process id in the name keeps test programs running at the same time from overwriting
        // each other's file.
        std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("ui-image-" + std::to_string(getpid()) + ".png");
        // Pixels are 0xAARRGGBB in rows from the top: red, green and clear, then blue, white and
        // black with alpha 0x80.
        std::uint32_t px[6] = {0xFFFF0000u, 0xFF00FF00u, 0x00000000u, 0xFF0000FFu, 0xFFFFFFFFu, 0x80000000u};
        EXPECT_TRUE(platform::WritePngFile(file, px, 3, 2, 3, true));
        std::vector<std::uint8_t> b = ReadAll(file);
        std::filesystem::remove(file);
        return b;
    }();
    return bytes;
}

class ImageTest : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so the tests may rely on a started
    // library.
    void SetUp() override {
        const std::vector<std::uint8_t>& png = TestPicture();
        PLAT_RegisterResource(L"RC_TEST_PICTURE", RT_RCDATA, LANG_GERMAN_GERMANY, png.data(),
                              static_cast<DWORD>(png.size()));
        IMG_Init();
        ASSERT_TRUE(IMG_IsAvailable());
    }
    // Runs after a failed test too. Overrides and defaults live in a table shared by the whole
    // process, so they are put back here. Some tests have already called IMG_DeInit themselves, so
    // the call must tolerate being repeated.
    void TearDown() override {
        IMG_DeInit();
        IMG_ClearImageOverrides();
        IMG_SetImageDefault(L"SHELL_LOGO", L"RC_SHELL_LOGO_QRT");
    }
};

TEST_F(ImageTest, ResourcesLoadMeasureAndDraw) {
    CImage* image = IMG_LoadResource(L"RC_TEST_PICTURE");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetHeight(), 2);
    // The canvas is larger than the picture, which leaves blue pixels around it to show that
    // nothing is drawn outside.
    Canvas c(6, 4, RGB(0, 0, 255));
    image->Draw(c.dc(), 2, 1);
    // The picture's corner lands on (2, 1), so its pixel (x, y) is read back at (2 + x, 1 + y).
    EXPECT_EQ(GetPixel(c.dc(), 2, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc(), 3, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(c.dc(), 4, 1), RGB(0, 0, 255)) << "a transparent pixel keeps the background";
    // Black at alpha 128 leaves 255 * (255 - 128) / 255 = 127 of the blue background.
    EXPECT_EQ(GetPixel(c.dc(), 4, 2), RGB(0, 0, 127)) << "half-transparent black nearly halves it";
    EXPECT_EQ(GetPixel(c.dc(), 1, 1), RGB(0, 0, 255));
    delete image;

    // A name the program does not carry gives an empty picture that draws nothing.
    CImage* missing = IMG_LoadResource(L"RC_UP_ARROW");
    // A failed load still returns an object. Callers tell it by a null m_pImage or a size of 0,
    // and they still have to delete it.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_pImage, nullptr);
    EXPECT_EQ(missing->GetWidth(), 0);
    EXPECT_EQ(missing->GetHeight(), 0);
    Canvas d(4, 4, RGB(9, 9, 9));
    missing->Draw(d.dc(), 0, 0);
    EXPECT_EQ(GetPixel(d.dc(), 0, 0), RGB(9, 9, 9));
    EXPECT_FALSE(missing->SaveAsBmp(L"\\x.bmp"));
    delete missing;
}

TEST_F(ImageTest, NothingWorksWhileTheLibraryIsUnavailable) {
    // Loaded before the stop on purpose: the test needs a picture that is still held when the
    // library goes away.
    CImage* loaded = IMG_LoadResource(L"RC_TEST_PICTURE");
    ASSERT_EQ(loaded->GetWidth(), 3);
    IMG_DeInit();
    EXPECT_FALSE(IMG_IsAvailable());
    EXPECT_EQ(loaded->GetWidth(), 0) << "a picture that outlives IMG_DeInit reports size 0";
    Canvas c(4, 4, RGB(9, 9, 9));
    loaded->Draw(c.dc(), 0, 0);
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), RGB(9, 9, 9));
    platform_testing::TempDevice device;
    EXPECT_FALSE(loaded->SaveAsBmp(L"\\x.bmp"));
    // A refused save must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(device.Host(L"\\x.bmp")));
    delete loaded;
    CImage* none = IMG_LoadResource(L"RC_TEST_PICTURE");
    EXPECT_EQ(none->m_pImage, nullptr);
    delete none;
    // Like a load, a capture without the library gives an empty object rather than null, and the
    // caller owns it.
    CImage* capture = IMG_CaptureWindow(c.dc(), 4, 4);
    EXPECT_EQ(capture->m_pImage, nullptr);
    delete capture;
    IMG_DeInit();  // a second stop is harmless
}

TEST_F(ImageTest, CapturesAreStandard24BitBitmaps) {
    struct Case {
        int width, height;
        // Bytes per row of 24-bit pixels, rounded up to a multiple of 4: 801 * 3 = 2403 becomes
        // 2404, 1 * 3 becomes 4, and 800 * 3 = 2400 needs no padding.
        std::uint32_t rowBytes;
    };
    for (const Case& k : {Case{800, 480, 2400}, Case{801, 3, 2404}, Case{1, 1, 4}}) {
        Canvas c(k.width, k.height, RGB(10, 20, 30));
        IStream* stream = IMG_CaptureToBitmapStream(c.dc(), k.width, k.height);
        ASSERT_NE(stream, nullptr);
        std::vector<std::uint8_t> file;
        LARGE_INTEGER zero{};
        // Rewinds first, so the test does not depend on where the capture left the stream
        // position.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::uint8_t buffer[65536];
        ULONG got = 0;
        // A short read marks the end. The 800 x 480 file has 1152054 bytes: 17 full buffers, then
        // 37942 bytes that end the loop. A size that is an exact multiple of the buffer would end
        // with a read of 0 bytes.
        do {
            stream->Read(buffer, sizeof(buffer), &got);
            file.insert(file.end(), buffer, buffer + got);
        } while (got == sizeof(buffer));
        // Released before the checks, so that a fatal assertion cannot leak the stream.
        stream->Release();
        // Copies the bytes instead of casting a pointer, because header fields such as the one at
        // offset 2 are not aligned to 4. The value comes out in the host's byte order, which has
        // to be little-endian like the file.
        auto u32 = [&](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, &file[at], 4);
            return v;
        };
        std::uint32_t imageSize = k.rowBytes * static_cast<std::uint32_t>(k.height);
        // Fatal, because the checks below index into the vector without testing its length.
        ASSERT_EQ(file.size(), 54u + imageSize) << k.width;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32(2), 54u + imageSize);
        EXPECT_EQ(u32(6), 0u) << "reserved words";
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(14), 40u);
        EXPECT_EQ(u32(18), static_cast<std::uint32_t>(k.width));
        EXPECT_EQ(u32(22), static_cast<std::uint32_t>(k.height)) << "positive: rows bottom-up";
        // Planes and bits per pixel are 16-bit fields, so they are put together from two bytes,
        // low byte first.
        EXPECT_EQ(file[26] | (file[27] << 8), 1);
        EXPECT_EQ(file[28] | (file[29] << 8), 24);
        EXPECT_EQ(u32(30), 0u);
        EXPECT_EQ(u32(34), imageSize);
        for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32(at), 0u);
        EXPECT_EQ(file[54], 30) << "blue first";
        EXPECT_EQ(file[56], 10);
    }
    // The bitmap's last row in the file is the top of the DC.
    Canvas c(2, 2, RGB(0, 0, 0));
    SetPixel(c.dc(), 0, 0, RGB(255, 1, 2));
    IStream* stream = IMG_CaptureToBitmapStream(c.dc(), 2, 2);
    // Exactly the whole file: 54 header bytes and two rows of 2 * 3 = 6 bytes, each padded to 8.
    std::uint8_t file[70];
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    stream->Read(file, sizeof(file), nullptr);
    stream->Release();
    EXPECT_EQ(file[54 + 8], 2) << "second row of 8 bytes, blue first";
    EXPECT_EQ(file[54 + 10], 255);
    // The first row in the file is the bottom of the DC, which stayed black.
    EXPECT_EQ(file[54], 0);
    EXPECT_EQ(IMG_CaptureToBitmapStream(c.dc(), 0, 5), nullptr);
    // Sizes whose row or file size does not fit 32 bits are refused before anything is sized.
    EXPECT_EQ(IMG_CaptureToBitmapStream(c.dc(), 89478486, 1), nullptr);
    // Here a single row is already too large: 0x7FFFFFFF * 3 = 6442450941 bytes, above the 32-bit
    // limit of 4294967295.
    EXPECT_EQ(IMG_CaptureToBitmapStream(c.dc(), 0x7FFFFFFF, 0x7FFFFFFF), nullptr);
}

TEST_F(ImageTest, SavesWriteBmpAndJpegOfQuality80) {
    platform_testing::TempDevice device;
    Canvas c(32, 16, RGB(200, 100, 50));
    CImage* capture = IMG_CaptureWindow(c.dc(), 32, 16);
    ASSERT_NE(capture->m_pImage, nullptr);
    EXPECT_EQ(capture->GetWidth(), 32);
    ASSERT_TRUE(capture->SaveAsBmp(L"\\shot.bmp"));
    std::string bmp = device.ReadFile(L"\\shot.bmp");
    // 32 pixels * 3 = 96 bytes per row, already a multiple of 4, times 16 rows.
    ASSERT_EQ(bmp.size(), 54u + 96u * 16u);
    EXPECT_EQ(static_cast<unsigned char>(bmp[54]), 50);
    ASSERT_TRUE(capture->SaveAsJpeg(L"\\shot.jpg"));
    std::string jpg = device.ReadFile(L"\\shot.jpg");
    ASSERT_GT(jpg.size(), 100u);
    // libjpeg's luminance table starts with 16 scaled to (200 - 2 * 80) % = 6 at quality 80.
    std::size_t dqt = jpg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    // The first table entry follows the two marker bytes, two length bytes and one byte for
    // precision and table number, hence offset 5.
    EXPECT_EQ(static_cast<unsigned char>(jpg[dqt + 5]), 6);
    EXPECT_FALSE(capture->SaveAsJpeg(L"\\missing folder\\shot.jpg"));
    delete capture;
}

TEST_F(ImageTest, WithoutAnEncoderSavesFail) {
    // SetUp has already started the library with the encoder present, so it must be stopped and
    // started again for the changed setting to be seen.
    IMG_DeInit();
    platform::SetEncoderInstalledForTesting(L"image/jpeg", false);
    IMG_Init();
    // Restored at once, before any check can fail, so later tests find the encoder. The save below
    // still fails, which shows that the encoder is looked up in IMG_Init and not at each save.
    platform::SetEncoderInstalledForTesting(L"image/jpeg", true);
    platform_testing::TempDevice device;
    Canvas c(4, 4, RGB(1, 1, 1));
    CImage* capture = IMG_CaptureWindow(c.dc(), 4, 4);
    EXPECT_FALSE(capture->SaveAsJpeg(L"\\a.jpg")) << "the identifier stayed all zero";
    EXPECT_TRUE(capture->SaveAsBmp(L"\\a.bmp"));
    delete capture;
}

// Uses no fixture: names resolve without IMG_Init, but there is also no TearDown to undo changes
// to the table.
TEST(ImageNames, TheTableResolvesLogicalNames) {
    const sIMAGE_NAME* names = IMG_GetImageNames();
    EXPECT_EQ(names[0].wstrName, L"SHELL_LOGO");
    EXPECT_EQ(names[11].wstrName, L"CHECKED");
    EXPECT_EQ(names[11].wstrDefault, L"RC_CHECKED_BLACK");
    EXPECT_EQ(names[IMG_NAME_COUNT - 1].wstrName, L"BACKSPACE");
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) EXPECT_TRUE(names[i].wstrOverride.empty()) << i;

    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SHELL_LOGO_QRT");
    EXPECT_EQ(ResolveImageName(L"shell_logo"), L"") << "names compare case-sensitively";
    EXPECT_EQ(ResolveImageName(L"NO_SUCH_PICTURE"), L"");
    ASSERT_TRUE(IMG_SetImageDefault(L"SHELL_LOGO", L"RC_SHELL_LOGO_KLB"));  // the third family
    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SHELL_LOGO_KLB");
    // An override wins over the default, and clearing it below brings back the changed default,
    // not the one the program started with.
    ASSERT_TRUE(IMG_SetImageOverride(L"SHELL_LOGO", L"RC_SCHEME_LOGO"));
    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SCHEME_LOGO");
    EXPECT_FALSE(IMG_SetImageOverride(L"NO_SUCH_PICTURE", L"X"));
    IMG_ClearImageOverrides();
    EXPECT_EQ(ResolveImageName(L"SHELL_LOGO"), L"RC_SHELL_LOGO_KLB");
    // Undone by hand, since the table outlives this test.
    IMG_SetImageDefault(L"SHELL_LOGO", L"RC_SHELL_LOGO_QRT");
}

}  // namespace
