#include "sim_display/SimDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "RemoteControl.h"
#include "SdlWindow.h"
#include "platform/device.h"
#include "platform/display.h"

namespace sim_display {
namespace {

class SimDisplayBackend final : public platform::DisplayBackend {
public:
    explicit SimDisplayBackend(const DisplayOptions& options) : m_options(options) {}

    bool Open(int width, int height) override {
        bool wantSdl = m_options.mode == Mode::Sdl ||
                       (m_options.mode == Mode::Auto && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")));
        if (wantSdl) {
            std::string title = "Velto display";
            if (platform::IsDeviceAttached()) title += " - " + platform::DeviceRoot().filename().string();
            std::string error;
            std::unique_ptr<SdlWindow> window = SdlWindow::Open(width, height, m_options.scale, title, &error);
            if (!window) {
                std::fprintf(stderr, "velto display: no window (%s); running headless\n", error.c_str());
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_window = std::move(window);
        }
        if (m_options.remoteControl && platform::IsDeviceAttached()) {
            m_remote.Start(RemoteSocketPath(platform::DeviceRoot()));
        }
        return true;
    }

    void FrameChanged(const RECT&) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_window) m_window->Invalidate();
    }

    void Close() override {
        m_remote.Stop();
        std::unique_ptr<SdlWindow> window;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            window = std::move(m_window);
        }
    }

    bool WindowOpen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_window != nullptr;
    }

private:
    DisplayOptions m_options;
    std::mutex m_lock;
    std::unique_ptr<SdlWindow> m_window;
    RemoteControl m_remote;
};

// Lives until the process ends: the display may be in use until then.
SimDisplayBackend* g_backend = nullptr;

Mode ParseMode(const char* text, Mode fallback) {
    if (text == nullptr) return fallback;
    if (std::strcmp(text, "sdl") == 0) return Mode::Sdl;
    if (std::strcmp(text, "headless") == 0) return Mode::Headless;
    if (std::strcmp(text, "auto") == 0) return Mode::Auto;
    std::fprintf(stderr, "velto display: VELTO_DISPLAY=%s is not sdl, headless or auto\n", text);
    return fallback;
}

int ParseScale(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > 8) {
        std::fprintf(stderr, "velto display: scale '%s' is not 1..8\n", text);
        return fallback;
    }
    return static_cast<int>(v);
}

}  // namespace

DisplayOptions OptionsFromEnvironment() {
    DisplayOptions options;
    options.mode = ParseMode(std::getenv("VELTO_DISPLAY"), Mode::Auto);
    options.scale = ParseScale(std::getenv("VELTO_DISPLAY_SCALE"), 1);
    return options;
}

DisplayOptions OptionsFromCommandLine(int* argc, char** argv) {
    DisplayOptions options = OptionsFromEnvironment();
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.mode = Mode::Headless;
        } else if (std::strcmp(argv[i], "--sdl") == 0) {
            options.mode = Mode::Sdl;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < *argc) {
            options.scale = ParseScale(argv[++i], options.scale);
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return options;
}

bool InstallDisplay(const DisplayOptions& options) {
    if (platform::DisplayIsUp()) return false;
    auto* backend = new SimDisplayBackend(options);
    if (!platform::InstallDisplayBackend(backend)) {
        delete backend;
        return false;
    }
    // A previous back-end was closed with its display (or never opened).
    delete g_backend;
    g_backend = backend;
    return true;
}

bool SdlWindowOpen() { return g_backend != nullptr && g_backend->WindowOpen(); }

}  // namespace sim_display
