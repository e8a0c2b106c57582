// The simulated device's display: an SDL window (scaled on request) or a headless display,
// both with the remote control socket <device>/run/display/remote.sock through which velto-sim
// (and scripts) press keys, touch the screen and take screenshots.
//
// Programs choose at start, before their first window:
//   sim_display::InstallDisplay(sim_display::OptionsFromCommandLine(&argc, argv));
// Without a choice the mode comes from VELTO_DISPLAY ("sdl", "headless" or "auto", the
// default: SDL when $DISPLAY or $WAYLAND_DISPLAY is set) and the scale from
// VELTO_DISPLAY_SCALE. When the SDL window cannot be opened the display runs headless.
// The key map and the protocol are described in docs/display.md.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/winuser.h"

namespace sim_display {

enum class Mode { Auto, Sdl, Headless };

struct DisplayOptions {
    Mode mode = Mode::Auto;
    int scale = 1;              // SDL window pixels per display pixel, 1..8
    bool remoteControl = true;  // serve <device>/run/display/remote.sock
};

// Reads VELTO_DISPLAY / VELTO_DISPLAY_SCALE, then takes "--headless", "--sdl" and
// "--scale N" out of the arguments (argc and argv are updated).
DisplayOptions OptionsFromCommandLine(int* argc, char** argv);
DisplayOptions OptionsFromEnvironment();

// Installs the display back-end for the process; false once the display is up (after
// platform::ShutdownDisplay another can be installed). It comes up with the first window;
// the remote control starts then, when a device is attached.
bool InstallDisplay(const DisplayOptions& options);
// True when the SDL window is open (false headless or before the display came up).
bool SdlWindowOpen();
// True when this program is its device's display (shows it and serves the remote control).
bool HoldsDeviceDisplay();
// Ctrl-C and SIGTERM close the program's window (WM_CLOSE) instead of killing it, so it
// ends the usual way and takes its display down; a second one ends it at once. Call before
// any other thread starts.
void CloseOnInterrupt();

// ---- Device keys by name ------------------------------------------------------------------
// One key of `velto-sim key`: a virtual key pressed and released, or a rotary knob turn
// (key down only, VK_UP / VK_DOWN with the signed step count in bits 16..23).
struct KeyAction {
    BYTE virtualKey = 0;
    int knobSteps = 0;  // 0: a key press
};
// Names compare case-insensitively: F1..F20, POWER (= F20), SPACE, RETURN or ENTER, ESCAPE
// or ESC, BACK or BACKSPACE, TAB, LEFT, RIGHT, 0..9, NUM0..NUM9, ALT or MENU, DECIMAL or
// POINT, UP and DOWN (one knob step), KNOB+N / KNOB-N (N = 1..127), VK:N (0..255).
bool ParseKeyName(const std::string& name, KeyAction* action);
// The device input of the key: a press and a release, or one knob turn.
void AppendKeyInput(const KeyAction& action, std::vector<platform::DeviceInput>* input);
// Presses the key for the program in front of the device (from any thread).
bool PerformKey(const KeyAction& action);

// ---- The remote control's client side -------------------------------------------------------
struct RemoteReply {
    std::string status;                 // the reply line: "ok ..." or "error ..."
    std::vector<std::uint8_t> payload;  // screenshot pixels
};
// Sends one request line to the display of `device` and reads the reply (at most 10 s).
// False with `error` set when the display cannot be reached.
bool SendRemoteCommand(const std::filesystem::path& device, const std::string& request, RemoteReply* reply,
                       std::string* error);
std::filesystem::path RemoteSocketPath(const std::filesystem::path& device);

}  // namespace sim_display
