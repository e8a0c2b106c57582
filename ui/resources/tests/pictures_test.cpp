// The pictures compiled into the program: present, of the stated sizes and PNG colour
// types, and decodable through IMG_LoadResource.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/resource.h"
#include "ui/Image.h"

namespace {

struct Expected {
    const wchar_t* name;
    int width, height;
    int colourType;  // PNG: 6 RGBA, 2 RGB
};

const Expected kPictures[] = {
    {L"RC_SHELL_LOGO_QRT", 213, 77, 6}, {L"RC_SHELL_LOGO_KLB", 213, 77, 6}, {L"RC_SHELL_LOGO_KLB_NC", 213, 77, 6},
    {L"RC_SHELL_OK", 18, 18, 6},        {L"RC_SHELL_NOT_OK", 18, 18, 6},    {L"RC_SHELL_POWER_OFF", 22, 22, 2},
};

// PNG stores its integers high byte first: 0, 0, 0, 213 gives 213. The first byte is cast before
// the shift because shifting it as an int could reach the sign bit.
std::uint32_t BigEndian(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

TEST(ShellPictures, EachResourceIsAPngOfItsSizeAndColourType) {
    for (const Expected& e : kPictures) {
        HRSRC r = FindResourceW(nullptr, e.name, RT_RCDATA);
        ASSERT_NE(r, nullptr) << "missing";
        auto* png = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
        // 33 bytes are the 8-byte signature and the complete IHDR chunk of 25, so the reads below,
        // up to offset 25, stay inside the resource.
        ASSERT_GT(SizeofResource(nullptr, r), 33u);
        EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
        // The chunk type follows the signature and a 4-byte length; width and height come right
        // after it.
        EXPECT_EQ(std::memcmp(png + 12, "IHDR", 4), 0);
        EXPECT_EQ(BigEndian(png + 16), static_cast<std::uint32_t>(e.width));
        EXPECT_EQ(BigEndian(png + 20), static_cast<std::uint32_t>(e.height));
        EXPECT_EQ(png[24], 8) << "8 bits per channel";
        EXPECT_EQ(png[25], e.colourType);
    }
}

TEST(ShellPictures, TheImageFunctionsLoadThem) {
    IMG_Init();
    for (const Expected& e : kPictures) {
        CImage* image = IMG_LoadResource(e.name);
        EXPECT_EQ(image->GetWidth(), e.width);
        EXPECT_EQ(image->GetHeight(), e.height);
        delete image;
    }
    // Goes through the name table as well, so a default that names a picture not compiled in shows
    // up as width 0.
    for (const wchar_t* logical : {L"SHELL_LOGO", L"SHELL_OK", L"SHELL_NOT_OK", L"SHELL_POWER_OFF"}) {
        CImage* image = IMG_LoadResource(ResolveImageName(logical).c_str());
        EXPECT_GT(image->GetWidth(), 0);
        delete image;
    }
    IMG_DeInit();
}

}  // namespace
