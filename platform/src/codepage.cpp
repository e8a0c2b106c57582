// The device's ANSI code page (Windows-1252) and UTF-8, in the shape of the Win32
// conversion calls and the C run-time's wcstombs / mbstowcs.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace {

// Bytes 0x80-0x9F of Windows-1252; the five bytes the code page leaves undefined stand for
// the C1 control characters of the same value, as on Windows.
constexpr wchar_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Lies above U+10FFFF, so it can't be mistaken for a decoded code point.
constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;

// One UTF-8 sequence at `bytes` (at most `length` bytes): the code point and its length,
// or kInvalid and the length of the bytes to skip (one), for overlong forms, surrogates,
// values above U+10FFFF and cut sequences.
std::uint32_t DecodeUtf8(const unsigned char* bytes, std::size_t length, std::size_t* used) {
    unsigned char b = bytes[0];
    *used = 1;
    if (b < 0x80) {
        return b;
    }
    // The lead byte alone fixes the sequence length. Continuation bytes (80-BF), C0 and C1 (which
    // could only start overlong forms) and F5-FF get 0 and are refused.
    std::size_t need = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (need == 0 || need > length) {
        return kInvalid;
    }
    // The shift leaves just the payload bits of the lead byte: mask 1F for two bytes, 0F for
    // three, 07 for four. E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
    std::uint32_t value = b & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        // `used` is still 1 here, so the caller resumes at the very next byte and a good character
        // after a broken lead survives: E2 41 yields one invalid result and then "A".
        if ((bytes[k] & 0xC0) != 0x80) {
            return kInvalid;
        }
        value = (value << 6) | (bytes[k] & 0x3F);
    }
    // Indexed by sequence length, the smallest value that needs that many bytes. E0 80 80 decodes
    // to 0, below 0x800, and is refused as overlong.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kInvalid;
    }
    *used = need;
    return value;
}

// Returns the number of bytes written, so `out` needs room for four. Surrogates and values above
// U+10FFFF are not checked here; the caller replaces them first.
std::size_t EncodeUtf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

bool IsAnsiCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_1252; }

// Returns the 0 with which both converters report failure. It can't be confused with a result,
// because they refuse empty input and any accepted input produces at least one unit.
int FailWith(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

// Inverse of PLAT_AnsiToWideChar; leaves `out` untouched when it returns false. U+20AC sits at
// index 0 and becomes byte 0x80, while U+0080 itself is not in the table and has no byte.
bool PLAT_WideToAnsiChar(wchar_t c, unsigned char* out) {
    auto code = static_cast<std::uint32_t>(c);
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        *out = static_cast<unsigned char>(code);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) {
            *out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

wchar_t PLAT_AnsiToWideChar(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b; }

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int cbMultiByte, wchar_t* wide,
                        int cchWide) {
    // A length of -1 means terminated input, and the terminator is then converted and counted too.
    // With an explicit length no terminator is added. A `cchWide` of 0 asks for the needed size
    // only, so `wide` may be null.
    if (multiByte == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWide < 0 ||
        (cchWide > 0 && wide == nullptr)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (!IsAnsiCodePage(codePage) && codePage != CP_UTF8) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    std::size_t length = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(cbMultiByte);
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);

    // One pass that counts and, when there is room, writes; nothing past cchWide is touched.
    std::size_t produced = 0;
    for (std::size_t i = 0; i < length;) {
        wchar_t c;
        if (IsAnsiCodePage(codePage)) {
            c = PLAT_AnsiToWideChar(bytes[i]);
            ++i;
        } else {
            std::size_t used = 1;
            std::uint32_t value = DecodeUtf8(bytes + i, length - i, &used);
            if (value == kInvalid) {
                if (flags & MB_ERR_INVALID_CHARS) {
                    return FailWith(ERROR_NO_UNICODE_TRANSLATION);
                }
                // One replacement character per skipped byte, not per broken sequence: a text that
                // ends in the cut pair E2 82 gives two of them.
                value = 0xFFFD;
            }
            // With Linux's 32-bit wchar_t a code point above U+FFFF fits in one element, so no
            // surrogate pairs are made.
            c = static_cast<wchar_t>(value);
            i += used;
        }
        if (cchWide > 0) {
            if (produced >= static_cast<std::size_t>(cchWide)) {
                // The elements that did fit stay in `wide`; the return value of 0 is what tells
                // the caller not to use them.
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            wide[produced] = c;
        }
        ++produced;
    }
    return static_cast<int>(produced);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int cchWide, char* multiByte,
                        int cbMultiByte, const char* defaultChar, BOOL* usedDefaultChar) {
    if (wide == nullptr || cchWide == 0 || cchWide < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && multiByte == nullptr)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    bool utf8 = codePage == CP_UTF8;
    if (!IsAnsiCodePage(codePage) && !utf8) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
        // UTF-8 represents every character; Windows refuses a default character for it.
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    std::size_t length = cchWide == -1 ? std::wcslen(wide) + 1 : static_cast<std::size_t>(cchWide);
    // Just the first byte of `defaultChar` counts, so a replacement is a single byte.
    char fallback = defaultChar != nullptr ? *defaultChar : '?';
    bool usedDefault = false;

    std::size_t produced = 0;
    std::size_t i = 0;
    // Skipped when only the size is asked for. When the buffer is the shorter side, the main loop
    // picks up at the next character and reports the lack of room: "abc" into 2 bytes writes "ab",
    // then fails on "c".
    if (cbMultiByte > 0) {
        // ASCII maps to itself in both code pages: the common case, a byte per step.
        const std::size_t room = std::min(length, static_cast<std::size_t>(cbMultiByte));
        while (i < room && static_cast<std::uint32_t>(wide[i]) < 0x80) {
            multiByte[i] = static_cast<char>(wide[i]);
            ++i;
        }
        produced = i;
    }
    for (; i < length; ++i) {
        char encoded[4];
        std::size_t count = 1;
        if (utf8) {
            auto c = static_cast<std::uint32_t>(wide[i]);
            // Surrogates are not joined into pairs: D83D DE00 becomes two U+FFFD, six bytes in
            // all. The unsigned cast also sends negative wchar_t values into the range check.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                if (flags & WC_ERR_INVALID_CHARS) {
                    return FailWith(ERROR_NO_UNICODE_TRANSLATION);
                }
                c = 0xFFFD;
            }
            count = EncodeUtf8(c, encoded);
        } else {
            unsigned char b = 0;
            if (PLAT_WideToAnsiChar(wide[i], &b)) {
                encoded[0] = static_cast<char>(b);
            } else {
                if (flags & WC_ERR_INVALID_CHARS) {
                    return FailWith(ERROR_NO_UNICODE_TRANSLATION);
                }
                encoded[0] = fallback;
                usedDefault = true;
            }
        }
        if (cbMultiByte > 0) {
            // Checked for the whole sequence before copying, so a multi-byte character is never
            // cut at the end of the buffer.
            if (produced + count > static_cast<std::size_t>(cbMultiByte)) {
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(multiByte + produced, encoded, count);
        }
        produced += count;
    }
    // Reached on success only; after a failure the caller's flag keeps its old value.
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    return static_cast<int>(produced);
}

// With a null `dest` it measures: `maxBytes` is ignored and the length comes back without the
// terminator. A character that has no Windows-1252 byte gives -1, and the bytes before it have
// then already been stored.
std::size_t PLAT_wcstombs(char* dest, const wchar_t* src, std::size_t maxBytes) {
    if (src == nullptr) {
        return static_cast<std::size_t>(-1);
    }
    std::size_t count = 0;
    for (const wchar_t* p = src;; ++p) {
        // Tested before the character is read, so an exact fit ends unterminated: "abc" with
        // `maxBytes` 3 returns 3 without a terminator, with 4 it returns 3 and is terminated.
        if (dest != nullptr && count >= maxBytes) {
            return count;  // full: no terminator, as the C function does
        }
        if (*p == L'\0') {
            if (dest != nullptr) dest[count] = '\0';
            return count;
        }
        unsigned char b = 0;
        if (!PLAT_WideToAnsiChar(*p, &b)) {
            return static_cast<std::size_t>(-1);
        }
        if (dest != nullptr) dest[count] = static_cast<char>(b);
        ++count;
    }
}

// Counts and terminates like PLAT_wcstombs, but no byte can make it fail, since each of the 256
// values has a wide character; -1 is returned for a null `src` alone.
std::size_t PLAT_mbstowcs(wchar_t* dest, const char* src, std::size_t maxChars) {
    if (src == nullptr) {
        return static_cast<std::size_t>(-1);
    }
    std::size_t count = 0;
    for (const char* p = src;; ++p) {
        if (dest != nullptr && count >= maxChars) {
            return count;
        }
        if (*p == '\0') {
            if (dest != nullptr) dest[count] = L'\0';
            return count;
        }
        if (dest != nullptr) dest[count] = PLAT_AnsiToWideChar(static_cast<unsigned char>(*p));
        ++count;
    }
}
