/*
 * Turns numbers, times, coordinates and lengths into display text. Numeric output goes through
 * patterns built at run time and a fixed buffer, so a result that is too long is reported as false
 * instead of being cut. The coordinate and length functions build on the fixed-point ones and
 * group digits only after rounding. Those helpers replace their output string, which is why
 * further parts are formatted separately and then appended.
 */
#include "config/ValueFormat.h"

#include <cmath>

#include "platform/text.h"

namespace {

constexpr size_t kNumberChars = 40;
constexpr size_t kDateChars = 30;
constexpr size_t kPatternChars = 20;
constexpr double kFeetPerMetre = 3.280839895013123;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Formats one double with a pattern built at run time; false when either does not fit.
bool FormatWithPattern(const wchar_t* pattern, double x, std::wstring& out) {
    wchar_t text[kNumberChars];
    if (FAILED(StringCchPrintfW(text, kNumberChars, pattern, x)) || text[0] == L'\0') {
        return false;
    }
    out = text;
    return true;
}

}  // namespace

bool FMT_Fixed(double x, int decimals, std::wstring& out) {
    wchar_t pattern[kPatternChars];
    if (FAILED(StringCchPrintfW(pattern, kPatternChars, L"%%.%dlf", decimals))) {
        return false;
    }
    return FormatWithPattern(pattern, x, out);
}

bool FMT_FixedWidth(double x, int digits, int decimals, std::wstring& out) {
    wchar_t pattern[kPatternChars];
    // The width counts the decimal point: 2 digits and 3 decimals give "%06.3lf", which turns 7.5
    // into "07.500". A minus sign also takes up one of these places.
    if (FAILED(StringCchPrintfW(pattern, kPatternChars, L"%%0%d.%dlf", digits + decimals + 1, decimals))) {
        return false;
    }
    return FormatWithPattern(pattern, x, out);
}

bool FMT_DateTimeCompact(int year, int month, int day, int hour, int minute, int second, std::wstring& out) {
    wchar_t text[kDateChars];
    if (FAILED(StringCchPrintfW(text, kDateChars, L"%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute,
                                second)) ||
        text[0] == L'\0') {
        return false;
    }
    out = text;
    return true;
}

// Groups digits in threes outwards from the decimal point, in place: "1234567.12345" becomes "1
// 234 567.123 45" with a space. Without a point, text after the last digit is skipped, and a
// leading sign stays outside the run.
void FMT_GroupDigits(std::wstring& text, wchar_t separator) {
    if (text.empty()) {
        return;
    }
    size_t point = text.find(L'.');
    size_t runEnd = 0;
    if (point != std::wstring::npos) {
        runEnd = point;
    } else {
        runEnd = text.size();
        while (runEnd > 0 && !IsDigit(text[runEnd - 1])) --runEnd;
    }
    size_t runBegin = runEnd;
    while (runBegin > 0 && IsDigit(text[runBegin - 1])) --runBegin;

    // The fraction first, so the positions of the integer part stay valid.
    if (point != std::wstring::npos) {
        size_t count = 0;
        for (size_t i = point + 1; i < text.size() && IsDigit(text[i]); ++i) {
            // A separator goes in only if another digit follows, so ".123" gets none at its end.
            if (++count == 3 && i + 1 < text.size() && IsDigit(text[i + 1])) {
                text.insert(i + 1, 1, separator);
                ++i;
                count = 0;
            }
        }
    }
    // Before every third digit from the right, where a digit stands before it.
    for (size_t pos = runEnd; pos >= runBegin + 3 + 1; pos -= 3) {
        text.insert(pos - 3, 1, separator);
    }
}

void FMT_CharPlusText(wchar_t ch, const std::wstring& text, std::wstring& out) {
    // The output is overwritten before the text is read, so the two must be different strings.
    out.assign(1, ch);
    out += text;
}

bool FMT_Coordinate(double x, bool isLongitude, LONG format, std::wstring& out, bool group) {
    // Zero is answered before the format is looked at, so it succeeds even with an unknown format
    // and gets no hemisphere letter.
    if (x == 0.0) {
        out = L"0.0";
        return true;
    }
    std::wstring part;
    switch (format) {
        case FMT_COORD_DEGDEC:
            if (!FMT_Fixed(x, 5, out)) return false;
            if (group) FMT_GroupDigits(out, L' ');
            return true;
        case FMT_COORD_MINDEC: {
            // Rounds towards zero so that the minutes count away from it: -12.5 gives -12 and 30,
            // written as "-12°30.000".
            double degrees = x > 0 ? std::floor(x) : std::ceil(x);
            double minutes = std::fabs((x - degrees) * 60.0);
            if (!FMT_Fixed(degrees, 0, out)) return false;
            out += L'\u00B0';
            if (!FMT_FixedWidth(minutes, 2, 3, part)) return false;
            out += part;
            return true;
        }
        case FMT_COORD_DMS: {
            // The sign is dropped here and returns as the letter: latitude -12.5 becomes
            // "12°30'00.0'' S".
            double a = std::fabs(x);
            double degrees = std::floor(a);
            double m = (a - degrees) * 60.0;
            double minutes = std::floor(m);
            double seconds = (m - minutes) * 60.0;
            if (!FMT_Fixed(degrees, 0, out)) return false;
            out += L'\u00B0';
            if (!FMT_Fixed(minutes, 0, part)) return false;
            out += part;
            out += L'\'';
            if (!FMT_FixedWidth(seconds, 2, 1, part)) return false;
            out += part;
            out += L"'' ";
            if (isLongitude) {
                out += x > 0 ? L'E' : L'W';
            } else {
                out += x > 0 ? L'N' : L'S';
            }
            return true;
        }
        default:
            return false;
    }
}

bool FMT_Length(double x, LONG unit, int decimals, std::wstring& out, bool group, bool withUnit) {
    const wchar_t* unitText = L"";
    if (unit == FMT_UNIT_FOOT) {
        // Converted before formatting, so the decimals apply to feet: 100 with one decimal gives
        // "328.1".
        x *= kFeetPerMetre;
        unitText = L"ft";
    } else if (unit == FMT_UNIT_METER) {
        unitText = L"m";
    }
    if (!FMT_Fixed(x, decimals, out)) {
        return false;
    }
    if (group) FMT_GroupDigits(out, L' ');
    if (withUnit) {
        out += L' ';
        out += unitText;
    }
    return true;
}
