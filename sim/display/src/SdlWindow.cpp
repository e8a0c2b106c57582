/*
 * Shows the device's picture in an SDL window and turns PC keys, mouse clicks and the wheel into
 * device input. Open starts a thread running Run and waits until that thread reports success or
 * failure. Run then loops: it handles the waiting events, sends them on as input, and repaints
 * when the window was marked dirty or the device's frame stamp has changed. The destructor sets
 * m_stop and joins the thread, which releases the SDL objects itself.
 */
#include "SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/display.h"

namespace sim_display {
namespace {

// The PC keyboard as the device's keys (docs/display.md). Returns 0 for other keys.
BYTE VirtualKeyOf(SDL_Keycode key) {
    // SDL numbers F1 to F12 and F13 to F20 in two separate runs, so each needs its own offset: F5
    // is VK_F1 + 4, F15 is VK_F13 + 2.
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<BYTE>(VK_F1 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F20) return static_cast<BYTE>(VK_F13 + (key - SDLK_F13));
    // The virtual keys of the digits equal their ASCII codes.
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<BYTE>('0' + (key - SDLK_0));
    // SDL places keypad 0 after 9 while VK_NUMPAD0 comes before VK_NUMPAD1, so 0 is handled in the
    // switch instead of this range.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<BYTE>(VK_NUMPAD1 + (key - SDLK_KP_1));
    switch (key) {
        case SDLK_KP_0:
            return VK_NUMPAD0;
        case SDLK_KP_PERIOD:
            return VK_DECIMAL;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        case SDLK_PAGEUP:  // the antenna handle's buttons
            return VK_F15;
        case SDLK_PAGEDOWN:
            return VK_F16;
        case SDLK_HOME:
            return VK_F19;
        case SDLK_END:  // the power key
        case SDLK_p:
            return VK_F20;
        default:
            return 0;
    }
}

void Send(const platform::DeviceInput& input) { platform::SendDeviceInput({input}); }

void Knob(int steps) {
    // Keeps the count within a signed byte; a wheel event of 200 steps becomes 127.
    steps = std::clamp(steps, -128, 127);
    if (steps == 0) return;
    Send(platform::DeviceInput::Key(steps > 0 ? VK_UP : VK_DOWN, true, platform::RotaryLParam(steps)));
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(int width, int height, int scale, const std::string& title,
                                           std::string* error) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<SdlWindow> window(new SdlWindow);
    // This lives on Open's stack and the thread holds a pointer to it, so Open must not return
    // before the value has left 0.
    std::atomic<int> state{0};  // 0 starting, 1 open, -1 failed
    window->m_thread = std::thread(&SdlWindow::Run, window.get(), width, height, scale, title, error, &state);
    while (state.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread writes the reason to error before it stores -1, so the text is complete once the
    // failure is seen here.
    if (state.load() < 0) {
        window->m_thread.join();
        return nullptr;
    }
    return window;
}

SdlWindow::~SdlWindow() {
    // The loop in Run checks this once per pass and waits at most about 16 ms for events, so the
    // join is normally short.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void SdlWindow::Run(int width, int height, int scale, std::string title, std::string* error, std::atomic<int>* state) {
    // The program keeps its own signal handling (Ctrl-C ends it as usual).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Nearest-pixel scaling keeps enlarged display pixels as sharp blocks. SDL reads this hint
    // when a texture is created, so it is set before the first one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool desktop = false;
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    bool named = set("SDL_VIDEODRIVER");
    if (!named && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        // Asking SDL would only add its own complaints about the missing desktop.
        *error = "no desktop display: neither $DISPLAY nor $WAYLAND_DISPLAY is set";
        state->store(-1);
        return;
    }
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        // Without a desktop SDL may fall back to a driver that shows nothing anyone sees
        // (offscreen, the console's framebuffer); only a driver asked for by name is taken.
        const char* driver = SDL_GetCurrentVideoDriver();
        std::string name = driver ? driver : "";
        desktop = named || name == "x11" || name == "wayland" ||
                  name == "windows" || name == "cocoa";
        // Stored as SDL's own error so that the common failure branch below can report it through
        // SDL_GetError.
        if (!desktop) SDL_SetError("no desktop display (SDL found only its '%s' video driver)", name.c_str());
    }
    if (desktop) {
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width * scale,
                                  height * scale, SDL_WINDOW_SHOWN);
    }
    if (window != nullptr) {
        // The first call lets SDL choose a renderer; the software one is the fallback when that
        // fails.
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    // The window keeps its first size, while these follow the size of the picture now in the
    // texture.
    int textureWidth = width, textureHeight = height;
    if (renderer != nullptr) {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    // Every earlier failure ends here, because each step is skipped when the one before gave
    // nothing. The message is copied before the cleanup, whose SDL calls could replace it.
    if (texture == nullptr) {
        *error = SDL_GetError();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        state->store(-1);
        return;
    }
    state->store(1);  // `error` and `state` belong to Open and are not touched from here on

    // The window shows the device's display: the program in front, whichever process it is.
    platform::DeviceFrameStamp shown;
    bool never = true;
    // A pointer position in the window as a display point of the picture shown.
    auto toDisplay = [&](int wx, int wy) {
        // Scales by the picture's size, not the window's first size. With width 240 and scale 2
        // the window is 480 wide; if the picture is now 320 wide, a click at 240 gives 240 * 320 /
        // 480 = 160.
        return SDL_Point{wx * textureWidth / (width * scale), wy * textureHeight / (height * scale)};
    };
    while (!m_stop.load()) {
        SDL_Event e;
        // Waits up to 16 ms for the first event, then empties the queue, so many events lead to
        // one repaint and an idle window still looks for new frames.
        bool got = SDL_WaitEventTimeout(&e, 16) != 0;
        while (got) {
            switch (e.type) {
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    SDL_Keycode key = e.key.keysym.sym;
                    bool down = e.type == SDL_KEYDOWN;
                    // Up and down are the rotary knob: one step per press (and per repeat).
                    if (key == SDLK_UP || key == SDLK_DOWN) {
                        if (down) Knob(key == SDLK_UP ? 1 : -1);
                        break;
                    }
                    BYTE vk = VirtualKeyOf(key);
                    // Low word 1 is the repeat count; bit 30 tells that the key was already down,
                    // as in the lParam of Windows key messages.
                    if (vk != 0) Send(platform::DeviceInput::Key(vk, down, (e.key.repeat ? (1 << 30) : 0) | 1));
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        SDL_Point p = toDisplay(e.button.x, e.button.y);
                        Send(platform::DeviceInput::Touch(p.x, p.y));
                    }
                    break;
                case SDL_MOUSEWHEEL: {
                    // A flipped wheel reports the opposite sign; negating it makes the knob turn
                    // the same way for both settings.
                    int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                    Knob(steps);
                    break;
                }
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED) m_dirty = true;
                    break;
                case SDL_QUIT:
                    // Closing the window only asks the program in front to close. The loop goes on
                    // until the destructor sets m_stop.
                    Send(platform::DeviceInput::Close());
                    break;
                default:
                    break;
            }
            got = SDL_PollEvent(&e) != 0;
        }
        // The flag is cleared before the frame is read, so an Invalidate arriving during the read
        // is kept for the next pass.
        bool dirty = m_dirty.exchange(false);
        // The stamp comparison catches changes made by other processes, which cannot call
        // Invalidate on this window.
        if (dirty || never || !(platform::CurrentDeviceFrame() == shown)) {
            never = false;
            shown = platform::ReadDeviceFrame([&](const platform::DisplayFrame& f) {
                if (f.width != textureWidth || f.height != textureHeight) {
                    // Another program of the device draws at another size: shown scaled.
                    SDL_Texture* other = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                           SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
                    // On failure the old texture and its size stay in use, so the last picture
                    // remains and clicks still match it.
                    if (other == nullptr) return;
                    SDL_DestroyTexture(texture);
                    texture = other;
                    textureWidth = f.width;
                    textureHeight = f.height;
                }
                // SDL wants the row length in bytes; the stride counts 32-bit pixels.
                SDL_UpdateTexture(texture, nullptr, f.pixels, f.stride * 4);
            });
            SDL_RenderClear(renderer);
            // Null rectangles stretch the whole texture over the whole window, which scales
            // pictures of any size.
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace sim_display
