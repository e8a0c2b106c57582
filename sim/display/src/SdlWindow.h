// The display in a real window (SDL2), on a thread of its own that owns every SDL call.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace sim_display {

class SdlWindow {
public:
    // Opens a window of width x height display pixels, each shown as scale x scale. Null
    // (with the reason in `error`) when SDL cannot open one.
    static std::unique_ptr<SdlWindow> Open(int width, int height, int scale, const std::string& title,
                                           std::string* error);
    ~SdlWindow();
    // The front buffer changed: the window shows it at its next frame.
    void Invalidate() { m_dirty = true; }

private:
    SdlWindow() = default;
    void Run(int width, int height, int scale, std::string title, std::string* error, std::atomic<int>* state);
    std::thread m_thread;
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_stop{false};
};

}  // namespace sim_display
