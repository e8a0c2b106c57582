// Pictures of the display held to committed reference PNGs. A missing reference fails; a run
// with VELTO_UPDATE_REFERENCE_IMAGES set writes the picture as the new reference and fails, so
// that it is looked at before it is committed. Every run leaves what it saw in the actual
// folder, for the failure message to point at, and a differing one <scene>-diff.png beside it
// (the differing pixels red).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform_testing {

struct PixelTolerance {
    int channelTolerance;   // largest difference of a channel that still counts as equal
    double differingShare;  // of all pixels, how many may differ by more
};

// The rectangle (0, 0, w, h) of the display's front buffer, 0x00RRGGBB.
std::vector<std::uint32_t> CaptureFrontBuffer(int w, int h);

// Compares `actual` (w x h) with `<referenceDir>/<scene>.png` as a test expectation.
void ExpectMatchesReference(const std::filesystem::path& referenceDir, const std::filesystem::path& actualDir,
                            const std::string& scene, const std::vector<std::uint32_t>& actual, int w, int h,
                            PixelTolerance tolerance);

}  // namespace platform_testing
