// The frame of the shell's screens drawn with the toolkit's controls in the current colour
// scheme, for velto-sim scheme: soft-key bars, the top table, a page of labels with the
// result symbols, a progress bar and the status line. An impression of how the scheme's
// colours sit together, not the boot screen's exact layout.
#pragma once

#include <cstdint>
#include <vector>

namespace velto_sim {

constexpr int kPreviewWidth = 800;
constexpr int kPreviewHeight = 480;

// Draws the preview on the process's display and returns its 0x00RRGGBB pixels (rows
// top-down); empty when no window could be made. Needs BuildDefaultColourScheme and IMG_Init.
std::vector<std::uint32_t> DrawSchemePreview();

}  // namespace velto_sim
