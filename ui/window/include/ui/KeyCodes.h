// Key codes of the device's keys, as screens receive them (MapKeyCode).
#pragma once

#include "platform/windef.h"

constexpr DWORD KEYCODE_SOFTKEY1 = 0;  // ... KEYCODE_SOFTKEY1 + 11 for soft key 12
constexpr DWORD KEYCODE_SPACE = 12;
constexpr DWORD KEYCODE_RETURN = 13;
constexpr DWORD KEYCODE_ESCAPE = 14;
constexpr DWORD KEYCODE_BACK = 15;
constexpr DWORD KEYCODE_TAB = 16;
constexpr DWORD KEYCODE_LEFT = 17;
constexpr DWORD KEYCODE_RIGHT = 18;
constexpr DWORD KEYCODE_DIGIT1 = 19;  // ... KEYCODE_DIGIT1 + 8 for digit 9
constexpr DWORD KEYCODE_DIGIT9 = 27;
constexpr DWORD KEYCODE_DIGIT0 = 28;
constexpr DWORD KEYCODE_DECIMAL = 29;
constexpr DWORD KEYCODE_F15 = 30;
constexpr DWORD KEYCODE_F16 = 31;
constexpr DWORD KEYCODE_POWER = 33;  // VK_F20
constexpr DWORD KEYCODE_F19 = 34;
constexpr DWORD KEYCODE_NONE = 35;

// The key code of a virtual key; KEYCODE_NONE for keys that are none of the device's (VK_UP
// and VK_DOWN carry the rotary knob and are not keys). Code 32 is never produced.
DWORD MapKeyCode(DWORD virtualKey);
