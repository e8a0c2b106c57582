/*
 * Translates a Windows virtual-key code to the shell's own key code, by range checks first and a
 * switch for the rest; it keeps no state.
 */
#include "ui/KeyCodes.h"

#include "platform/winuser.h"

// The ranges map by offset, so codes must be consecutive on both sides: '5' and VK_NUMPAD5 both
// give KEYCODE_DIGIT1 + 4.
DWORD MapKeyCode(DWORD vk) {
    if (vk >= VK_F1 && vk <= VK_F12) return KEYCODE_SOFTKEY1 + (vk - VK_F1);
    if (vk >= '1' && vk <= '9') return KEYCODE_DIGIT1 + (vk - '1');
    if (vk >= VK_NUMPAD1 && vk <= VK_NUMPAD9) return KEYCODE_DIGIT1 + (vk - VK_NUMPAD1);
    switch (vk) {
        case VK_SPACE:
            return KEYCODE_SPACE;
        case VK_RETURN:
            return KEYCODE_RETURN;
        case VK_ESCAPE:
            return KEYCODE_ESCAPE;
        case VK_BACK:
            return KEYCODE_BACK;
        case VK_TAB:
            return KEYCODE_TAB;
        case VK_LEFT:
            return KEYCODE_LEFT;
        case VK_RIGHT:
            return KEYCODE_RIGHT;
        // Zero needs its own case, since its key code comes after that of 9, not before that of 1.
        case '0':
        case VK_NUMPAD0:
            return KEYCODE_DIGIT0;
        case VK_MENU:
        case VK_DECIMAL:
            return KEYCODE_DECIMAL;
        case VK_F15:
            return KEYCODE_F15;
        case VK_F16:
            return KEYCODE_F16;
        case VK_F20:
            return KEYCODE_POWER;
        case VK_F19:
            return KEYCODE_F19;
        default:
            return KEYCODE_NONE;
    }
}
