// Whole boots of a simulated device behind the boot screen, driven the way a technician
// drives one: `velto-sim boot` runs the shell headless, `velto-sim key` presses keys and
// `velto-sim screenshot` looks at the display. The test firmware stands in for the
// firmware. Screenshots of every stage are kept in scenario-shots/ beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"
#include "platform/imaging.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// A colour class of a display pixel (0x00RRGGBB).
bool IsGreen(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return g > r + 50 && g > b + 50;
}
bool IsRed(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > g + 80 && r > b + 80;
}

// A point of the result icon of a self-test row.
constexpr int kIconX = 319;
int IconY(int row) { return 265 + 23 * row + 3; }  // inside the circle, above the symbol

class BootScenario : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-boot-scenario");
        ASSERT_FALSE(m_scratch.empty());
        m_dir = m_scratch / "device";
        ASSERT_EQ(RunVeltoSim({"new", m_dir.string()}).exitCode, 0);
        WriteFile(m_dir / "fs" / "Windows" / "startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
        m_shots = BinDir().parent_path() / "shell" / "scenario-shots";
        fs::create_directories(m_shots);
    }
    void TearDown() override {
        if (m_boot.valid()) {
            // A boot still running is switched off through its power key.
            if (m_boot.wait_for(std::chrono::seconds(0)) != std::future_status::ready) Tool({"key", Dir(), "POWER"});
            m_boot.wait();
        }
        RemoveScratchFolder(m_scratch);
    }

    std::string Dir() const { return m_dir.string(); }
    ToolResult Tool(const std::vector<std::string>& args) { return RunVeltoSim(args, {.seconds = 20, .errorIntoOutput = false, .environment = {}}); }
    void Parameter(const std::string& line) {
        const fs::path file = m_dir / "fs" / "NAND Flash" / "VMX3000.ini";
        WriteFile(file, ReadFile(file) + line + "\n");
    }

    // Starts the boot; it runs until the device switches off.
    void StartBoot(const char* timeScale = "0.5") {
        const std::string scale = std::string("VELTO_TIME_SCALE=") + timeScale;
        m_boot = std::async(std::launch::async, [this, scale] {
            return RunVeltoSim({"boot", Dir(), "--timeout", "90"},
                               {.seconds = 100, .errorIntoOutput = false, .environment = {"VELTO_DISPLAY=headless", scale}});
        });
    }
    ToolResult WaitForBootEnd() {
        EXPECT_EQ(m_boot.wait_for(std::chrono::seconds(100)), std::future_status::ready);
        return m_boot.get();
    }

    // Takes a screenshot named after the stage; false while no display runs.
    bool Shot(const std::string& stage) {
        const fs::path file = m_shots / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                         "-" + stage + ".png");
        if (Tool({"screenshot", Dir(), file.string()}).exitCode != 0) return false;
        m_pixels.clear();
        return platform::ReadPngFile(file, &m_pixels, &m_width, &m_height) && m_width == 800;
    }
    std::uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x] & 0xFFFFFF; }
    // Whether any pixel of the rectangle differs from the one at its top-left corner.
    bool HasInk(int x0, int y0, int x1, int y1) const {
        const std::uint32_t ground = Pixel(x0, y0);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (Pixel(x, y) != ground) return true;
            }
        }
        return false;
    }
    // Polls `done` (every 50 ms) for up to `seconds`.
    static bool Within(double seconds, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    // The boot screen is up once its product name shows.
    bool DisplayUp() {
        return Within(20, [this] { return Shot("boot-screen") && HasInk(40, 90, 340, 120); });
    }
    std::string FirmwareLog() const { return ReadFile(m_dir / "run" / "firmware.log"); }
    bool FirmwareStarted() const { return FirmwareLog().find("start 1") != std::string::npos; }
    std::vector<fs::path> Screenshots() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(m_dir / "fs" / "NAND Flash")) {
            if (e.path().extension() == ".jpg" || e.path().extension() == ".bmp") found.push_back(e.path());
        }
        return found;
    }

    fs::path m_scratch;
    fs::path m_dir;
    fs::path m_shots;
    std::future<ToolResult> m_boot;
    std::vector<std::uint32_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

TEST_F(BootScenario, PauseDuringTheSelfTestThenContinue) {
    StartBoot("1");
    ASSERT_TRUE(DisplayUp());
    ASSERT_EQ(Tool({"key", Dir(), "F8"}).exitCode, 0);
    // The tests finish; their results show, and the firmware waits for Continue.
    ASSERT_TRUE(Within(30, [this] { return Shot("paused") && IsGreen(Pixel(kIconX, IconY(0))); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(FirmwareStarted()) << "the firmware started although the boot was paused";
    Shot("stopped-by-user");

    ASSERT_EQ(Tool({"key", Dir(), "F8"}).exitCode, 0);  // Continue
    const ToolResult boot = WaitForBootEnd();
    EXPECT_NE(boot.out.find("switched off: yes"), std::string::npos) << boot.out;
    EXPECT_NE(FirmwareLog().find("end 1 exit 0"), std::string::npos) << FirmwareLog();
}

TEST_F(BootScenario, FailureStopsWithTheParameterAndContinueStartsTheFirmware) {
    Parameter("g_bSTOP_AT_SELFTEST_ERROR=true");
    ASSERT_EQ(Tool({"set", Dir(), "FPG1.DownloadStatus=3"}).exitCode, 0);
    StartBoot("0.2");
    ASSERT_TRUE(DisplayUp());
    ASSERT_TRUE(Within(30, [this] { return Shot("failure") && IsRed(Pixel(kIconX, IconY(1))); }))
        << "no not-OK icon in the hardware row";
    EXPECT_TRUE(IsGreen(Pixel(kIconX, IconY(0))));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(FirmwareStarted());

    ASSERT_EQ(Tool({"key", Dir(), "F8"}).exitCode, 0);
    const ToolResult boot = WaitForBootEnd();
    EXPECT_NE(boot.out.find("switched off: yes"), std::string::npos) << boot.out;
    EXPECT_TRUE(FirmwareStarted());
    EXPECT_NE(ReadFile(m_dir / "fs" / "NAND Flash" / "LogFiles" / "Trace.log")
                  .find("Self Test: Hardware Check:  (Error 419) in Step <FPGA Download>"),
              std::string::npos);
}

TEST_F(BootScenario, ServiceFunctionsThenBackToTheBoot) {
    Parameter("g_bSTOP_AT_SELFTEST_ERROR=true");
    ASSERT_EQ(Tool({"set", Dir(), "FPG1.DownloadStatus=3"}).exitCode, 0);
    const fs::path setup = m_dir / "fs" / "NAND Flash" / "ConfigFiles" / "DeviceSetup.ini";
    ASSERT_TRUE(fs::exists(setup));
    StartBoot("0.2");
    ASSERT_TRUE(DisplayUp());
    ASSERT_TRUE(Within(30, [this] { return Shot("failure") && IsRed(Pixel(kIconX, IconY(1))); }));

    // Keys are posted: each check waits (bounded) for the screen to show the key's effect.
    // The text box of the service screen: (200, 100), 400 x 200.
    auto shows = [this](const std::string& stage, const std::function<bool()>& seen) {
        return Within(10, [&] { return Shot(stage) && seen(); });
    };
    auto box = [this] { return HasInk(200, 100, 600, 300); };
    auto noBox = [this] { return !HasInk(200, 100, 600, 300); };
    // System Info starts on the box's second line, Factory Setup's text on its fifth.
    auto info = [this] { return HasInk(200, 115, 600, 135); };
    auto factory = [this] { return !HasInk(200, 115, 600, 135) && HasInk(200, 165, 600, 200); };
    ASSERT_EQ(Tool({"key", Dir(), "F9"}).exitCode, 0);  // Service
    EXPECT_TRUE(shows("service", [this] { return !HasInk(0, 0, 714, 436); })) << "the service screen has text";
    ASSERT_EQ(Tool({"key", Dir(), "F7"}).exitCode, 0);  // System Info
    EXPECT_TRUE(shows("system-info", info));
    ASSERT_EQ(Tool({"key", Dir(), "F8"}).exitCode, 0);  // Factory Setup
    EXPECT_TRUE(Within(10, [&] { return !fs::exists(setup); })) << "factory setup left the device setup";
    EXPECT_TRUE(shows("factory-setup", factory));
    ASSERT_EQ(Tool({"key", Dir(), "F7"}).exitCode, 0);  // System Info again: shown, not hidden
    EXPECT_TRUE(shows("system-info-again", info));

    ASSERT_EQ(Tool({"key", Dir(), "F9"}).exitCode, 0);  // Reorg Memory
    // The window takes no keys while the stores are rebuilt: wait for the last line.
    EXPECT_TRUE(Within(30, [&] { return Shot("reorg") && box() && HasInk(200, 236, 600, 256); }));
    ASSERT_EQ(Tool({"key", Dir(), "F9"}).exitCode, 0);  // the second press hides it
    EXPECT_TRUE(shows("reorg-again", noBox));

    ASSERT_EQ(Tool({"key", Dir(), "ESCAPE"}).exitCode, 0);
    EXPECT_TRUE(shows("back", [this] { return IsRed(Pixel(kIconX, IconY(1))); })) << "not back on the boot screen";
    ASSERT_EQ(Tool({"key", Dir(), "F8"}).exitCode, 0);  // Continue
    WaitForBootEnd();
    EXPECT_TRUE(FirmwareStarted());
}

TEST_F(BootScenario, PowerKeySwitchesOffAndDigitNineIsNoScreenshotWithoutTheParameter) {
    StartBoot("1");
    ASSERT_TRUE(DisplayUp());
    ASSERT_EQ(Tool({"key", Dir(), "9"}).exitCode, 0);
    ASSERT_EQ(Tool({"key", Dir(), "POWER"}).exitCode, 0);
    const ToolResult boot = WaitForBootEnd();
    EXPECT_NE(boot.out.find("switched off: yes"), std::string::npos) << boot.out;
    EXPECT_FALSE(FirmwareStarted());
    EXPECT_TRUE(Screenshots().empty());
}

TEST_F(BootScenario, DigitNineSavesAScreenshotWithTheParameter) {
    Parameter("g_bSAVE_SCREEN_SHOT_ON_9=true");
    StartBoot("1");
    ASSERT_TRUE(DisplayUp());
    ASSERT_EQ(Tool({"key", Dir(), "9"}).exitCode, 0);
    EXPECT_TRUE(Within(5, [this] { return Screenshots().size() == 1; }));
    ASSERT_EQ(Tool({"key", Dir(), "POWER"}).exitCode, 0);
    WaitForBootEnd();
    const std::vector<fs::path> shots = Screenshots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].stem().string().size(), 14u) << shots[0];
    EXPECT_GT(fs::file_size(shots[0]), 5000u);
}

// A scheme file as the firmware writes them: UTF-16LE with a byte-order mark.
std::string SchemeFile(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST_F(BootScenario, VeltoShutdownShowsTheShutdownScreenInTheSchemeTheUserChose) {
    WriteFile(m_dir / "fs" / "NAND Flash" / "Night.col",
              SchemeFile("*COLORS*\r\nSCREEN_BG_LIGHT\t0\t0\t64\r\nTEXT\t255\t255\t255\r\n"));
    WriteFile(m_dir / "fs" / "TempColorSchemeName.ini", "ColorSchemeName=Night\n");
    WriteFile(m_dir / "run" / "firmware-exit.txt", "0@1000");
    StartBoot("1");
    ASSERT_TRUE(DisplayUp());
    ASSERT_TRUE(Within(60, [this] { return Shot("shutdown") && Pixel(10, 10) == 0x000040; }))
        << "no shutdown screen in the firmware's scheme";
    EXPECT_TRUE(HasInk(0, 190, 714, 290)) << "no title on the shutdown screen";
    const ToolResult boot = WaitForBootEnd();
    EXPECT_NE(boot.out.find("switched off: yes"), std::string::npos) << boot.out;
}

}  // namespace
