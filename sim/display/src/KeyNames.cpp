/*
 * Turns a typed key name into a KeyAction and a KeyAction into device input. ParseKeyName tries
 * the fixed names first, then the numbered forms, and fills in either a plain virtual key or a
 * knob turn. AppendKeyInput looks at knobSteps to decide which events that becomes. PerformKey
 * sends a single action at once, while a caller with several keys can append them all to one list.
 */
#include <cctype>
#include <cstdlib>

#include "platform/display.h"
#include "sim_display/SimDisplay.h"

namespace sim_display {
namespace {

std::string Upper(const std::string& s) {
    std::string u;
    // toupper is undefined for negative values, so the char passes through unsigned char first.
    for (char c : s) u.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return u;
}

// A whole decimal number in [low, high].
bool Number(const std::string& text, int low, int high, int* value) {
    // Four digits at most keep atoi far from overflow; *value is written only on success.
    if (text.empty() || text.size() > 4) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    int v = std::atoi(text.c_str());
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace

bool ParseKeyName(const std::string& name, KeyAction* action) {
    std::string n = Upper(name);
    *action = KeyAction{};
    struct Named {
        const char* name;
        BYTE vk;
    };
    static const Named kNames[] = {
        {"POWER", VK_F20},     {"SPACE", VK_SPACE},     {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
        {"ESCAPE", VK_ESCAPE}, {"ESC", VK_ESCAPE},      {"BACK", VK_BACK},     {"BACKSPACE", VK_BACK},
        {"TAB", VK_TAB},       {"LEFT", VK_LEFT},       {"RIGHT", VK_RIGHT},   {"ALT", VK_MENU},
        {"MENU", VK_MENU},     {"DECIMAL", VK_DECIMAL}, {"POINT", VK_DECIMAL},
    };
    for (const Named& k : kNames) {
        if (n == k.name) {
            action->virtualKey = k.vk;
            return true;
        }
    }
    int v = 0;
    // Counting starts at VK_F1, hence the minus 1: F20 gives VK_F1 + 19, the same key as POWER.
    if (n.size() >= 2 && n[0] == 'F' && Number(n.substr(1), 1, 20, &v)) {
        action->virtualKey = static_cast<BYTE>(VK_F1 + v - 1);
        return true;
    }
    if (n.size() == 1 && std::isdigit(static_cast<unsigned char>(n[0]))) {
        action->virtualKey = static_cast<BYTE>(n[0]);
        return true;
    }
    // Number takes leading zeros, so the length check is what refuses NUM07.
    if (n.rfind("NUM", 0) == 0 && Number(n.substr(3), 0, 9, &v) && n.size() == 4) {
        action->virtualKey = static_cast<BYTE>(VK_NUMPAD0 + v);
        return true;
    }
    if (n == "UP" || n == "DOWN") {
        action->virtualKey = n == "UP" ? VK_UP : VK_DOWN;
        action->knobSteps = n == "UP" ? 1 : -1;
        return true;
    }
    // KNOB-3 gives knobSteps -3 with VK_DOWN. The size test comes before n[4] and substr(5) are
    // used.
    if (n.rfind("KNOB", 0) == 0 && n.size() > 5 && (n[4] == '+' || n[4] == '-') && Number(n.substr(5), 1, 127, &v)) {
        action->knobSteps = n[4] == '+' ? v : -v;
        action->virtualKey = n[4] == '+' ? VK_UP : VK_DOWN;
        return true;
    }
    // A raw code leaves knobSteps as reset, so VK:38 (VK_UP) does not become a knob turn as UP
    // does.
    if (n.rfind("VK:", 0) == 0 && Number(n.substr(3), 0, 255, &v)) {
        action->virtualKey = static_cast<BYTE>(v);
        return true;
    }
    return false;
}

void AppendKeyInput(const KeyAction& action, std::vector<platform::DeviceInput>* input) {
    // A turn is one key-down event that carries the steps, without a release.
    if (action.knobSteps != 0) {
        input->push_back(platform::DeviceInput::Key(action.virtualKey, true, platform::RotaryLParam(action.knobSteps)));
        return;
    }
    // A press: repeat count 1 in the low word, as the device's keyboard driver sends it.
    input->push_back(platform::DeviceInput::Key(action.virtualKey, true, 1));
    input->push_back(platform::DeviceInput::Key(action.virtualKey, false, 1));
}

bool PerformKey(const KeyAction& action) {
    std::vector<platform::DeviceInput> input;
    AppendKeyInput(action, &input);
    return platform::SendDeviceInput(input) == platform::InputResult::Delivered;
}

}  // namespace sim_display
