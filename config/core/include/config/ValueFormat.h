// Value texts: numbers, coordinates, lengths and compact time stamps as the device shows
// and stores them. Formatting goes through the device's bounded formatter; a result that
// does not fit (40 characters for numbers, 30 for dates) gives false and leaves `out` as it
// was.
#pragma once

#include <string>

#include "platform/windef.h"

// Codes of the name table that select a notation or a unit.
constexpr LONG FMT_COORD_DMS = 135;
constexpr LONG FMT_COORD_MINDEC = 136;
constexpr LONG FMT_COORD_DEGDEC = 137;
constexpr LONG FMT_UNIT_METER = 239;
constexpr LONG FMT_UNIT_FOOT = 240;

// x with `decimals` digits after the point ("%.<decimals>lf").
bool FMT_Fixed(double x, int decimals, std::wstring& out);
// The same, zero-padded to digits + decimals + 1 characters ("%0<width>.<decimals>lf").
bool FMT_FixedWidth(double x, int digits, int decimals, std::wstring& out);
// "%04d%02d%02d%02d%02d%02d": 14 digits for ordinary dates.
bool FMT_DateTimeCompact(int year, int month, int day, int hour, int minute, int second, std::wstring& out);
// Inserts `separator` between groups of three digits: leftwards from the point in the
// integer part, rightwards after it in the fraction ("1234.56789" -> "1 234.567 89").
void FMT_GroupDigits(std::wstring& text, wchar_t separator);
// out = ch followed by text.
void FMT_CharPlusText(wchar_t ch, const std::wstring& text, std::wstring& out);
// A latitude or longitude in the notation `format` (DMS, MINDEC, DEGDEC); false for any
// other format. A failing step leaves the parts built so far in `out`.
bool FMT_Coordinate(double x, bool isLongitude, LONG format, std::wstring& out, bool group);
// A length in metres, converted to feet for FOOT, with `decimals` digits, optionally
// grouped and followed by a blank and the unit ("m", "ft").
bool FMT_Length(double x, LONG unit, int decimals, std::wstring& out, bool group, bool withUnit);
