/*
 * Provides bounded string copies, case-insensitive comparison and conversions between wide text,
 * UTF-16 and UTF-8. The bounded calls count capacity in characters including the terminator and
 * report through an HRESULT; the wide copy and append both end in one counted copy loop. The
 * converters treat each wchar_t as a whole code point, so only the UTF-16 side deals in surrogate
 * pairs. They never fail: values that cannot be encoded and malformed UTF-8 become U+FFFD. The
 * fixed-field functions build on the UTF-16 converters and store the low byte first.
 */
#include "platform/text.h"

#include <cstring>
#include <cwchar>

// ---- Bounded copies ------------------------------------------------------------------------

HRESULT StringCchCopyNW(wchar_t* dest, std::size_t cchDest, const wchar_t* src, std::size_t cchToCopy) {
    // Copies until the terminator, cchToCopy characters or a full buffer, whichever comes first,
    // and terminates dest in each case where it has room for one character. With cchDest 4, "abc"
    // fits and gives S_OK, while "abcd" leaves "abc" and reports an insufficient buffer.
    if (dest == nullptr || cchDest == 0) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (src == nullptr) {
        dest[0] = L'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::size_t i = 0;
    // The count is tested before src is read, so src needs no terminator if cchToCopy characters
    // are readable.
    while (i < cchToCopy && src[i] != L'\0') {
        // Tested only when another character is waiting, so text that fills the buffer exactly,
        // terminator included, still succeeds.
        if (i + 1 >= cchDest) {
            dest[i] = L'\0';
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        dest[i] = src[i];
        ++i;
    }
    dest[i] = L'\0';
    return S_OK;
}

HRESULT StringCchCopyW(wchar_t* dest, std::size_t cchDest, const wchar_t* src) {
    // The cast gives the largest size_t, so only the terminator or the capacity can end the copy.
    return StringCchCopyNW(dest, cchDest, src, static_cast<std::size_t>(-1));
}

// Appends by copying into the space left after the existing text. With "ab" in a buffer of 5,
// appending "cde" leaves "abcd" and reports an insufficient buffer. A null src leaves the text as
// it was and returns an error.
HRESULT StringCchCatW(wchar_t* dest, std::size_t cchDest, const wchar_t* src) {
    if (dest == nullptr || cchDest == 0) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::size_t used = 0;
    while (used < cchDest && dest[used] != L'\0') {
        ++used;
    }
    if (used == cchDest) {
        // The destination was not terminated within its capacity: refuse rather than guess.
        return STRSAFE_E_INVALID_PARAMETER;
    }
    return StringCchCopyW(dest + used, cchDest - used, src);
}

// The limit includes the terminator: "abc" needs a cchMax of at least 4, and 3 is an error. On
// failure the length is set to 0; length itself may be null.
HRESULT StringCchLengthW(const wchar_t* src, std::size_t cchMax, std::size_t* length) {
    if (src == nullptr) {
        if (length) *length = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::size_t n = 0;
    while (n < cchMax && src[n] != L'\0') {
        ++n;
    }
    if (n == cchMax) {
        if (length) *length = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (length) *length = n;
    return S_OK;
}

// Follows the same truncation rule as the wide copy, but the capacity counts bytes.
HRESULT StringCchCopyA(char* dest, std::size_t cchDest, const char* src) {
    if (dest == nullptr || cchDest == 0) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (src == nullptr) {
        dest[0] = '\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::size_t i = 0;
    while (src[i] != '\0') {
        if (i + 1 >= cchDest) {
            dest[i] = '\0';
            return STRSAFE_E_INSUFFICIENT_BUFFER;
        }
        dest[i] = src[i];
        ++i;
    }
    dest[i] = '\0';
    return S_OK;
}

// ---- Case folding --------------------------------------------------------------------------

wchar_t PLAT_FoldCase(wchar_t c) {
    if (c >= L'a' && c <= L'z') {
        return static_cast<wchar_t>(c - L'a' + L'A');
    }
    // Latin-1 lower-case letters except the division sign and y-diaeresis.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<wchar_t>(c - 0x20);
    }
    return c;
}

// Compares the upper-case forms, which decides where symbols sort: '_' (0x5F) comes after 'B'
// (0x42), so "a_" is greater than "ab". A count of 0 yields equal without reading either string.
int wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        wchar_t ca = PLAT_FoldCase(a[i]);
        wchar_t cb = PLAT_FoldCase(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both characters are equal here, so one test detects the end of both strings and stops
        // the loop from reading past them.
        if (ca == L'\0') {
            return 0;
        }
    }
    return 0;
}

int wcsicmp(const wchar_t* a, const wchar_t* b) { return wcsnicmp(a, b, static_cast<std::size_t>(-1)); }

// ---- UTF-16 ----------------------------------------------------------------------------------

std::u16string PLAT_WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600,
            // which gives 0xD83D and then 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else if (c > 0x10FFFF) {
            out.push_back(u'\xFFFD');
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring PLAT_Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // A pair is joined only when a high surrogate is directly followed by a low one; an
        // unpaired surrogate passes through as a single character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// Must count as PLAT_WideToUtf16 writes: two units for a code point above 0xFFFF, and one for
// everything else, including out-of-range values that become U+FFFD.
std::size_t PLAT_Utf16Length(std::wstring_view text) {
    std::size_t units = 0;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        units += (c >= 0x10000 && c <= 0x10FFFF) ? 2 : 1;
    }
    return units;
}

// Fills a field of exactly 2 * maxUnits bytes, zeroing the unused tail, and returns the units
// written. Text that fills the field leaves no terminator. Null text gives an all-zero field and
// returns 0.
std::size_t PLAT_WideToUtf16LE(const wchar_t* text, BYTE* bytes, std::size_t maxUnits) {
    std::u16string units = PLAT_WideToUtf16(text ? std::wstring_view(text) : std::wstring_view());
    std::size_t used = 0;
    for (char16_t u : units) {
        // A surrogate pair is never split at the end of the field.
        bool high = u >= 0xD800 && u <= 0xDBFF;
        // With maxUnits 3, "ab" followed by U+1F600 stops at used 2, because the pair needs two
        // units and one is left.
        if (used + (high ? 2 : 1) > maxUnits) {
            break;
        }
        bytes[2 * used] = static_cast<BYTE>(u & 0xFF);
        bytes[2 * used + 1] = static_cast<BYTE>(u >> 8);
        ++used;
    }
    std::memset(bytes + 2 * used, 0, 2 * (maxUnits - used));
    return used;
}

void PLAT_Utf16LEToWide(const BYTE* bytes, std::size_t maxUnits, wchar_t* text, std::size_t cchText) {
    if (text == nullptr || cchText == 0) {
        return;
    }
    std::u16string units;
    // A zero unit or the end of the field ends the text, so a completely filled field needs no
    // terminator.
    for (std::size_t i = 0; i < maxUnits; ++i) {
        auto u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    std::wstring wide = PLAT_Utf16ToWide(units);
    StringCchCopyW(text, cchText, wide.c_str());
}

// ---- UTF-8 -----------------------------------------------------------------------------------

std::string PLAT_WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        // UTF-8 has no encoding for surrogates, so they are replaced as out-of-range values are.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        // The lead byte carries the length and the top bits, and each following byte carries six
        // more. U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring PLAT_Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            // Bytes 0x80 to 0xC1 and those above 0xF4 cannot start a valid sequence and never get
            // here; they keep the U+FFFD and length 1 set above.
            length = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
            // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths
            // 2, 3 and 4.
            std::uint32_t value = b & (0x3F >> (length - 1));
            bool ok = i + length <= text.size();
            for (std::size_t k = 1; ok && k < length; ++k) {
                auto cont = static_cast<unsigned char>(text[i + k]);
                ok = (cont & 0xC0) == 0x80;
                value = (value << 6) | (cont & 0x3F);
            }
            static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
            // The minimum for each length rejects overlong forms. E0 80 80 decodes to 0, below
            // 0x800, so each of its three bytes yields its own U+FFFD.
            if (ok && value >= kMinimum[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                c = value;
            } else {
                length = 1;  // resynchronise on the next byte
            }
        }
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return out;
}
