// The self-test record in the registry.
#include <cwchar>

#include "config/SelfTestRecord.h"
#include "platform/registry.h"
#include "platform/text.h"

const sSELFTEST_REG_DESC g_sSelfTestRegDesc = {
    HKEY_LOCAL_MACHINE, L"_SelfTest\\", L"NrOfTests", L"Name", L"Step", L"State", L"Comment", L"ErrorCode",
    L"BlinkCode",
};

namespace {

// Opens an existing key for writing; the record's keys are never created.
bool OpenKey(const wchar_t* path, HKEY* key) {
    return RegOpenKeyExW(g_sSelfTestRegDesc.hRoot, path, 0, KEY_WRITE, key) == ERROR_SUCCESS;
}

// Whether the key already holds this number / this text. The record is stored before every
// firmware start, mostly unchanged, and every set rewrites the whole registry file: an
// entry's value is set only when it differs. The count is always set
// (SELFTEST_WriteTestCount), so the file's time still tells that the record was stored and a
// registry that refuses writes still fails the record.
bool HoldsNumber(HKEY key, const wchar_t* name, DWORD number) {
    DWORD stored = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(stored);
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &bytes) == ERROR_SUCCESS &&
           type == REG_DWORD && bytes == sizeof(stored) && stored == number;
}

bool HoldsText(HKEY key, const wchar_t* name, const wchar_t* text) {
    wchar_t stored[SELFTEST_TEXT_CHARS + 1] = {};
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(stored) - sizeof(wchar_t);  // the last character stays a terminator
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ || std::wcscmp(stored, text) != 0) {
        return false;
    }
    // The size is the device's (UTF-16): a stored value with more behind its first zero is
    // not this text.
    DWORD units = 1;
    for (const wchar_t* c = text; *c != L'\0'; ++c) units += static_cast<unsigned long>(*c) > 0xFFFF ? 2 : 1;
    return bytes == units * sizeof(char16_t);
}

bool SetNumber(HKEY key, const wchar_t* name, LONG value, bool always = false) {
    const DWORD number = static_cast<DWORD>(value);
    if (!always && HoldsNumber(key, name, number)) return true;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)) ==
           ERROR_SUCCESS;
}

// A text of the entry, terminator included; a field without terminator is stored cut to what
// fits with one, never with what lies behind it.
bool SetText(HKEY key, const wchar_t* name, const wchar_t (&field)[SELFTEST_TEXT_CHARS]) {
    wchar_t text[SELFTEST_TEXT_CHARS];
    StringCchCopyNW(text, SELFTEST_TEXT_CHARS, field, SELFTEST_TEXT_CHARS - 1);
    if (HoldsText(key, name, text)) return true;
    const DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

}  // namespace

eReturnCode SELFTEST_WriteTestCount(LONG count) {
    HKEY key = nullptr;
    if (!OpenKey(g_sSelfTestRegDesc.wszKey, &key)) return RET_FAILED;
    const bool set = SetNumber(key, g_sSelfTestRegDesc.wszCount, count, true);
    RegCloseKey(key);
    return set ? RET_OK : RET_FAILED;
}

eReturnCode SELFTEST_WriteTestEntry(const sSELFTEST_ENTRY* entry, int n) {
    if (entry == nullptr) return RET_FAILED;
    // "_SelfTest\" already ends with its separator: the test's key follows it directly.
    wchar_t path[128 + 16];
    if (FAILED(StringCchPrintfW(path, sizeof(path) / sizeof(path[0]), L"%sTest%d", g_sSelfTestRegDesc.wszKey, n))) {
        return RET_FAILED;
    }
    HKEY key = nullptr;
    if (!OpenKey(path, &key)) return RET_FAILED;
    const sSELFTEST_REG_DESC& d = g_sSelfTestRegDesc;
    const bool written = SetText(key, d.wszName, entry->Name) && SetText(key, d.wszStep, entry->Step) &&
                         SetText(key, d.wszState, entry->State) && SetText(key, d.wszComment, entry->Comment) &&
                         SetNumber(key, d.wszErrorCode, entry->ErrorCode) &&
                         SetNumber(key, d.wszBlinkCode, entry->BlinkCode);
    RegCloseKey(key);
    return written ? RET_OK : RET_FAILED;
}
