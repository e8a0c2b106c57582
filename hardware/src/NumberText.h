// Conversions of wide number texts as the device's C run-time makes them, independent of
// the host's locale: "%d" and "%G" scans (which tell whether a number was there) and the
// atoi / atof style conversions (0 when there is none).
#pragma once

#include <cstdint>

namespace hwd_text {

bool IsBlank(wchar_t c);
// "%d": blanks, an optional sign, decimal digits; saturates at the 32-bit limits.
bool ScanInt(const wchar_t* text, std::int32_t* out);
// "%G" into a float: blanks, an optional sign, digits with an optional point and exponent,
// or "inf" / "nan". Only the first 63 characters are looked at.
bool ScanFloat(const wchar_t* text, float* out);
// The same, 0 when no number starts the text.
std::int32_t TextToInt(const wchar_t* text);
float TextToFloat(const wchar_t* text);

}  // namespace hwd_text
