// Facts the operating system image publishes about the device under
// HKEY_LOCAL_MACHINE\_WINCE_Platform, and the firmware's version and date as the global
// parameters configure them. The key is only read, never written, and always closed again.
// Every operation returns RET_OK; a missing key or value, or one the registry reports as
// larger than the image may publish, leaves the preset text or code in place. The registry
// type of a value is not examined.
//
// Texts go into the caller's buffer (capacity in wide characters): a text that does not fit
// is not copied and leaves the buffer empty, as a cut-off version or mode word would read
// as another. Null buffers and capacities below 1 are skipped.
#pragma once

#include "config/IniFile.h"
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

// "OSVersion", else "Version" (each at most 256 bytes); "unknown Version" when the key cannot
// be opened or neither value qualifies.
eReturnCode COMMON_GetOSVersion(wchar_t* buffer, int size);
// "Device" (below 128 bytes); "unknown device" when missing.
eReturnCode COMMON_GetDeviceName(wchar_t* buffer, int size);
// "V%d.%d.%d%s" from "BLVersion0" to "BLVersion2" (at most 4 bytes each; a number that is
// missing or too large reads 99, and after a failed read the remaining numbers stay 99)
// and the suffix "BLVersion3_InfoString" (at most 128 bytes, else empty); "unknown Version"
// when the key cannot be opened.
eReturnCode COMMON_GetBootloaderVersion(wchar_t* buffer, int size);
// g_wstrFIRMWARE_VERSION.
eReturnCode COMMON_GetFirmwareVersion(wchar_t* buffer, int size);
// The three numbers of g_sFIRMWARE_DATE; a null pointer is skipped.
eReturnCode COMMON_GetFirmwareDate(sINI_TRIPLE* date);
