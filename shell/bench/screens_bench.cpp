// The boot screen's speed: a key press until the changed screen is on the display (the
// 200 ms screen tick plays no part: the key is handled and painted at once), and a full
// repaint of the boot screen with its frame, beside the raw anchor of filling a plain
// 800 x 480 framebuffer once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/device.h"
#include "platform/display.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "shell/BootScreen.h"
#include "shell/MainWindow.h"

namespace {

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) SHELL_HandleMessage(msg);
    }
}

// The shell's main window on a temporary device with the boot screen current and its timer
// stopped, for one benchmark.
class BootWindow {
public:
    BootWindow() {
        PLAT_PinFontFile(L"Arial", FW_NORMAL, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
        PLAT_PinFontFile(L"Arial", FW_BOLD, "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
        platform::SetTimeScale(0.01);
        m_device.WriteFile(L"\\NAND Flash\\ConfigFiles\\readme.txt", "");
        m_window = SHELL_CreateMainWindow(nullptr);
        for (int i = 0; i < 10000 && g_pCurrentScreen == nullptr; ++i) {
            Pump();
            Sleep(1);
        }
        KillTimer(m_window, IDT_SCREEN_UPDATE);
        Pump();
    }
    ~BootWindow() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
        Pump();
        platform::ShutdownDisplay();
    }
    HWND Window() const { return m_window; }
    CBootScreen* Boot() const { return static_cast<CBootScreen*>(g_pfnFindScreen(SHELL_SCREEN_BOOT)); }

private:
    platform_testing::TempDevice m_device;
    HWND m_window = nullptr;
};

// F8 on the boot screen: its handler changes the start message (alternately "Starting
// stopped by user" and "Starting Firmware .....") and the label is repainted and copied to
// the display before the queue runs dry.
void BM_KeyPressToRepaintedScreen(benchmark::State& state) {
    BootWindow window;
    CBootScreen* boot = window.Boot();
    if (boot == nullptr) {
        state.SkipWithError("no boot screen");
        return;
    }
    for (auto _ : state) {
        boot->g_bRunning = !boot->g_bRunning;
        platform::InjectKey(VK_F8, true, 0);
        platform::InjectKey(VK_F8, false, 0);
        Pump();
    }
}
BENCHMARK(BM_KeyPressToRepaintedScreen)->Unit(benchmark::kMicrosecond);

// Hiding and showing the main window repaints everything: the frame's bars and the boot
// screen with its labels, pictures and progress bar.
void BM_BootScreenFullRepaint(benchmark::State& state) {
    BootWindow window;
    for (auto _ : state) {
        ShowWindow(window.Window(), SW_HIDE);
        ShowWindow(window.Window(), SW_SHOWNA);
        Pump();
    }
}
BENCHMARK(BM_BootScreenFullRepaint)->Unit(benchmark::kMicrosecond);

// The anchor: one plain fill of an 800 x 480 framebuffer of 32-bit pixels.
void BM_PlainFramebufferFill(benchmark::State& state) {
    std::vector<std::uint32_t> frame(800u * 480u);
    std::uint32_t colour = 0x00FFFFFF;
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), colour);
        colour ^= 0x00010101;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFramebufferFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
