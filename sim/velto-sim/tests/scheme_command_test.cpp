// velto-sim scheme: the swatch sheet of a scheme file, and the demo device's scheme files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "platform/imaging.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

std::string Utf16File(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// The colour lines after the marker whose first field is one of the names a file uses
// (ASCII files only): what the tool must report as set.
int ColourLines(const std::string& utf16) {
    std::string text;
    for (std::size_t i = 2; i + 1 < utf16.size(); i += 2) text.push_back(utf16[i]);
    int count = 0;
    bool colours = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line == "*COLORS*") {
            colours = true;
        } else if (colours && !line.empty()) {
            ++count;
        }
        start = end + 1;
    }
    return count;
}

class SchemeCommand : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-sim-scheme");
        ASSERT_FALSE(m_scratch.empty());
    }
    void TearDown() override { RemoveScratchFolder(m_scratch); }
    fs::path m_scratch;
};

TEST_F(SchemeCommand, TheSheetShowsWhatTheDeviceWouldResolve) {
    fs::path file = m_scratch / "Mine.col";
    WriteFile(file, Utf16File("SHELL_OK\tRC_SHELL_NOT_OK\r\n*COLORS*\r\nTEXT\t300\t0\t0\r\nSCREEN_FRAME\t1\t1\t1\r\n"
                              "NO_SUCH\t1\t2\t3\r\n"));
    fs::path png = m_scratch / "sheet.png";
    ToolResult r = RunVeltoSim({"scheme", file.string(), png.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.Has("1 of 91 colours set by the file, 1 of 25 pictures overridden")) << r.out;
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::ReadPngFile(png, &pixels, &w, &h));
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF; };
    // Swatches: 60 x 18 at x = 10, rows of 22 pixels from y = 30; TEXT is row 3, red 44.
    EXPECT_EQ(at(40, 30 + 3 * 22 + 11), 0x2C0000u);
    EXPECT_EQ(at(40, 30 + 2 * 22 + 11), 0x000000u) << "1, 1, 1 leaves SCREEN_FRAME's default black";
    EXPECT_EQ(at(40, 30 + 9 * 22 + 11), 0xFFD700u) << "SOFTKEY_HIGHLIGHT's default";

    // The third family's defaults: GRAPH_MAX is row 40 of the first column.
    ToolResult klb = RunVeltoSim({"scheme", "--family", "KLB", file.string(), png.string()});
    ASSERT_EQ(klb.exitCode, 0) << klb.err;
    ASSERT_TRUE(platform::ReadPngFile(png, &pixels, &w, &h));
    EXPECT_EQ(at(40, 30 + 40 * 22 + 11), 0xFF0000u) << "GRAPH_MAX is 0x000000FF for KLB";
}

TEST_F(SchemeCommand, TheDemoDevicesSchemesAreReadWhole) {
    for (const char* name : {"Dark", "Sunlight"}) {
        fs::path file = fs::path(VELTO_DEVICE_TEMPLATE_DIR) / "fs" / "NAND Flash" / (std::string(name) + ".col");
        std::string bytes = ReadFile(file);
        ASSERT_FALSE(bytes.empty()) << file;
        ToolResult r = RunVeltoSim({"scheme", file.string(), (m_scratch / "demo.png").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Every colour line of the file names a colour: no typo leaves a default behind.
        EXPECT_TRUE(r.Has(std::to_string(ColourLines(bytes)) + " of 91 colours set by the file, 0 of 25 pictures "
                                                               "overridden"))
            << name << ": " << r.out;
    }
}

TEST_F(SchemeCommand, MistakesAreReported) {
    EXPECT_EQ(RunVeltoSim({"scheme", (m_scratch / "missing.col").string(), (m_scratch / "x.png").string()}).exitCode,
              1);
    // A folder named as the scheme: one line, no crash.
    const ToolResult folder = RunVeltoSim({"scheme", m_scratch.string(), (m_scratch / "x.png").string()});
    EXPECT_EQ(folder.exitCode, 1) << folder.err;
    EXPECT_NE(folder.err.find("cannot read"), std::string::npos) << folder.err;
    EXPECT_EQ(RunVeltoSim({"scheme", "only-one.col"}).exitCode, 2);
    EXPECT_EQ(RunVeltoSim({"scheme", "--family", "ABC", "a.col", "b.png"}).exitCode, 2);
    fs::path file = m_scratch / "ok.col";
    WriteFile(file, Utf16File("*COLORS*\r\n"));
    EXPECT_EQ(RunVeltoSim({"scheme", file.string(), (m_scratch / "no-such-folder" / "x.png").string()}).exitCode, 1);
}

}  // namespace
