// The final screen of every matrix scenario on the demo device, held to a committed reference
// picture (sim/velto-sim/tests/reference/matrix/NAME.png), and so is the boot screen's
// self-test result the shell showed before the firmware took the display (results.png,
// reference NAME-results.png): that one tells a healthy boot from each fault. The whole matrix
// runs once, six scenarios at a time; its work folder stays in the build tree
// (matrix-screens/work) and each compared picture, with a diff picture when it differs, in
// matrix-screens/actual.
//
// A missing reference fails. To make the references after an intended change, run the test
// with VELTO_UPDATE_REFERENCE_IMAGES=1: it writes them into the source tree and fails, so that
// they are looked at before they are committed.
//
// The screens are deterministic: the boot screens and the shutdown screen show nothing that
// changes with time, and the matrix keeps the display's very last picture (it looks every
// few milliseconds). Two regions are not, and are masked (painted grey in the picture and in
// its reference alike, so that the reference shows what is not compared):
// - the firmware's page, the final screen of the console boots, shows the system checker's
//   live readings (battery, power line, temperatures, accessories, compass, position,
//   operation hours) as they were at its last paint, which depends on how far the checker
//   got before the user's switch-off; the identification, the self-test with the LEDs and
//   the quit request are compared;
// - the flash's free share on the boot screen (run mode Debug ends there) counts the program
//   files of the device, links to the built programs, whose size depends on the build
//   (optimisation, sanitizers).
// The result pictures are the boot screen held still: once the firmware covers the display,
// or in run mode Debug once the results are shown, the shell's boot screen draws no more, and
// its last change (the start message) comes well before the firmware's window.
// Only the flash's free share is masked there, for the reason above (not where the flash is
// missing: its row then holds the failure text). The console boots
// (GUI off) and run mode Shell have no window, hence no result picture.
// Three scenarios have no final screen of their own: without a clean-up (too little charge)
// the shell closes its window as soon as the firmware has ended, so its shutdown screen is
// on the display for no set time, and whether it is painted before the window goes depends
// on scheduling (on a loaded machine the boot screen or the firmware's page is the last
// picture). Their screens are only required to exist.
//
// Tolerance: the programs draw text with FreeType in Liberation Sans (fonts-liberation2); a
// pixel may differ by 3 levels per channel for a different release's rounding, no more.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "platform/imaging.h"
#include "platform_testing/ReferenceImage.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// The scenarios in the matrix's order (velto-sim matrix --scenarios).
std::vector<std::string> Scenarios() {
    ToolResult listed = RunVeltoSim({"matrix", "--scenarios"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < listed.out.size()) {
        const std::size_t end = listed.out.find('\n', start);
        const std::string line = listed.out.substr(start, end - start);
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

struct Mask {
    int left, top, right, bottom;
};
const Mask kFirmwareReadings = {0, 27, 800, 163};  // the lines below the identification
const Mask kFlashFreeShare = {388, 355, 432, 374};  // the number after "Free:"

void Paint(const Mask& m, std::vector<std::uint32_t>* pixels, int w, int h) {
    for (int y = m.top; y < m.bottom && y < h; ++y) {
        for (int x = m.left; x < m.right && x < w; ++x) (*pixels)[static_cast<std::size_t>(y) * w + x] = 0x808080;
    }
}

TEST(MatrixScreens, EveryScenarioEndsOnItsReferenceScreen) {
    const fs::path base = VELTO_MATRIX_SCREENS_DIR;
    const fs::path device = base / "device";
    const fs::path work = base / "work";
    std::error_code ec;
    fs::remove_all(device, ec);
    fs::remove_all(work, ec);
    fs::remove_all(base / "actual", ec);
    ASSERT_EQ(RunVeltoSim({"new", device.string()}).exitCode, 0);
    ToolOptions options;
    options.seconds = 200;
    ToolResult matrix = RunVeltoSim({"matrix", device.string(), "--jobs", "6", "--work", work.string()}, options);
    ASSERT_EQ(matrix.exitCode, 0) << matrix.out << matrix.err;

    const std::vector<std::string> scenarios = Scenarios();
    ASSERT_EQ(scenarios.size(), 19u);
    // Console boots end on the firmware's page, run mode Debug on the boot screen.
    const std::map<std::string, Mask> masks = {
        {"qrt-device", kFirmwareReadings}, {"klb-no-sd-card", kFirmwareReadings}, {"debug-mode", kFlashFreeShare}};
    const std::set<std::string> noWindow = {"shell-activesync", "qrt-device", "klb-no-sd-card"};
    const std::set<std::string> noFinalScreen = {"main-battery-low", "battery-file-missing", "battery-runs-down"};
    for (const std::string& name : scenarios) {
        SCOPED_TRACE(name);
        const fs::path screen = work / name / "screen.png";
        const fs::path results = work / name / "results.png";
        if (noWindow.count(name) != 0) {
            EXPECT_FALSE(fs::exists(results));
        } else {
            std::vector<std::uint32_t> pixels;
            int w = 0, h = 0;
            if (platform::ReadPngFile(results, &pixels, &w, &h)) {
                for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
                // Where the flash is not found its row says so in fixed words: nothing to mask.
                if (name != "flash-missing") Paint(kFlashFreeShare, &pixels, w, h);
                platform_testing::ExpectMatchesReference(VELTO_MATRIX_REFERENCE_DIR, base / "actual", name + "-results",
                                                         pixels, w, h, platform_testing::PixelTolerance{3, 0.0});
            } else {
                ADD_FAILURE() << "no self-test result picture " << results;
            }
        }
        if (name == "shell-activesync") {
            // Run mode Shell starts the desktop and draws nothing.
            EXPECT_FALSE(fs::exists(screen));
            continue;
        }
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(platform::ReadPngFile(screen, &pixels, &w, &h)) << screen;
        for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
        if (noFinalScreen.count(name) != 0) {
            EXPECT_EQ(w, 800);
            EXPECT_EQ(h, 480);
            continue;
        }
        if (masks.count(name) != 0) Paint(masks.at(name), &pixels, w, h);
        platform_testing::ExpectMatchesReference(VELTO_MATRIX_REFERENCE_DIR, base / "actual", name, pixels, w, h,
                                                 platform_testing::PixelTolerance{3, 0.0});
    }
}

}  // namespace
