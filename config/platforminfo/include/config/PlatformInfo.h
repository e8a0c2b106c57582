// Facts the operating system image publishes about the device under
// HKEY_LOCAL_MACHINE\_WINCE_Platform. The key is only read, never written. Every operation
// returns RET_OK; a missing key or value leaves the preset text or code in place.
#pragma once

#include "config/ReturnCode.h"

// Run mode from "APPMode" (exact, case-sensitive text).
enum eAppMode : int {
    APPMODE_NONE = 0,         // missing, or any other text
    APPMODE_APPLICATION = 1,  // "Application"
    APPMODE_SHELL = 2,        // "Shell"
    APPMODE_SERVICE = 3,      // "Service"
    APPMODE_DEBUG = 4,        // "Debug"
    APPMODE_DIAG = 5,         // "Diag"
    APPMODE_UPDATE = 6,       // "Update"
};

// USB mode from "USBMode" (exact, case-sensitive text).
enum eUsbMode : int {
    USBMODE_NONE = 0,        // missing, or any other text
    USBMODE_VELTO = 1,       // "Velto"
    USBMODE_ACTIVESYNC = 2,  // "ActiveSync"
};

// Reads "APPMode" and "USBMode" into the two texts (capacities in wide characters; "unknown"
// when a value is missing or larger than 256 bytes) and derives the codes from the texts.
// A value that does not fit the caller's text leaves that text empty (code 0). Null
// pointers and capacities below 1 are skipped.
eReturnCode COMMON_GetRunMode(wchar_t* appModeText, int appSize, wchar_t* usbModeText, int usbSize,
                              eUsbMode* usbMode, eAppMode* appMode);

// The codes of the two texts, as COMMON_GetRunMode derives them.
eAppMode COMMON_AppModeFromText(const wchar_t* text);
eUsbMode COMMON_UsbModeFromText(const wchar_t* text);
