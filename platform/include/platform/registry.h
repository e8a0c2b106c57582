// The device registry (HKEY_LOCAL_MACHINE only).
//
// Kept in <device>/registry.reg in the Windows registry export format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\_WINCE_Platform]
//   "APPMode"="Application"
//   "BLVersion0"=dword:00000002
// The file is read as UTF-8 (with or without a byte-order mark) or UTF-16 with its byte-order
// mark in either byte order (Windows exports UTF-16LE); a rewrite keeps the file's encoding,
// byte-order mark and line ends (CR LF when its first line ends so). Key paths compare case-insensitively; a subkey path is
// a backslash-separated path below the root key, and empty components (a doubled or trailing
// backslash) are ignored, so "_SelfTest\\Test0\" opens "_SelfTest\Test0".
//
// Opening never creates a key (RegCreateKeyExW does). Sizes are reported as the device does:
// a string's size is its UTF-16 code units, terminator included, times 2; a DWORD is 4.
// Every write rewrites the file atomically (no reader sees half a file) under a device-wide
// lock after re-reading it, so two writers never lose each other's values; every open reads
// the newest file. Keys are written in the order they were first seen (in the file, then as
// created), values likewise within their key; comments are not kept. A string that the
// quoted form cannot carry (control characters, embedded zeros) is written as hex(1).
// A file with anything a rewrite would lose (a line that is not understood, such as
// "x"=dword:1ffffffff, bytes that are not text in its encoding, a file that cannot be read)
// is still read for what it holds, but never rewritten: every write fails with ERROR_BADDB
// and one line on the debugger output naming the first such line.
//
// The access argument of RegOpenKeyExW / RegCreateKeyExW is not enforced, as on CE, where
// it is ignored. Key and value names with control characters are refused on write
// (ERROR_INVALID_PARAMETER): the file could not hold them.
#pragma once

#include <string>

#include "platform/windef.h"

struct SECURITY_ATTRIBUTES;

inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// A write refused because the registry file holds what a rewrite would lose.
constexpr DWORD ERROR_BADDB = 1009;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return ERROR_SUCCESS or a Win32 error (ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_MORE_DATA when the data does not fit — *dataSize then holds the size needed).
LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM desired, HKEY* result);
LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* className, DWORD options,
                     REGSAM desired, SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
// data null: only type and size. Sizes returned are always the device's (a string's UTF-16
// units with terminator, times 2). For REG_SZ the caller's buffer is wchar_t text and the
// *dataSize passed in is that buffer's host size in bytes (sizeof of the wchar_t array), so
// it holds *dataSize / sizeof(wchar_t) characters; the text comes back terminated, or
// ERROR_MORE_DATA when it does not fit. For REG_DWORD the buffer holds 4 bytes.
LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// REG_SZ data is wchar_t text and dataSize its host size in bytes (sizeof(wchar_t) per
// character, terminator included); the text ends at its terminator or at that size.
LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueW(HKEY key, const wchar_t* valueName);
LONG RegCloseKey(HKEY key);

namespace platform {
// The first thing in the attached device's registry file that a rewrite would lose
// ("line 7 holds a value that cannot be read: ..."), or empty when writes are possible.
std::string RegistryFileProblem();
}  // namespace platform
