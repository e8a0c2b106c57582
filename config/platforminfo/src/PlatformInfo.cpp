#include "config/PlatformInfo.h"

#include <cwchar>

#include "config/GlobalParams.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kPlatformKey = L"_WINCE_Platform";
constexpr const wchar_t* kUnknown = L"unknown";
constexpr const wchar_t* kUnknownVersion = L"unknown Version";
constexpr const wchar_t* kUnknownDevice = L"unknown device";
// The largest sizes the image publishes its values with; anything the registry reports as
// larger is treated as missing.
constexpr DWORD kMaxModeValueBytes = 256;
constexpr DWORD kMaxVersionBytes = 256;
constexpr DWORD kMaxDeviceBytesBelow = 128;  // "Device" must stay below this
constexpr DWORD kMaxSuffixBytes = 128;
constexpr DWORD kMaxNumberBytes = 4;
// A boot loader number that cannot be read.
constexpr DWORD kUnreadNumber = 99;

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

// The size the registry reports for a value, or false when it cannot say.
bool ValueSize(HKEY key, const wchar_t* name, DWORD* bytes) {
    DWORD type = REG_NONE;
    *bytes = 0;
    return RegQueryValueExW(key, name, nullptr, &type, nullptr, bytes) == ERROR_SUCCESS;
}

// Reads a string value that the size check let through into `value` (capacity maxBytes / 2
// + 1 characters). False when the read fails.
bool ReadText(HKEY key, const wchar_t* name, wchar_t* value, DWORD maxBytes) {
    DWORD type = REG_NONE;
    // The type is not examined. A text of maxBytes fits the maxBytes / 2 characters offered;
    // the last, zeroed character stays out of reach, so that data of another type stored
    // under the name is always terminated.
    DWORD valueBytes = static_cast<DWORD>((maxBytes / 2) * sizeof(wchar_t));
    std::wmemset(value, L'\0', maxBytes / 2 + 1);
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &valueBytes) ==
           ERROR_SUCCESS;
}

// Reads one string value of the key into the caller's text when the registry reports it
// with a size the image may publish.
void ReadModeValue(HKEY key, const wchar_t* name, wchar_t* text, int size) {
    DWORD bytes = 0;
    if (!ValueSize(key, name, &bytes) || bytes > kMaxModeValueBytes) {
        return;
    }
    wchar_t value[kMaxModeValueBytes / 2 + 1];
    if (ReadText(key, name, value, kMaxModeValueBytes)) {
        SetText(text, size, value);
    }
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

eReturnCode COMMON_GetOSVersion(wchar_t* buffer, int size) {
    SetText(buffer, size, kUnknownVersion);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return RET_OK;
    }
    const wchar_t* name = L"OSVersion";
    DWORD bytes = 0;
    if (!ValueSize(key, name, &bytes) || bytes > kMaxVersionBytes) {
        name = L"Version";
        if (!ValueSize(key, name, &bytes) || bytes > kMaxVersionBytes) {
            RegCloseKey(key);
            return RET_OK;
        }
    }
    wchar_t value[kMaxVersionBytes / 2 + 1];
    if (ReadText(key, name, value, kMaxVersionBytes)) {
        SetText(buffer, size, value);
    }
    RegCloseKey(key);
    return RET_OK;
}

eReturnCode COMMON_GetDeviceName(wchar_t* buffer, int size) {
    SetText(buffer, size, kUnknownDevice);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return RET_OK;
    }
    DWORD bytes = 0;
    wchar_t value[kMaxDeviceBytesBelow / 2 + 1];
    if (ValueSize(key, L"Device", &bytes) && bytes < kMaxDeviceBytesBelow &&
        ReadText(key, L"Device", value, kMaxDeviceBytesBelow)) {
        SetText(buffer, size, value);
    }
    RegCloseKey(key);
    return RET_OK;
}

eReturnCode COMMON_GetBootloaderVersion(wchar_t* buffer, int size) {
    SetText(buffer, size, kUnknownVersion);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return RET_OK;
    }
    DWORD numbers[3] = {kUnreadNumber, kUnreadNumber, kUnreadNumber};
    for (int i = 0; i < 3; ++i) {
        wchar_t name[16];
        StringCchPrintfW(name, 16, L"BLVersion%d", i);
        DWORD bytes = 0;
        if (!ValueSize(key, name, &bytes) || bytes > kMaxNumberBytes) {
            continue;  // this number stays 99, the next ones are still read
        }
        DWORD type = REG_NONE;
        DWORD number = 0;
        DWORD numberBytes = sizeof(number);
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &numberBytes) !=
            ERROR_SUCCESS) {
            break;
        }
        numbers[i] = number;
    }
    wchar_t suffix[kMaxSuffixBytes / 2 + 1] = {};
    DWORD bytes = 0;
    if (!ValueSize(key, L"BLVersion3_InfoString", &bytes) || bytes > kMaxSuffixBytes ||
        !ReadText(key, L"BLVersion3_InfoString", suffix, kMaxSuffixBytes)) {
        suffix[0] = L'\0';
    }
    // Three numbers of at most 11 characters and the suffix fit; a cut text would not be
    // copied anyway.
    wchar_t text[3 * 12 + 2 + kMaxSuffixBytes / 2 + 1];
    if (SUCCEEDED(StringCchPrintfW(text, sizeof(text) / sizeof(text[0]), L"V%d.%d.%d%s", static_cast<int>(numbers[0]),
                                   static_cast<int>(numbers[1]), static_cast<int>(numbers[2]), suffix))) {
        SetText(buffer, size, text);
    }
    RegCloseKey(key);
    return RET_OK;
}

eReturnCode COMMON_GetFirmwareVersion(wchar_t* buffer, int size) {
    SetText(buffer, size, g_wstrFIRMWARE_VERSION);
    return RET_OK;
}

eReturnCode COMMON_GetFirmwareDate(sINI_TRIPLE* date) {
    if (date != nullptr) {
        *date = g_sFIRMWARE_DATE;
    }
    return RET_OK;
}
