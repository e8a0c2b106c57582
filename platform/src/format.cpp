// The device's printf: Windows conventions for %s / %S / %c, 32-bit %ld, %I64d, bounded
// output that is always terminated. The walk over the format, flags, width, precision and
// argument fetching are ours; only the digits of one floating-point conversion come from
// the host's snprintf.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/text.h"

namespace {

// Writes into the caller's buffer, keeping room for the terminator, and remembers whether
// anything had to be dropped.
template <class Char>
class Sink {
public:
    Sink(Char* dest, std::size_t capacity) : m_dest(dest), m_capacity(capacity) {}

    // Once one character is dropped, later ones are dropped too, because m_used never goes down.
    // The buffer therefore holds an unbroken prefix of the full output.
    void Put(Char c) {
        // The + 1 reserves the terminator's place: a capacity of 4 takes three characters. A null
        // destination or zero capacity stores nothing, and the first character counts as
        // truncation.
        if (m_dest != nullptr && m_used + 1 < m_capacity) {
            m_dest[m_used++] = c;
        } else {
            m_truncated = true;
        }
    }
    void Repeat(Char c, std::size_t count) {
        // Stopping at the first dropped character keeps a huge width or precision from looping on
        // long after the buffer is full.
        for (std::size_t i = 0; i < count && !m_truncated; ++i) {
            Put(c);
        }
    }
    void Terminate() {
        if (m_dest != nullptr && m_capacity > 0) {
            // Put keeps m_used at most m_capacity - 1, so this index is in range even when the
            // output was cut.
            m_dest[m_used] = Char(0);
        }
    }
    std::size_t Used() const { return m_used; }
    bool Truncated() const { return m_truncated; }

private:
    Char* m_dest;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    bool m_truncated = false;
};

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    // Zero means no minimum width. A negative width taken from an argument is stored as left plus
    // its positive value, so this is never negative.
    int width = 0;
    int precision = -1;  // -1: none given
};

enum class Size { Default, Char, Short, Long32, Long64, SizeT, LongDouble, Wide, Narrow };

// One text argument in either width, printed into either sink width.
template <class Char>
Char FromNarrow(char c) {
    if constexpr (sizeof(Char) == 1) {
        return c;
    } else {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char
        // is signed.
        return PLAT_AnsiToWideChar(static_cast<unsigned char>(c));
    }
}

template <class Char>
Char FromWide(wchar_t c) {
    if constexpr (sizeof(Char) == 1) {
        unsigned char b = 0;
        // The device's run-time prints a character without a single-byte form as '?'.
        return PLAT_WideToAnsiChar(c, &b) ? static_cast<char>(b) : '?';
    } else {
        return c;
    }
}

// Each source unit becomes exactly one output character, so the padding can be worked out from the
// source length before anything is converted. The zero flag is ignored here; text is padded with
// spaces.
template <class Char, class Text>
void PutText(Sink<Char>& sink, const Conversion& conv, const Text* text, std::size_t length) {
    std::size_t pad = conv.width > 0 && static_cast<std::size_t>(conv.width) > length ? conv.width - length : 0;
    if (!conv.left) sink.Repeat(Char(' '), pad);
    for (std::size_t i = 0; i < length; ++i) {
        if constexpr (sizeof(Text) == 1) {
            sink.Put(FromNarrow<Char>(text[i]));
        } else {
            sink.Put(FromWide<Char>(text[i]));
        }
    }
    if (conv.left) sink.Repeat(Char(' '), pad);
}

template <class Text>
std::size_t BoundedLength(const Text* text, int precision) {
    std::size_t n = 0;
    // The precision is tested before text[n] is read, so "%.3s" reads at most three characters and
    // works on a buffer without a terminator.
    while ((precision < 0 || n < static_cast<std::size_t>(precision)) && text[n] != Text(0)) {
        ++n;
    }
    return n;
}

template <class Char, class Text>
void PutString(Sink<Char>& sink, Conversion conv, const Text* text) {
    // A null pointer prints as text and obeys width and precision like other strings: "%.3s" gives
    // "(nu".
    if (text == nullptr) {
        static const char kNull[] = "(null)";
        PutText(sink, conv, kNull, BoundedLength(kNull, conv.precision));
        return;
    }
    PutText(sink, conv, text, BoundedLength(text, conv.precision));
}

// Integer conversions d i u x X o, and p.
template <class Char>
void PutInteger(Sink<Char>& sink, const Conversion& conv, char type, std::uint64_t magnitude, bool negative) {
    // The longest case is a 64-bit value in octal, 22 digits, so 32 is enough. Digits are stored
    // lowest first and written out backwards at the end.
    char digits[32];
    std::size_t count = 0;
    unsigned base = (type == 'x' || type == 'X' || type == 'p') ? 16 : (type == 'o' ? 8 : 10);
    const char* alphabet = (type == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";
    // A value of 0 produces no digits here; the minimum digit count below supplies its "0".
    for (std::uint64_t v = magnitude; v != 0; v /= base) {
        digits[count++] = alphabet[v % base];
    }
    // The precision is the minimum number of digits; an explicit zero precision prints the
    // value 0 as no digits at all.
    std::size_t minimum = conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : 1;
    // For 42 with "%.5d", count is 2 and minimum 5, giving three zeros and "00042". For 0 without
    // a precision, count is 0 and minimum 1, giving "0".
    std::size_t zeros = minimum > count ? minimum - count : 0;

    char prefix[3] = {};
    std::size_t prefixLength = 0;
    if (type == 'd' || type == 'i') {
        // A minus sign wins over both flags, and plus wins over space. Unsigned conversions skip
        // this branch and ignore these flags.
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if (conv.plus) {
            prefix[prefixLength++] = '+';
        } else if (conv.space) {
            prefix[prefixLength++] = ' ';
        }
    } else if (conv.alternate && magnitude != 0 && (type == 'x' || type == 'X')) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = type;
    } else if (conv.alternate && type == 'o' && zeros == 0 && (count == 0 || digits[count - 1] != '0')) {
        // Octal's alternate form only ensures a leading 0, so nothing is added if precision zeros
        // already provide one. 8 prints as "010", and 0 with "%#.0o" still prints "0".
        zeros = 1;
    }

    std::size_t length = prefixLength + zeros + count;
    std::size_t pad = conv.width > 0 && static_cast<std::size_t>(conv.width) > length ? conv.width - length : 0;
    // Left alignment or an explicit precision cancels zero padding. "%05d" of -42 has length 3 and
    // pad 2, and the zeros go after the sign: "-0042". "%5.3d" of 42 pads with spaces instead: "
    // 042".
    bool zeroPad = conv.zero && !conv.left && conv.precision < 0;
    if (!conv.left && !zeroPad) sink.Repeat(Char(' '), pad);
    for (std::size_t i = 0; i < prefixLength; ++i) sink.Put(Char(prefix[i]));
    if (zeroPad) sink.Repeat(Char('0'), pad);
    sink.Repeat(Char('0'), zeros);
    while (count > 0) sink.Put(Char(digits[--count]));
    if (conv.left) sink.Repeat(Char(' '), pad);
}

// Floating-point conversions f F e E g G a A. The host gives the digits; the device's
// run-time writes at least three exponent digits ("1.5e+003"), and the padding is ours.
template <class Char>
void PutFloat(Sink<Char>& sink, const Conversion& conv, char type, double value) {
    // At most seven characters and a terminator are built here. Width, left and zero are left out
    // of the host's format because the padding is done below, after the exponent may have grown.
    char format[16];
    std::size_t f = 0;
    format[f++] = '%';
    if (conv.plus) format[f++] = '+';
    if (conv.space) format[f++] = ' ';
    if (conv.alternate) format[f++] = '#';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = type;
    format[f] = '\0';
    // 309 integer digits of DBL_MAX, a sign, the point and at most 99 decimals fit.
    int precision = conv.precision < 0 ? 6 : (conv.precision > 99 ? 99 : conv.precision);
    char text[512];
    // The two bytes held back leave room for widening the exponent in place, which can add at most
    // two characters.
    int n = std::snprintf(text, sizeof(text) - 2, format, precision, value);
    if (n < 0) {
        return;
    }
    std::size_t length = static_cast<std::size_t>(n) < sizeof(text) - 2 ? n : sizeof(text) - 3;
    text[length] = '\0';

    // The a and A conversions are left out because 'e' can be an ordinary hexadecimal digit there,
    // not the start of an exponent.
    bool exponentForm = type == 'e' || type == 'E' || type == 'g' || type == 'G';
    if (exponentForm) {
        char* e = std::strpbrk(text, "eE");
        if (e != nullptr && (e[1] == '+' || e[1] == '-')) {
            std::size_t digits = std::strlen(e + 2);
            if (digits < 3) {
                // The ranges overlap, hence memmove, and digits + 1 carries the terminator along.
                // For "1.5e+03", "03" moves one place right and a '0' fills the gap, giving
                // "1.5e+003".
                std::memmove(e + 2 + (3 - digits), e + 2, digits + 1);
                std::memset(e + 2, '0', 3 - digits);
                length += 3 - digits;
            }
        }
    }

    bool finite = std::isfinite(value);
    std::size_t signLength = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    // The "0x" is counted with the sign so that zero padding lands after it and not in front of
    // it.
    if ((type == 'a' || type == 'A') && text[signLength] == '0' && (text[signLength + 1] == 'x' || text[signLength + 1] == 'X')) {
        signLength += 2;
    }
    std::size_t pad = conv.width > 0 && static_cast<std::size_t>(conv.width) > length ? conv.width - length : 0;
    // Unlike for integers, a precision does not cancel zero padding: "%08.2f" of -3.14159 gives
    // "-0003.14". Infinities and NaNs are padded with spaces, since zeros in front of "inf" would
    // make no sense.
    bool zeroPad = conv.zero && !conv.left && finite;
    if (!conv.left && !zeroPad) sink.Repeat(Char(' '), pad);
    for (std::size_t i = 0; i < signLength; ++i) sink.Put(Char(text[i]));
    if (zeroPad) sink.Repeat(Char('0'), pad);
    for (std::size_t i = signLength; i < length; ++i) sink.Put(Char(text[i]));
    if (conv.left) sink.Repeat(Char(' '), pad);
}

template <class Char>
bool IsDigit(Char c) {
    return c >= Char('0') && c <= Char('9');
}

// Parses the format once, left to right, fetching each argument as its conversion is reached. It
// advances args, so FormatList hands it a copy. The result counts the characters stored, without
// the terminator, and not the length the full text would have had.
template <class Char>
std::size_t Format(Char* dest, std::size_t capacity, const Char* format, va_list args, bool* truncated) {
    Sink<Char> sink(dest, capacity);
    constexpr bool kWide = sizeof(Char) != 1;
    const Char* p = format;
    while (*p != Char(0)) {
        if (*p != Char('%')) {
            sink.Put(*p++);
            continue;
        }
        const Char* start = p++;
        if (*p == Char('%')) {
            sink.Put(Char('%'));
            ++p;
            continue;
        }
        Conversion conv;
        // Flags may come in any order and may repeat. A leading 0 is taken here, so "%010d" is the
        // zero flag followed by width 10.
        for (;; ++p) {
            if (*p == Char('-')) conv.left = true;
            else if (*p == Char('+')) conv.plus = true;
            else if (*p == Char(' ')) conv.space = true;
            else if (*p == Char('#')) conv.alternate = true;
            else if (*p == Char('0')) conv.zero = true;
            else break;
        }
        if (*p == Char('*')) {
            int width = va_arg(args, int);
            if (width < 0) {
                conv.left = true;
                // The lowest int has no positive counterpart and negating it would overflow, so it
                // becomes the largest int.
                width = width == -2147483647 - 1 ? 2147483647 : -width;
            }
            conv.width = width;
            ++p;
        } else {
            while (IsDigit(*p)) {
                // Once the value passes 100000000 further digits are skipped but still consumed.
                // The largest possible result is 1000000009, which fits an int.
                conv.width = conv.width > 100000000 ? conv.width : conv.width * 10 + (*p - Char('0'));
                ++p;
            }
        }
        if (*p == Char('.')) {
            ++p;
            // A point with no digits after it means precision 0, not the default.
            conv.precision = 0;
            if (*p == Char('*')) {
                int precision = va_arg(args, int);
                // A negative precision argument counts as none given, so the conversion's default
                // applies.
                conv.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                while (IsDigit(*p)) {
                    conv.precision = conv.precision > 100000000 ? conv.precision : conv.precision * 10 + (*p - Char('0'));
                    ++p;
                }
            }
        }

        Size size = Size::Default;
        if (*p == Char('h')) {
            ++p;
            size = Size::Short;
            if (*p == Char('h')) {
                size = Size::Char;
                ++p;
            }
        } else if (*p == Char('l')) {
            ++p;
            size = Size::Long32;
            if (*p == Char('l')) {
                size = Size::Long64;
                ++p;
            }
        } else if (*p == Char('w')) {
            size = Size::Wide;
            ++p;
        } else if (*p == Char('L')) {
            size = Size::LongDouble;
            ++p;
        } else if (*p == Char('z')) {
            size = Size::SizeT;
            ++p;
        } else if (*p == Char('I')) {
            // The tests run left to right and stop at the first mismatch, so p[2] is not read when
            // the format ends right after the I.
            if (p[1] == Char('6') && p[2] == Char('4')) {
                size = Size::Long64;
                p += 3;
            } else if (p[1] == Char('3') && p[2] == Char('2')) {
                size = Size::Long32;
                p += 3;
            } else {
                size = Size::SizeT;
                ++p;
            }
        }

        Char type = *p;
        if (type == Char(0)) {
            // A format that ends inside a conversion: copy what there is.
            for (const Char* q = start; q < p; ++q) sink.Put(*q);
            break;
        }
        // Stepping past the type character first lets the default case copy the whole conversion,
        // type included, by running up to p.
        ++p;
        switch (type) {
            case Char('d'):
            case Char('i'): {
                std::int64_t v;
                // Each branch must read the type the caller really passed, or every later argument
                // is misread. Short and char arguments arrive promoted to int and are narrowed
                // afterwards: "%hd" of 65537 prints 1, "%hhd" of 255 prints -1.
                if (size == Size::Long64) v = va_arg(args, long long);
                else if (size == Size::SizeT) v = static_cast<std::int64_t>(va_arg(args, std::ptrdiff_t));
                else if (size == Size::Short) v = static_cast<short>(va_arg(args, int));
                else if (size == Size::Char) v = static_cast<signed char>(va_arg(args, int));
                else v = va_arg(args, int);  // %ld too: LONG is 32-bit on the device
                bool negative = v < 0;
                // Negating in unsigned arithmetic gives the right magnitude even for the lowest
                // 64-bit value, whose signed negation would overflow.
                std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                PutInteger(sink, conv, 'd', magnitude, negative);
                break;
            }
            case Char('u'):
            case Char('x'):
            case Char('X'):
            case Char('o'): {
                std::uint64_t v;
                if (size == Size::Long64) v = va_arg(args, unsigned long long);
                else if (size == Size::SizeT) v = va_arg(args, std::size_t);
                else if (size == Size::Short) v = static_cast<unsigned short>(va_arg(args, unsigned));
                else if (size == Size::Char) v = static_cast<unsigned char>(va_arg(args, unsigned));
                else v = va_arg(args, unsigned);
                PutInteger(sink, conv, static_cast<char>(type), v, false);
                break;
            }
            case Char('p'): {
                // The device's pointers and handles are 32-bit: eight upper-case digits, more
                // only when a host pointer needs them.
                auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
                Conversion pointer = conv;
                // A set precision also switches off zero padding, so a wider field is filled with
                // spaces. 0x1234 prints as "00001234".
                pointer.precision = 8;
                pointer.alternate = false;
                PutInteger(sink, pointer, 'p', v, false);
                break;
            }
            case Char('f'):
            case Char('F'):
            case Char('e'):
            case Char('E'):
            case Char('g'):
            case Char('G'):
            case Char('a'):
            case Char('A'): {
                // A long double has to be fetched as one, since its size and passing may differ
                // from double. It is then narrowed, so extra range and precision are lost.
                double v = size == Size::LongDouble ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
                PutFloat(sink, conv, static_cast<char>(type), v);
                break;
            }
            case Char('c'):
            case Char('C'): {
                // %c is the format's own width; %C the other one; h and l/w force narrow / wide.
                bool wideArgument = (type == Char('c')) == kWide;
                if (size == Size::Short) wideArgument = false;
                if (size == Size::Long32 || size == Size::Wide) wideArgument = true;
                if (wideArgument) {
                    wchar_t c = static_cast<wchar_t>(va_arg(args, unsigned));
                    // The length is given as 1, not measured, so a zero character is written and
                    // counted like any other. The output can therefore contain a zero before its
                    // terminator.
                    PutText(sink, conv, &c, 1);
                } else {
                    char c = static_cast<char>(va_arg(args, int));
                    PutText(sink, conv, &c, 1);
                }
                break;
            }
            case Char('s'):
            case Char('S'): {
                // In a wide format s takes wide text and S narrow; in a narrow format it is the
                // other way round. The size prefixes below override this, so "%hs" is narrow and
                // "%ls" wide in both.
                bool wideArgument = (type == Char('s')) == kWide;
                if (size == Size::Short) wideArgument = false;
                if (size == Size::Long32 || size == Size::Wide) wideArgument = true;
                if (wideArgument) {
                    PutString(sink, conv, va_arg(args, const wchar_t*));
                } else {
                    PutString(sink, conv, va_arg(args, const char*));
                }
                break;
            }
            default:
                // Unknown conversions (and %n, which would write through an argument) are
                // copied as they stand; no argument is consumed.
                for (const Char* q = start; q < p; ++q) sink.Put(*q);
                break;
        }
    }
    // Runs on every way out of the loop, including a format that ends early, so a buffer with any
    // capacity is left terminated.
    sink.Terminate();
    if (truncated != nullptr) {
        *truncated = sink.Truncated();
    }
    return sink.Used();
}

// A null format prints nothing; the caller's list stays where it was.
template <class Char>
std::size_t FormatList(Char* dest, std::size_t cchDest, const Char* format, va_list args, bool* truncated) {
    if (format == nullptr) {
        if (dest != nullptr && cchDest > 0) dest[0] = Char(0);
        if (truncated != nullptr) *truncated = false;
        return 0;
    }
    va_list copy;
    // Where va_list is an array type, passing it on directly would advance the caller's own list.
    // The copy lets a caller use the same list again.
    va_copy(copy, args);
    std::size_t n = Format(dest, cchDest, format, copy, truncated);
    va_end(copy);
    return n;
}

template <class Char>
HRESULT SafePrintf(Char* dest, std::size_t capacity, const Char* format, va_list args) {
    // With no room for even a terminator nothing is written. A null format is also refused, but
    // the destination is first made an empty string.
    if (dest == nullptr || capacity == 0) {
        return STRSAFE_E_INVALID_PARAMETER;
    }
    if (format == nullptr) {
        dest[0] = Char(0);
        return STRSAFE_E_INVALID_PARAMETER;
    }
    bool truncated = false;
    FormatList(dest, capacity, format, args, &truncated);
    // On truncation the buffer still holds the terminated part that fitted, so callers may use it
    // despite the error code.
    return truncated ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

// Returns the number of characters stored. The truncated pointer may be null if the caller does
// not need to know whether text was cut.
std::size_t PLAT_FormatW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, va_list args, bool* truncated) {
    return FormatList(dest, cchDest, format, args, truncated);
}

std::size_t PLAT_FormatA(char* dest, std::size_t cchDest, const char* format, va_list args, bool* truncated) {
    return FormatList(dest, cchDest, format, args, truncated);
}

HRESULT StringCchVPrintfW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, va_list args) {
    return SafePrintf(dest, cchDest, format, args);
}

HRESULT StringCchPrintfW(wchar_t* dest, std::size_t cchDest, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = SafePrintf(dest, cchDest, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCchVPrintfA(char* dest, std::size_t cchDest, const char* format, va_list args) {
    return SafePrintf(dest, cchDest, format, args);
}

HRESULT StringCchPrintfA(char* dest, std::size_t cchDest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = SafePrintf(dest, cchDest, format, args);
    va_end(args);
    return hr;
}

std::wstring PLAT_FormatStringW(const wchar_t* format, ...) {
    // A text beyond this is cut rather than grown without bound (a width of a billion).
    constexpr std::size_t kLargest = std::size_t(1) << 22;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // The argument list is started afresh on each turn, because every attempt formats the
        // whole text again from the first argument.
        va_start(args, format);
        bool truncated = false;
        std::size_t n = PLAT_FormatW(buffer.data(), buffer.size(), format, args, &truncated);
        va_end(args);
        // Doubling from 256 reaches kLargest exactly after 14 steps. At that size the text is
        // returned even if cut, with at most kLargest - 1 characters.
        if (!truncated || buffer.size() >= kLargest) {
            // Building from the count keeps zero characters printed by "%c". A null format gives a
            // count of 0 and so an empty string.
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(buffer.size() * 2);
    }
}
