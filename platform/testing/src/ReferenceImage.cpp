/*
 * Reads the display into a tightly packed pixel array and holds such an array against a PNG on
 * disk, reporting the outcome through gtest. A comparison first saves the captured picture, then
 * loads the reference, counts the pixels outside the tolerance and draws a difference picture only
 * when too many are found. The ASSERT and FAIL macros return from the function, so each step may
 * rely on the checks before it.
 */
#include "platform_testing/ReferenceImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/display.h"
#include "platform/imaging.h"

namespace platform_testing {

std::vector<std::uint32_t> CaptureFrontBuffer(int w, int h) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    // The copy is clipped to the frame. Pixels of the requested rectangle beyond it keep the 0 the
    // vector was filled with.
    platform::ReadFrontBuffer([&](const platform::DisplayFrame& f) {
        for (int y = 0; y < h && y < f.height; ++y) {
            for (int x = 0; x < w && x < f.width; ++x) {
                pixels[static_cast<std::size_t>(y) * w + x] = f.pixels[y * f.stride + x] & 0xFFFFFF;
            }
        }
    });
    return pixels;
}

void ExpectMatchesReference(const std::filesystem::path& referenceDir, const std::filesystem::path& actualDir,
                            const std::string& scene, const std::vector<std::uint32_t>& actual, int w, int h,
                            PixelTolerance tolerance) {
    // The loops below index by `actual.size()` and the PNG writer is given w and h, so the two
    // must agree first.
    ASSERT_EQ(actual.size(), static_cast<std::size_t>(w) * h);
    const std::filesystem::path reference = referenceDir / (scene + ".png");
    if (std::getenv("VELTO_UPDATE_REFERENCE_IMAGES") != nullptr) {
        ASSERT_TRUE(platform::WritePngFile(reference, actual.data(), w, h, w));
        FAIL() << "wrote " << reference << "; look at it and run again without VELTO_UPDATE_REFERENCE_IMAGES";
    }
    std::filesystem::create_directories(actualDir);
    const std::filesystem::path seen = actualDir / (scene + ".png");
    // Written before the reference is read, so the picture is there even when the reference is
    // missing.
    platform::WritePngFile(seen, actual.data(), w, h, w);

    std::vector<std::uint32_t> expected;
    int ew = 0, eh = 0;
    ASSERT_TRUE(platform::ReadPngFile(reference, &expected, &ew, &eh)) << "missing reference " << reference;
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);
    long differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16}) {
            d = std::max(d, std::abs(static_cast<int>((actual[i] >> shift) & 0xFF) -
                                     static_cast<int>((expected[i] >> shift) & 0xFF)));
        }
        worst = std::max(worst, d);
        if (d > tolerance.channelTolerance) ++differing;
    }
    // The product is cut down to a whole number: a share of 0.001 of 320 x 240 pixels is 76.8, so
    // 76 may differ and the 77th fails.
    const long allowed = static_cast<long>(tolerance.differingShare * static_cast<double>(actual.size()));
    if (differing <= allowed) return;
    // Where they part: differing pixels red over a faded copy of the reference.
    std::vector<std::uint32_t> diff(actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16}) {
            d = std::max(d, std::abs(static_cast<int>((actual[i] >> shift) & 0xFF) -
                                     static_cast<int>((expected[i] >> shift) & 0xFF)));
        }
        // Green alone serves as brightness. Its 0..255 become 192..255 (128 gives 192 + 32 = 224),
        // pale enough for the red to stand out.
        const std::uint32_t grey = 192 + (((expected[i] >> 8) & 0xFF) >> 2);
        diff[i] = d > tolerance.channelTolerance ? 0xFF0000u : (grey << 16) | (grey << 8) | grey;
    }
    const std::filesystem::path diffFile = actualDir / (scene + "-diff.png");
    platform::WritePngFile(diffFile, diff.data(), w, h, w);
    ADD_FAILURE() << scene << ": " << differing << " pixels differ (largest difference " << worst << "); see " << seen
                  << " and " << diffFile;
}

}  // namespace platform_testing
