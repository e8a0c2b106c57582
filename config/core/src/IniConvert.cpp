/*
 * Turns the text of a value into a number without the host's own conversion functions, so the
 * result does not depend on its locale or the size of its long. The integer readers share one
 * routine that collects a sign and a clamped magnitude, and then apply their own limits.
 * Floating-point text is first filtered into a plain ASCII string for std::from_chars, and range
 * errors are settled afterwards. Triples such as versions and times are scanned field by field.
 * Text without a number is not reported as an error: it yields 0 or leaves the output fields as
 * they were.
 */
#include "IniConvert.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "IniLine.h"

namespace config_detail {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

const wchar_t* SkipSpace(const wchar_t* p) {
    while (IsIniSpace(*p)) ++p;
    return p;
}

// Reads an optional sign and the digits of `base`; *overflow tells whether the magnitude
// passed 0xFFFFFFFF.
std::uint32_t ReadMagnitude(const wchar_t*& p, int base, bool* negative, bool* overflow, bool* any) {
    *negative = false;
    if (*p == L'+' || *p == L'-') {
        *negative = *p == L'-';
        ++p;
    }
    // The prefix is skipped only when a hex digit follows, so "0x" alone reads as the 0 in front
    // of the x.
    if (base == 16 && p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && HexDigit(p[2]) >= 0) {
        p += 2;
    }
    std::uint64_t value = 0;
    *overflow = false;
    *any = false;
    for (;;) {
        int digit = base == 16 ? HexDigit(*p) : (IsDigit(*p) ? *p - L'0' : -1);
        if (digit < 0) break;
        *any = true;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Clamping keeps the 64-bit value from wrapping on long input while the remaining digits
        // are still consumed.
        if (value > 0xFFFFFFFFull) {
            *overflow = true;
            value = 0xFFFFFFFFull;
        }
        ++p;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

LONG TextToLong(const wchar_t* text) {
    if (text == nullptr) return 0;
    const wchar_t* p = SkipSpace(text);
    bool negative = false;
    bool overflow = false;
    bool any = false;
    std::uint32_t magnitude = ReadMagnitude(p, 10, &negative, &overflow, &any);
    if (!any) return 0;
    if (negative) {
        // "-2147483648" has the magnitude 0x80000000 and is still in range, so only larger ones
        // saturate. The negation below runs in 64 bits because that magnitude does not fit in a
        // LONG.
        if (overflow || magnitude > 0x80000000u) return std::numeric_limits<LONG>::min();
        return static_cast<LONG>(-static_cast<std::int64_t>(magnitude));
    }
    if (overflow || magnitude > 0x7FFFFFFFu) return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(magnitude);
}

ULONG TextToULong(const wchar_t* text, int base) {
    if (text == nullptr) return 0;
    const wchar_t* p = SkipSpace(text);
    bool negative = false;
    bool overflow = false;
    bool any = false;
    std::uint32_t magnitude = ReadMagnitude(p, base, &negative, &overflow, &any);
    if (!any) return 0;
    if (overflow) return 0xFFFFFFFFu;
    return negative ? static_cast<ULONG>(0u - magnitude) : magnitude;
}

double TextToDouble(const wchar_t* text) {
    if (text == nullptr) return 0.0;
    const wchar_t* p = SkipSpace(text);
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = *p == L'-';
        ++p;
    }
    // Collect the number's characters (they are all ASCII) and note its decimal magnitude,
    // which decides between overflow and underflow when the value is out of range.
    std::string digits;
    int intDigits = 0;        // integer digits after leading zeros
    int leadingFraction = 0;  // zeros after the point before the first significant digit
    bool significant = false;
    bool any = false;
    while (IsDigit(*p)) {
        any = true;
        if (*p != L'0' || significant) {
            significant = true;
            ++intDigits;
        }
        digits += static_cast<char>(*p++);
    }
    if (*p == L'.') {
        digits += '.';
        ++p;
        while (IsDigit(*p)) {
            any = true;
            if (*p != L'0') significant = true;
            if (!significant) ++leadingFraction;
            digits += static_cast<char>(*p++);
        }
    }
    if (!any) return 0.0;
    long exponent = 0;
    if ((*p == L'e' || *p == L'E')) {
        const wchar_t* e = p + 1;
        bool expNegative = false;
        if (*e == L'+' || *e == L'-') {
            expNegative = *e == L'-';
            ++e;
        }
        // Without a digit after the "e" the letter is not part of the number: "2e" reads as 2.
        if (IsDigit(*e)) {
            digits += 'e';
            if (expNegative) digits += '-';
            while (IsDigit(*e)) {
                // The exponent stops growing once it has six digits, which is far beyond the range
                // of a double and cannot overflow a long.
                if (exponent < 100000) exponent = exponent * 10 + (*e - L'0');
                digits += static_cast<char>(*e++);
            }
            if (expNegative) exponent = -exponent;
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // "1e400" has one integer digit, so 1 + 400 is positive and means infinity; "0.001e-400"
        // gives -2 - 400, which means 0.
        long magnitude = (intDigits > 0 ? intDigits : -leadingFraction) + exponent;
        value = (significant && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int ScanTriple(const wchar_t* text, wchar_t separator, int width, WORD out[3]) {
    if (text == nullptr) return 0;
    const wchar_t* p = text;
    int count = 0;
    for (int field = 0; field < 3; ++field) {
        if (field > 0) {
            if (*p != separator) break;
            ++p;
        }
        // White space is accepted before a number but not before a separator, so "1 .2" stops
        // after the first field.
        p = SkipSpace(p);
        int left = width > 0 ? width : std::numeric_limits<int>::max();
        bool negative = false;
        // The sign uses up one character of the width: with width 2, "-12" reads as -1 and is
        // stored as 65535.
        if ((*p == L'+' || *p == L'-') && left > 0) {
            negative = *p == L'-';
            ++p;
            --left;
        }
        std::uint32_t value = 0;
        bool any = false;
        while (left > 0 && IsDigit(*p)) {
            value = value * 10u + static_cast<std::uint32_t>(*p - L'0');
            any = true;
            ++p;
            --left;
        }
        if (!any) break;
        if (negative) value = 0u - value;
        // Only the low 16 bits are kept, so 65537 is stored as 1.
        out[field] = static_cast<WORD>(value);
        ++count;
    }
    return count;
}

}  // namespace config_detail
