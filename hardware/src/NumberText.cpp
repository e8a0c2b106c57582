#include "NumberText.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace hwd_text {
namespace {

// The run-time converts at most this many characters of a floating-point text.
constexpr int kFloatChars = 63;

// The value strtof gives for a number beyond the float range: an infinity for a large
// magnitude, zero for a tiny one. The decimal magnitude is the position of the first
// significant digit plus the exponent.
float OutOfRange(const char* first, const char* end) {
    std::int64_t magnitude = 0;
    bool significant = false;
    bool point = false;
    const char* c = first;
    for (; c < end && *c != 'e' && *c != 'E'; ++c) {
        if (*c == '.') {
            point = true;
        } else if (!significant && *c == '0') {
            if (point) --magnitude;
        } else {
            significant = true;
            if (!point) ++magnitude;
        }
    }
    if (c < end) {
        std::int64_t exponent = 0;
        bool negative = false;
        ++c;
        if (c < end && (*c == '+' || *c == '-')) negative = *c++ == '-';
        for (; c < end && exponent < 100000; ++c) exponent = exponent * 10 + (*c - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

}  // namespace

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

bool ScanInt(const wchar_t* text, std::int32_t* out) {
    if (text == nullptr) return false;
    const wchar_t* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    if (*p < L'0' || *p > L'9') return false;
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + (*p - L'0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool ScanFloat(const wchar_t* text, float* out) {
    if (text == nullptr) return false;
    // Only ASCII can belong to a number: the text is narrowed up to its first other
    // character, then converted without regard to the host locale.
    char narrow[kFloatChars + 1];
    int n = 0;
    const wchar_t* p = text;
    while (IsBlank(*p) && p - text < kFloatChars) ++p;
    const int blanks = static_cast<int>(p - text);
    while (n + blanks < kFloatChars && p[n] > 0 && p[n] < 0x80) {
        narrow[n] = static_cast<char>(p[n]);
        ++n;
    }
    narrow[n] = '\0';
    const char* first = narrow;
    bool negative = false;
    if (*first == '+' || *first == '-') negative = *first++ == '-';
    float value = 0.0f;
    auto [end, error] = std::from_chars(first, narrow + n, value, std::chars_format::general);
    if (end == first) return false;
    if (error == std::errc::result_out_of_range) value = OutOfRange(first, end);
    *out = negative ? -value : value;
    return true;
}

std::int32_t TextToInt(const wchar_t* text) {
    std::int32_t value = 0;
    return ScanInt(text, &value) ? value : 0;
}

float TextToFloat(const wchar_t* text) {
    float value = 0.0f;
    return ScanFloat(text, &value) ? value : 0.0f;
}

}  // namespace hwd_text
