#include "config/PlatformInfo.h"

#include <cwchar>

#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kPlatformKey = L"_WINCE_Platform";
constexpr const wchar_t* kUnknown = L"unknown";
// The image's mode values are short words; anything the registry reports as larger is
// treated as missing.
constexpr DWORD kMaxModeValueBytes = 256;

struct AppModeName {
    const wchar_t* text;
    eAppMode code;
};
constexpr AppModeName kAppModes[] = {
    {L"Application", APPMODE_APPLICATION}, {L"Shell", APPMODE_SHELL}, {L"Service", APPMODE_SERVICE},
    {L"Debug", APPMODE_DEBUG},             {L"Diag", APPMODE_DIAG},   {L"Update", APPMODE_UPDATE},
};

struct UsbModeName {
    const wchar_t* text;
    eUsbMode code;
};
constexpr UsbModeName kUsbModes[] = {
    {L"Velto", USBMODE_VELTO},
    {L"ActiveSync", USBMODE_ACTIVESYNC},
};

void SetText(wchar_t* text, int size, const wchar_t* value) {
    if (text == nullptr || size < 1) {
        return;
    }
    // A value that does not fit is not copied at all: a cut-off mode word could read as
    // another mode.
    if (FAILED(StringCchCopyW(text, static_cast<std::size_t>(size), value))) {
        text[0] = L'\0';
    }
}

// Reads one string value of the key into the caller's text when the registry reports it
// with a size the image may publish.
void ReadModeValue(HKEY key, const wchar_t* name, wchar_t* text, int size) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes > kMaxModeValueBytes) {
        return;
    }
    // The type is not examined; a zeroed buffer with room for a terminator keeps a number
    // stored under the name from being read as an unterminated text.
    wchar_t value[kMaxModeValueBytes / 2 + 1] = {};
    DWORD valueBytes = static_cast<DWORD>(sizeof(value) - sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &valueBytes) !=
        ERROR_SUCCESS) {
        return;
    }
    SetText(text, size, value);
}

}  // namespace

eAppMode COMMON_AppModeFromText(const wchar_t* text) {
    if (text != nullptr) {
        for (const AppModeName& mode : kAppModes) {
            if (std::wcscmp(text, mode.text) == 0) {
                return mode.code;
            }
        }
    }
    return APPMODE_NONE;
}

eUsbMode COMMON_UsbModeFromText(const wchar_t* text) {
    if (text != nullptr) {
        for (const UsbModeName& mode : kUsbModes) {
            if (std::wcscmp(text, mode.text) == 0) {
                return mode.code;
            }
        }
    }
    return USBMODE_NONE;
}

eReturnCode COMMON_GetRunMode(wchar_t* appModeText, int appSize, wchar_t* usbModeText, int usbSize,
                              eUsbMode* usbMode, eAppMode* appMode) {
    if (usbMode != nullptr) *usbMode = USBMODE_NONE;
    if (appMode != nullptr) *appMode = APPMODE_NONE;
    SetText(appModeText, appSize, kUnknown);
    SetText(usbModeText, usbSize, kUnknown);

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadModeValue(key, L"APPMode", appModeText, appSize);
        ReadModeValue(key, L"USBMode", usbModeText, usbSize);
        RegCloseKey(key);
    }

    // The codes come from the texts also when the key is missing, so "unknown" gives 0.
    if (appMode != nullptr && appModeText != nullptr && appSize >= 1) {
        *appMode = COMMON_AppModeFromText(appModeText);
    }
    if (usbMode != nullptr && usbModeText != nullptr && usbSize >= 1) {
        *usbMode = COMMON_UsbModeFromText(usbModeText);
    }
    return RET_OK;
}
