// Number conversions of value texts, with the device's C run-time semantics (32-bit long,
// "." as decimal point whatever the host locale).
#pragma once

#include <cstddef>

#include "platform/windef.h"

namespace config_detail {

// wcstol(text, 10): leading white space, an optional sign, decimal digits; 0 when there are
// none; saturates at the 32-bit limits.
LONG TextToLong(const wchar_t* text);
// wcstoul(text, base) for base 10 or 16 (16 accepts an optional "0x"): a "-" negates modulo
// 2^32; saturates at 0xFFFFFFFF.
ULONG TextToULong(const wchar_t* text, int base);
// atof of the text: white space, sign, digits, ".", digits, exponent; 0 when there is no
// number. Overflow gives an infinity of the sign, underflow 0.
double TextToDouble(const wchar_t* text);
// swscanf(text, "%hu<sep>%hu<sep>%hu") with an optional field width (0 = none): stores the
// numbers it reaches into out[] and returns how many.
int ScanTriple(const wchar_t* text, wchar_t separator, int width, WORD out[3]);

}  // namespace config_detail
