// Text services: bounded wide-string copies and formatting, the device's ANSI code page and
// UTF-16LE conversion.
//
// Every copy into a caller's buffer takes the buffer's capacity in characters (terminator
// included), never writes past it and always terminates a buffer of capacity 1 or more.
// The StringCch* family follows the CE safe-string calls: S_OK when the whole text fit,
// STRSAFE_E_INSUFFICIENT_BUFFER when it was truncated (the buffer then holds the truncated,
// terminated text), STRSAFE_E_INVALID_PARAMETER for a null buffer or zero capacity.
//
// Format strings use the device's (Windows) conventions, not the host C library's:
//   %s %c      wide string / wide character (in wide formats), narrow in narrow formats
//   %S %hs %hc narrow string / character in wide formats; %ls %lc always wide
//   %d %i %u %x %X %o   32-bit int;  %ld %lu %lx 32-bit as well (LONG is 32-bit on the device)
//   %lld %llu %I64d %I64u %I64x  64-bit;  %zu %Iu size_t
//   %f %e %g %E %G (double), %p, %%, flags "-+ #0", width, precision, '*'.
// Unknown conversions are copied literally. A null string argument prints "(null)".
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/windef.h"

constexpr HRESULT S_OK = 0;
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057);
constexpr HRESULT STRSAFE_E_END_OF_FILE = static_cast<HRESULT>(0x80070026);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

HRESULT StringCchCopyW(wchar_t* dest, std::size_t cchDest, const wchar_t* src);
HRESULT StringCchCopyNW(wchar_t* dest, std::size_t cchDest, const wchar_t* src, std::size_t cchToCopy);
HRESULT StringCchCatW(wchar_t* dest, std::size_t cchDest, const wchar_t* src);
HRESULT StringCchLengthW(const wchar_t* src, std::size_t cchMax, std::size_t* length);
HRESULT StringCchPrintfW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, ...);
HRESULT StringCchVPrintfW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, va_list args);

HRESULT StringCchCopyA(char* dest, std::size_t cchDest, const char* src);
HRESULT StringCchPrintfA(char* dest, std::size_t cchDest, const char* format, ...);
HRESULT StringCchVPrintfA(char* dest, std::size_t cchDest, const char* format, va_list args);

// Formats like StringCchVPrintfW and returns the number of characters written (without the
// terminator); *truncated tells whether the output was cut. Never allocates.
std::size_t PLAT_FormatW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, va_list args,
                         bool* truncated = nullptr);
std::size_t PLAT_FormatA(char* dest, std::size_t cchDest, const char* format, va_list args,
                         bool* truncated = nullptr);
// Convenience for host-side code (tools, tests): the whole formatted text.
std::wstring PLAT_FormatStringW(const wchar_t* format, ...);

// Case-insensitive comparison as the device does it for names: ASCII and Latin-1 letters
// fold, everything else compares by code unit.
int wcsicmp(const wchar_t* a, const wchar_t* b);
int wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count);
wchar_t PLAT_FoldCase(wchar_t c);

// ---- The device's ANSI code page: Windows-1252 ------------------------------------------
constexpr UINT CP_ACP = 0;
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// The single byte of `c` in Windows-1252; false when the character has no single-byte form.
bool PLAT_WideToAnsiChar(wchar_t c, unsigned char* out);
// The character a Windows-1252 byte stands for. The five undefined bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same value, as Windows does.
wchar_t PLAT_AnsiToWideChar(unsigned char b);

// MultiByteToWideChar / WideCharToMultiByte for CP_ACP (= 1252) and CP_UTF8.
// cbMultiByte / cchWideChar of -1 mean "zero-terminated, terminator included in the count".
// A zero output size asks for the needed size. Returns the count written, 0 on failure
// (GetLastError: ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER). Counts of wide
// characters are host wchar_t units (one per code point). Invalid UTF-8 becomes U+FFFD, or
// fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS.
// WideCharToMultiByte to CP_ACP writes the default character '?' for a character without a
// single-byte form and sets *usedDefaultChar; with WC_ERR_INVALID_CHARS it fails instead
// (0, ERROR_NO_UNICODE_TRANSLATION). Callers that must not lose text use one of the two.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte,
                        wchar_t* wide, int cchWide);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int cchWide, char* multiByte,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar);

// The C run-time conversions in the device's code page (1252): like the C functions, they
// return the count converted without terminator, or (size_t)-1 when a character has no
// single-byte form (wcstombs) — the device's run-time behaves this way.
std::size_t PLAT_wcstombs(char* dest, const wchar_t* src, std::size_t maxBytes);
std::size_t PLAT_mbstowcs(wchar_t* dest, const char* src, std::size_t maxChars);

// ---- UTF-16 -------------------------------------------------------------------------------
// The device's wide text is UTF-16. On the host wchar_t holds one code point; these convert
// for binary records and UTF-16 files. Characters above U+FFFF become surrogate pairs;
// unpaired surrogates pass through as single code units.
std::u16string PLAT_WideToUtf16(std::wstring_view text);
std::wstring PLAT_Utf16ToWide(std::u16string_view text);
// Little-endian byte form of UTF-16 (records in EEPROM, files).
// Writes at most maxUnits code units (terminator included when it fits) into `bytes`
// (2 * maxUnits bytes), zero-filling the rest; returns the units used for the text.
std::size_t PLAT_WideToUtf16LE(const wchar_t* text, BYTE* bytes, std::size_t maxUnits);
// Reads up to maxUnits code units, stopping at a zero unit, into `text` (capacity cchText,
// bounded and terminated).
void PLAT_Utf16LEToWide(const BYTE* bytes, std::size_t maxUnits, wchar_t* text, std::size_t cchText);
// Number of UTF-16 code units `text` needs (without terminator).
std::size_t PLAT_Utf16Length(std::wstring_view text);

// UTF-8 for host-facing text (tool output, debug.log, host paths).
std::string PLAT_WideToUtf8(std::wstring_view text);
std::wstring PLAT_Utf8ToWide(std::string_view text);
