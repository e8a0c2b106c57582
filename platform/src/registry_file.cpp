#include "registry_file.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

// Parsing works on the decoded text of UTF-16 files and straight on the bytes of UTF-8
// ones (Char = char): every character the format gives a meaning to is ASCII, which no
// UTF-8 sequence contains, so a piece cut at one decodes as it would inside the whole text.
template <class Char>
using Text = std::basic_string_view<Char>;

template <class Char>
Text<Char> Trim(Text<Char> text) {
    auto blank = [](Char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}
std::wstring_view Trim(std::wstring_view text) { return Trim<wchar_t>(text); }

template <class Char>
bool StartsWith(Text<Char> text, std::string_view ascii) {
    if (text.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (text[i] != static_cast<Char>(ascii[i])) return false;
    }
    return true;
}

template <class Char>
int HexDigit(Char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits making up all of `text`.
template <class Char>
bool ParseHexNumber(Text<Char> text, std::size_t maxDigits, std::uint32_t* value) {
    if (text.empty() || text.size() > maxDigits) return false;
    std::uint32_t v = 0;
    for (Char c : text) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    *value = v;
    return true;
}

// A quoted text starting after its opening quote at text[*pos]; \\ and \" are the only
// escapes, any other backslash stands for itself. False when the closing quote is missing.
template <class Char>
bool ParseQuoted(Text<Char> text, std::size_t* pos, std::basic_string<Char>* out) {
    out->clear();
    std::size_t i = *pos;
    while (i < text.size()) {
        Char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            out->push_back(text[i + 1]);
            i += 2;
        } else if (c == '"') {
            *pos = i + 1;
            return true;
        } else {
            out->push_back(c);
            ++i;
        }
    }
    return false;
}

template <class Char>
bool ParseHexList(Text<Char> text, std::vector<BYTE>* out) {
    out->clear();
    text = Trim(text);
    if (text.empty()) return true;
    while (true) {
        std::size_t comma = text.find(Char(','));
        Text<Char> token = Trim(text.substr(0, comma));
        std::uint32_t byte = 0;
        if (!ParseHexNumber(token, 2, &byte)) return false;
        out->push_back(static_cast<BYTE>(byte));
        if (comma == Text<Char>::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// Appends the device form of wide text: UTF-16LE units and a terminating zero unit.
void AppendDeviceString(std::wstring_view text, std::vector<BYTE>* bytes) {
    bytes->reserve(bytes->size() + 2 * text.size() + 2);
    auto unit = [bytes](std::uint32_t u) {
        bytes->push_back(static_cast<BYTE>(u & 0xFF));
        bytes->push_back(static_cast<BYTE>(u >> 8));
    };
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    unit(0);
}

// Where decoding went wrong: offsets into the decoded text and what was wrong there, in order.
struct DecodeFault {
    std::vector<std::pair<std::size_t, const char*>> faults;

    void Note(std::size_t offset, const char* text) { faults.emplace_back(offset, text); }
};

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are faults (they
// become U+FFFD, which a rewrite could not turn back into the bytes that were there).
std::wstring DecodeUtf8(std::string_view bytes, DecodeFault* fault) {
    std::wstring text(bytes.size(), L'\0');  // never more characters than bytes
    wchar_t* const out = text.data();
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, nearly all of a registry, eight bytes at a time.
        std::uint64_t word = 0;
        while (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
            for (int k = 0; k < 8; ++k) out[n + k] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + k]));
            n += 8;
            i += 8;
        }
        if (i >= bytes.size()) break;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out[n++] = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                              : 0;
        std::uint32_t code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
            valid = false;
        }
        if (!valid) {
            fault->Note(n, "bytes that are not UTF-8");
            out[n++] = L'\xFFFD';
            ++i;
            continue;
        }
        out[n++] = static_cast<wchar_t>(code);
        i += length;
    }
    text.resize(n);
    return text;
}

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian, DecodeFault* fault) {
    auto unit = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    };
    std::wstring text;
    text.reserve(bytes.size() / 2);
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            // Lone surrogates have no form in the other encodings the file may be written in.
            fault->Note(text.size(), "a lone UTF-16 surrogate");
            u = 0xFFFD;
        }
        text.push_back(static_cast<wchar_t>(u));
    }
    if (i < bytes.size()) fault->Note(text.size(), "half a UTF-16 character");
    return text;
}

std::wstring DecodeInput(std::string_view bytes, RegistryEncoding* encoding, DecodeFault* fault) {
    auto starts = [&](const char* mark, std::size_t length) {
        return bytes.size() >= length && bytes.substr(0, length) == std::string_view(mark, length);
    };
    if (starts("\xFF\xFE", 2)) {
        *encoding = RegistryEncoding::Utf16Le;
        return DecodeUtf16(bytes.substr(2), false, fault);
    }
    if (starts("\xFE\xFF", 2)) {
        *encoding = RegistryEncoding::Utf16Be;
        return DecodeUtf16(bytes.substr(2), true, fault);
    }
    if (starts("\xEF\xBB\xBF", 3)) {
        *encoding = RegistryEncoding::Utf8WithBom;
        return DecodeUtf8(bytes.substr(3), fault);
    }
    *encoding = RegistryEncoding::Utf8;
    return DecodeUtf8(bytes, fault);
}

// The wide text of a piece of the file: UTF-8 bytes decoded (ASCII, nearly all of a
// registry, one byte to a character), decoded text as it is.
void WidenInto(std::string_view bytes, std::wstring* out) {
    out->resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            DecodeFault ignored;  // the check of the whole file reports them
            *out = DecodeUtf8(bytes, &ignored);
            return;
        }
        (*out)[i] = static_cast<wchar_t>(byte);
    }
}
void WidenInto(std::wstring_view text, std::wstring* out) { out->assign(text); }

// The value data after '='; false for data this format cannot hold.
// `text` and `wide` are scratch space for a quoted text, kept by the caller across lines.
template <class Char>
bool ParseData(Text<Char> data, DWORD* type, std::vector<BYTE>* bytes, std::basic_string<Char>& text, std::wstring& wide) {
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 1;
        if (!ParseQuoted(data, &pos, &text) || !Trim(data.substr(pos)).empty()) return false;
        *type = REG_SZ;
        bytes->clear();
        WidenInto(Text<Char>(text), &wide);
        AppendDeviceString(wide, bytes);
        return true;
    }
    if (StartsWith(data, "dword:")) {
        std::uint32_t value = 0;
        if (!ParseHexNumber(Trim(data.substr(6)), 8, &value)) return false;
        *type = REG_DWORD;
        *bytes = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
        return true;
    }
    if (StartsWith(data, "hex:")) {
        *type = REG_BINARY;
        return ParseHexList(data.substr(4), bytes);
    }
    if (StartsWith(data, "hex(")) {
        std::size_t close = data.find(Char(')'));
        if (close == Text<Char>::npos || close + 1 >= data.size() || data[close + 1] != ':') return false;
        std::uint32_t valueType = 0;
        if (!ParseHexNumber(data.substr(4, close - 4), 8, &valueType)) return false;
        *type = valueType;
        return ParseHexList(data.substr(close + 2), bytes);
    }
    return false;
}

// A line of the file as a problem report shows it: cut to a readable length.
std::string Excerpt(std::wstring_view line) {
    constexpr std::size_t kMost = 60;
    std::wstring shown;
    for (wchar_t c : line.substr(0, kMost)) shown.push_back(static_cast<std::uint32_t>(c) < 0x20 ? L'?' : c);
    return PLAT_WideToUtf8(shown) + (line.size() > kMost ? "..." : "");
}

// Text written straight into the bytes of the file's form.
class TextWriter {
public:
    TextWriter(const RegistryFileForm& form, std::size_t expected)
        : m_utf8(form.encoding == RegistryEncoding::Utf8 || form.encoding == RegistryEncoding::Utf8WithBom),
          m_big(form.encoding == RegistryEncoding::Utf16Be),
          m_crlf(form.crlf) {
        m_out.resize(m_utf8 ? expected : 2 * expected);
        if (form.encoding == RegistryEncoding::Utf8WithBom) Bytes("\xEF\xBB\xBF", 3);
        if (!m_utf8) Bytes(m_big ? "\xFE\xFF" : "\xFF\xFE", 2);
    }

    void Char(wchar_t c) {
        if (m_out.size() - m_used < kMostPerChar) Grow();
        char* out = m_out.data() + m_used;
        if (m_utf8 && c < 0x80 && c != L'\n') {
            *out = static_cast<char>(c);
            ++m_used;
            return;
        }
        if (c == L'\n' && m_crlf) Encoded(L'\r');
        Encoded(static_cast<std::uint32_t>(c));
    }
    void Text(std::wstring_view text) {
        for (wchar_t c : text) Char(c);
    }
    void Quoted(std::wstring_view text) {
        Char(L'"');
        for (wchar_t c : text) {
            if (c == L'\\' || c == L'"') Char(L'\\');
            Char(c);
        }
        Char(L'"');
    }
    // Bytes already in this form.
    void Raw(std::string_view bytes) {
        while (m_out.size() - m_used < bytes.size()) Grow();
        Bytes(bytes.data(), bytes.size());
    }
    std::size_t Used() const { return m_used; }
    std::string Take() {
        m_out.resize(m_used);
        return std::move(m_out);
    }

private:
    // CR, then four UTF-8 bytes or two UTF-16 units.
    static constexpr std::size_t kMostPerChar = 8;

    void Grow() { m_out.resize(2 * m_out.size() + 64); }
    void Bytes(const char* bytes, std::size_t count) {
        std::memcpy(m_out.data() + m_used, bytes, count);
        m_used += count;
    }
    void Byte(std::uint32_t b) { m_out[m_used++] = static_cast<char>(b); }

    // As PLAT_WideToUtf8 and PLAT_WideToUtf16 write it.
    void Encoded(std::uint32_t c) {
        if (m_utf8) {
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
            if (c < 0x80) {
                Byte(c);
                return;
            }
            if (c < 0x800) {
                Byte(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                Byte(0xE0 | (c >> 12));
                Byte(0x80 | ((c >> 6) & 0x3F));
            } else {
                Byte(0xF0 | (c >> 18));
                Byte(0x80 | ((c >> 12) & 0x3F));
                Byte(0x80 | ((c >> 6) & 0x3F));
            }
            Byte(0x80 | (c & 0x3F));
            return;
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            Unit(0xD800 + (c >> 10));
            Unit(0xDC00 + (c & 0x3FF));
        } else {
            Unit(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    void Unit(std::uint32_t u) {
        Byte(m_big ? u >> 8 : u & 0xFF);
        Byte(m_big ? u & 0xFF : u >> 8);
    }

    std::string m_out;  // written up to m_used; the rest is room
    std::size_t m_used = 0;
    bool m_utf8;
    bool m_big;
    bool m_crlf;
};

// A REG_SZ whose bytes are exactly the device form of a text that reads back as it is
// written between quotes: UTF-16LE without control characters or lone surrogates, ending
// in its only zero unit.
bool QuotableString(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    const std::size_t units = data.size() / 2 - 1;
    auto unit = [&data](std::size_t i) { return static_cast<std::uint32_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    if (unit(units) != 0) return false;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        if (u < 0x20 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

void WriteQuotedString(TextWriter& out, const std::vector<BYTE>& data) {
    const std::size_t units = data.size() / 2 - 1;
    auto unit = [&data](std::size_t i) { return static_cast<std::uint32_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    out.Char(L'"');
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
        if (c == L'\\' || c == L'"') out.Char(L'\\');
        out.Char(static_cast<wchar_t>(c));
    }
    out.Char(L'"');
}

constexpr char kHexDigits[] = "0123456789abcdef";

void WriteHex(TextWriter& out, const std::vector<BYTE>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out.Char(L',');
            // Long lists continue on the next line, as the export format does.
            if (i % 25 == 0) out.Text(L"\\\n  ");
        }
        out.Char(static_cast<wchar_t>(kHexDigits[data[i] >> 4]));
        out.Char(static_cast<wchar_t>(kHexDigits[data[i] & 0xF]));
    }
}

// Lowercase hex without leading zeros, as "%x" writes it.
void WriteHexNumber(TextWriter& out, std::uint32_t value, int leastDigits) {
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    if (digits < leastDigits) digits = leastDigits;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.Char(static_cast<wchar_t>(kHexDigits[(value >> shift) & 0xF]));
}

// The lines of the text in [begin, end), each with the first decoding fault in it.
template <class Char>
class LineCursor {
public:
    LineCursor(Text<Char> text, std::size_t begin, std::size_t end, const DecodeFault* fault)
        : m_text(text.substr(0, end)), m_next(begin), m_fault(fault) {}

    // The next line without its '\n'; false after the last.
    bool Next(Text<Char>* line) {
        if (m_next >= m_text.size()) return false;
        m_start = m_next;
        std::size_t stop = m_text.find(Char('\n'), m_start);
        if (stop == Text<Char>::npos) {
            stop = m_text.size();
            m_next = stop;
        } else {
            m_next = stop + 1;
        }
        m_line = m_text.substr(m_start, stop - m_start);
        ++m_number;
        m_lineFault = nullptr;
        while (m_fault != nullptr && m_nextFault < m_fault->faults.size() && m_fault->faults[m_nextFault].first < m_next) {
            if (m_lineFault == nullptr) m_lineFault = m_fault->faults[m_nextFault].second;
            ++m_nextFault;
        }
        *line = m_line;
        return true;
    }

    Text<Char> Line() const { return m_line; }
    std::size_t Number() const { return m_number; }   // of the current line, from 1
    std::size_t Start() const { return m_start; }     // where the current line begins
    std::size_t After() const { return m_next; }      // where the next line begins
    const char* LineFault() const { return m_lineFault; }  // null: none
    // A fault past the last line break: half a UTF-16 character at the very end.
    const char* EndFault() const {
        return m_fault != nullptr && m_nextFault < m_fault->faults.size() ? m_fault->faults[m_nextFault].second : nullptr;
    }

private:
    Text<Char> m_text;
    std::size_t m_next;
    std::size_t m_start = 0;
    std::size_t m_number = 0;
    Text<Char> m_line;
    const DecodeFault* m_fault;
    std::size_t m_nextFault = 0;
    const char* m_lineFault = nullptr;
};

enum class ValueLine { Value, Deletion, NotAValue, Unreadable };

// Reads value lines: the check of a whole file, the first read of its keys (for lists
// continued over lines) and a key reading its values later go through the same code, so
// that all see the same lines and values. Its buffers are reused from line to line.
template <class Char>
class ValueLineReader {
public:
    std::basic_string<Char> name;  // as the file spells it
    DWORD type = 0;
    std::vector<BYTE> bytes;

    // `line` is trimmed and begins with '"' or '@'; a hex list continued with '\' takes the
    // following lines of `lines`, each reported to `continued`. Values of a deleted key and
    // "-" are deletions, whatever their data.
    template <class Continued>
    ValueLine Read(Text<Char> line, LineCursor<Char>& lines, bool deleted, Continued&& continued) {
        name.clear();
        std::size_t pos = 1;
        if (line[0] == '"' && !ParseQuoted(line, &pos, &name)) return ValueLine::NotAValue;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') return ValueLine::NotAValue;
        Text<Char> data = Trim(line.substr(pos + 1));
        if (StartsWith(data, "hex") && data.back() == '\\') {
            m_joined.assign(data);
            Text<Char> next;
            while (!m_joined.empty() && m_joined.back() == '\\' && lines.Next(&next)) {
                m_joined.pop_back();
                m_joined.append(Trim(next));
                continued();
            }
            data = m_joined;
        }
        if (deleted || (data.size() == 1 && data[0] == '-')) return ValueLine::Deletion;
        return ParseData(data, &type, &bytes, m_quoted, m_wide) ? ValueLine::Value : ValueLine::Unreadable;
    }

    // Only a line ending in '\' can take the lines after it.
    static bool MayContinue(Text<Char> line) { return line.back() == '\\'; }

private:
    std::basic_string<Char> m_joined;  // a hex list continued over lines
    std::basic_string<Char> m_quoted;  // a quoted text being read
    std::wstring m_wide;               // and widened
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class Char, class Put>
void ReadSections(Text<Char> text, const RegistrySource& source, std::uint32_t first, Put&& put) {
    ValueLineReader<Char> reader;
    std::wstring name;
    for (std::uint32_t section = first; section != RegistrySource::kNoSection;) {
        const RegistrySource::Section& lines = source.sections[section];
        LineCursor<Char> cursor(text, lines.begin, lines.end, nullptr);
        Text<Char> raw;
        while (cursor.Next(&raw)) {
            Text<Char> line = Trim(raw);
            // The lines the check of the file reports are skipped here.
            if (line.empty() || (line[0] != '"' && line[0] != '@')) continue;
            if (reader.Read(line, cursor, false, [] {}) == ValueLine::Value) {
                WidenInto(Text<Char>(reader.name), &name);
                put(RegistryValue{name, reader.type, reader.bytes});
            }
        }
        section = lines.next;
    }
}

}  // namespace

void RegistryKey::LoadSections() const {
    auto put = [this](RegistryValue value) { Put(std::move(value)); };
    if (m_source->wide) {
        ReadSections<wchar_t>(m_source->text, *m_source, m_firstSection, put);
    } else {
        ReadSections<char>(m_source->bytes, *m_source, m_firstSection, put);
    }
    m_firstSection = RegistrySource::kNoSection;
}

std::size_t RegistryKey::Position(std::wstring_view name) const {
    if (!m_index) {
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            if (EqualsFolded(m_values[i].name, name)) return i;
        }
        return kNone;
    }
    std::uint32_t position =
        m_index->Find(FoldedHash(name), [&](std::uint32_t candidate) { return EqualsFolded(m_values[candidate].name, name); });
    return position == FoldedNameIndex::kNone ? kNone : position;
}

void RegistryKey::BuildIndex() const {
    if (m_values.size() < kIndexFrom) {
        m_index.reset();
        return;
    }
    if (m_index) {
        m_index->Clear();
    } else {
        m_index = std::make_unique<FoldedNameIndex>();
    }
    m_index->Reserve(m_values.size());
    for (std::size_t i = 0; i < m_values.size(); ++i) m_index->Insert(FoldedHash(m_values[i].name), static_cast<std::uint32_t>(i));
}

void RegistryKey::Put(RegistryValue value) const {
    std::size_t position = Position(value.name);
    if (position != kNone) {
        m_values[position].type = value.type;
        m_values[position].data = std::move(value.data);
        return;
    }
    if (m_index) m_index->Insert(FoldedHash(value.name), static_cast<std::uint32_t>(m_values.size()));
    m_values.push_back(std::move(value));
    if (!m_index && m_values.size() >= kIndexFrom) BuildIndex();
}

const RegistryValue* RegistryKey::FindValue(std::wstring_view name) const {
    Load();
    std::size_t position = Position(name);
    return position == kNone ? nullptr : &m_values[position];
}

void RegistryKey::SetValue(RegistryValue value) {
    Load();
    m_written = false;
    Put(std::move(value));
}

bool RegistryKey::DeleteValue(std::wstring_view name) {
    Load();
    std::size_t position = Position(name);
    if (position == kNone) return false;
    m_written = false;
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(position));
    if (m_index) BuildIndex();
    return true;
}

template <class Char>
std::uint32_t RegistryDocument::FindPosition(std::basic_string_view<Char> path, std::uint64_t hash) const {
    return m_index.Find(hash, [&](std::uint32_t candidate) { return EqualsFolded(m_keys[candidate].Path(), path); });
}

RegistryKey* RegistryDocument::FindKey(std::wstring_view path) {
    std::uint32_t position = FindPosition(path, FoldedHash(path));
    return position == FoldedNameIndex::kNone ? nullptr : &m_keys[position];
}

const RegistryKey* RegistryDocument::FindKey(std::wstring_view path) const {
    return const_cast<RegistryDocument*>(this)->FindKey(path);
}

bool RegistryDocument::KeyExists(std::wstring_view path) const {
    const std::uint64_t hash = FoldedHash(path);
    if (FindPosition(path, hash) != FoldedNameIndex::kNone) return true;
    return m_parentIndex.Find(hash, [&](std::uint32_t candidate) {
               const Parent& parent = m_parents[candidate];
               return EqualsFolded(std::wstring_view(m_keys[parent.key].Path()).substr(0, parent.length), path);
           }) != FoldedNameIndex::kNone;
}

void RegistryDocument::Reserve(std::size_t keys) {
    m_keys.reserve(keys);
    m_index.Reserve(keys);
}

RegistryKey& RegistryDocument::AddKey(std::wstring_view path) { return AddKeyOf(path); }

template <class Char>
RegistryKey& RegistryDocument::AddKeyOf(std::basic_string_view<Char> path) {
    // One pass gives the path's hash and those of the paths above it, each from the state
    // before the group its separator falls in: the hash up to each separator, for the nearest
    // parents.
    constexpr std::size_t kLevels = 16;
    std::uint64_t above[kLevels];
    std::size_t separators = 0;
    std::uint64_t state = kFoldedHashStart;
    std::uint64_t hash = 0;
    for (std::size_t group = 0;; group += 8) {
        const Char* characters = path.data() + group;
        const std::size_t count = std::min<std::size_t>(8, path.size() - group);
        for (std::size_t i = 0; i < count; ++i) {
            if (characters[i] == Char('\\') && group + i > 0) {
                above[separators++ % kLevels] = FoldedHashEnd(state, FoldedWord(characters, i), group + i);
            }
        }
        if (count < 8) {
            hash = FoldedHashEnd(state, FoldedWord(characters, count), path.size());
            break;
        }
        state = FoldedHashMix(state, FoldedWord(characters, 8));
    }
    std::uint32_t found = FindPosition(path, hash);
    if (found != FoldedNameIndex::kNone) return m_keys[found];
    const auto position = static_cast<std::uint32_t>(m_keys.size());
    m_keys.emplace_back(KeepPath(path));
    m_index.Insert(hash, position);
    // Every key above it exists now; once one is known, so are those above it.
    std::size_t level = separators;
    for (std::size_t end = path.rfind(Char('\\')); end != path.npos && end > 0; end = path.rfind(Char('\\'), end - 1)) {
        const std::basic_string_view<Char> parent = path.substr(0, end);
        --level;
        const std::uint64_t parentHash = separators - level <= kLevels ? above[level % kLevels] : FoldedHash(parent);
        const bool known = m_parentIndex.Find(parentHash, [&](std::uint32_t candidate) {
                               const Parent& other = m_parents[candidate];
                               return EqualsFolded(std::wstring_view(m_keys[other.key].Path()).substr(0, other.length), parent);
                           }) != FoldedNameIndex::kNone;
        if (known) break;
        m_parentIndex.Insert(parentHash, static_cast<std::uint32_t>(m_parents.size()));
        m_parents.push_back(Parent{position, static_cast<std::uint32_t>(end)});
    }
    return m_keys.back();
}

template <class Char>
std::wstring_view RegistryDocument::KeepPath(std::basic_string_view<Char> path) {
    constexpr std::size_t kBlock = 16384;
    if (path.size() > m_pathRoom) {
        const std::size_t size = std::max(kBlock, path.size());
        m_pathBlocks.push_back(std::make_unique_for_overwrite<wchar_t[]>(size));
        m_pathRoom = size;
    }
    // Blocks fill from their end down, so that the room left is all that needs keeping.
    m_pathRoom -= path.size();
    wchar_t* kept = m_pathBlocks.back().get() + m_pathRoom;
    std::copy(path.begin(), path.end(), kept);  // bytes come in only as ASCII: each is its character
    return std::wstring_view(kept, path.size());
}

void RegistryDocument::AddSection(std::size_t index, std::size_t begin, std::size_t end) {
    RegistryKey& key = m_keys[index];
    const auto section = static_cast<std::uint32_t>(m_source->sections.size());
    m_source->sections.push_back(RegistrySource::Section{begin, end, RegistrySource::kNoSection});
    key.m_source = m_source.get();
    if (key.m_firstSection == RegistrySource::kNoSection) {
        key.m_firstSection = section;
    } else {
        m_source->sections[key.m_lastSection].next = section;
    }
    key.m_lastSection = section;
}

namespace {
bool IsNormalKeyPath(std::wstring_view path) {
    return !path.empty() && path.front() != L'\\' && path.back() != L'\\' && path.find(L"\\\\") == std::wstring_view::npos;
}

// An ASCII path that normalising leaves as it is and that does not delete a key.
bool IsPlainAsciiKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\' || path.front() == '-') return false;
    // Eight bytes at a time: any high bit means a byte that is not ASCII.
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= path.size(); i += 8) {
        std::memcpy(&word, path.data() + i, 8);
        bits |= word;
    }
    for (; i < path.size(); ++i) bits |= static_cast<unsigned char>(path[i]);
    return (bits & 0x8080808080808080u) == 0 && path.find("\\\\") == std::string_view::npos;
}
}  // namespace

std::wstring NormaliseKeyPath(std::wstring_view path) {
    if (IsNormalKeyPath(path)) return std::wstring(path);
    std::wstring out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out.push_back(L'\\');
            out.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::vector<BYTE> DeviceStringBytes(std::wstring_view text) {
    std::vector<BYTE> bytes;
    AppendDeviceString(text, &bytes);
    return bytes;
}

// Builds the keys and leaves each key's value lines in the text as sections it reads when
// first asked; value lines are looked at only where a list may continue over lines.
RegistryDocument ReadRegistryKeys(std::string_view fileBytes, RegistryFileForm* form) {
    RegistryDocument document;
    document.m_source = std::make_unique<RegistrySource>();
    RegistrySource& source = *document.m_source;
    RegistryFileForm found;
    if (fileBytes.substr(0, 2) == "\xFF\xFE" || fileBytes.substr(0, 2) == "\xFE\xFF") {
        DecodeFault ignored;  // the check of the whole file reports them
        source.text = DecodeInput(fileBytes, &found.encoding, &ignored);
        source.wide = true;
    } else {
        const bool mark = fileBytes.substr(0, 3) == "\xEF\xBB\xBF";
        found.encoding = mark ? RegistryEncoding::Utf8WithBom : RegistryEncoding::Utf8;
        source.bytes.assign(fileBytes.substr(mark ? 3 : 0));
    }

    auto scan = [&](auto text) {
        using Char = typename decltype(text)::value_type;
        const std::size_t firstBreak = text.find(Char('\n'));
        found.crlf = firstBreak != decltype(text)::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
        // Every key line holds a '[': room for all, so that the tables never grow while reading.
        document.Reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), Char('['))));

        LineCursor<Char> lines(text, 0, text.size(), nullptr);
        ValueLineReader<Char> reader;
        std::wstring path;
        std::ptrdiff_t current = -1;   // index of the key the value lines belong to
        std::size_t sectionBegin = 0;  // where its value lines begin
        auto endSection = [&](std::size_t end) {
            if (current >= 0 && end > sectionBegin) document.AddSection(static_cast<std::size_t>(current), sectionBegin, end);
        };
        Text<Char> raw;
        while (lines.Next(&raw)) {
            Text<Char> line = Trim(raw);
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                endSection(lines.Start());
                current = -1;
                const std::size_t close = line.rfind(Char(']'));
                if (close == Text<Char>::npos || close == 0 || !Trim(line.substr(close + 1)).empty()) continue;
                const Text<Char> inner = line.substr(1, close - 1);
                if constexpr (std::is_same_v<Char, char>) {
                    // Nearly every key line: an ASCII path with nothing to normalise is hashed
                    // and kept from the bytes, with no wide copy on the way.
                    if (IsPlainAsciiKeyPath(inner)) {
                        RegistryKey& key = document.AddKeyOf(inner);
                        current = &key - document.Keys().data();
                        sectionBegin = lines.After();
                        continue;
                    }
                }
                WidenInto(inner, &path);
                if (!IsNormalKeyPath(path)) path = NormaliseKeyPath(path);
                // "[-...]" deletes a key: nothing to keep. Judged after normalising, so that a
                // path written back ("[\\-x]" becomes "[-x]") is read the same way again.
                if (path.empty() || path[0] == L'-') continue;
                RegistryKey& key = document.AddKey(path);
                current = &key - document.Keys().data();
                sectionBegin = lines.After();
                continue;
            }
            // The lines a list continues on are not key lines, whatever they begin with.
            if ((line[0] == '"' || line[0] == '@') && ValueLineReader<Char>::MayContinue(line)) {
                reader.Read(line, lines, false, [] {});
            }
        }
        endSection(text.size());
    };
    if (source.wide) {
        scan(std::wstring_view(source.text));
    } else {
        scan(std::string_view(source.bytes));
    }
    if (source.sections.empty()) document.m_source.reset();
    if (form != nullptr) *form = found;
    return document;
}

// Every line is checked, in the decoded text, as the keys were read from it.
std::string RegistryTextProblem(std::string_view fileBytes) {
    std::string problem;
    RegistryEncoding encoding = RegistryEncoding::Utf8;
    DecodeFault fault;
    const std::wstring decoded = DecodeInput(fileBytes, &encoding, &fault);
    const std::wstring_view text = decoded;

    auto report = [&](std::size_t number, std::wstring_view line, const char* what) {
        if (!problem.empty()) return;
        problem = "line " + std::to_string(number) + " " + what + ": " + Excerpt(line);
    };
    LineCursor<wchar_t> lines(text, 0, text.size(), &fault);
    // Text that a rewrite could not give back as it stands; comments are not kept anyway.
    auto checkText = [&] {
        if (lines.LineFault() != nullptr && problem.empty()) {
            problem = "line " + std::to_string(lines.Number()) + " holds " + lines.LineFault() + ": " + Excerpt(Trim(lines.Line()));
        }
    };

    ValueLineReader<wchar_t> reader;
    bool inKey = false;   // the value lines belong to a key
    bool deleted = false;  // the value lines belong to a deleted key
    std::wstring_view raw;
    while (lines.Next(&raw)) {
        const std::size_t number = lines.Number();
        std::wstring_view line = Trim(raw);
        if (line.empty() || line[0] == L';') continue;
        checkText();
        if (line[0] == L'[') {
            inKey = false;
            deleted = false;
            std::size_t close = line.rfind(L']');
            if (close == std::wstring_view::npos || close == 0 || !Trim(line.substr(close + 1)).empty()) {
                report(number, line, "is not a key");
                continue;
            }
            std::wstring path = NormaliseKeyPath(line.substr(1, close - 1));
            if (path.empty()) {
                report(number, line, "is not a key");
                continue;
            }
            deleted = path[0] == L'-';
            inKey = !deleted;
            continue;
        }
        if (line[0] != L'"' && line[0] != L'@') {
            if (line != L"Windows Registry Editor Version 5.00" && line != L"REGEDIT4") report(number, line, "is not understood");
            continue;
        }
        switch (reader.Read(line, lines, deleted, checkText)) {
        case ValueLine::NotAValue:
            report(number, line, "is not a value");
            break;
        case ValueLine::Unreadable:
            report(number, line, "holds a value that cannot be read");
            break;
        case ValueLine::Value:
            if (!inKey) report(number, line, "holds a value outside any key");
            break;
        case ValueLine::Deletion:
            break;
        }
    }
    if (problem.empty() && lines.EndFault() != nullptr) problem = std::string("the file ends in ") + lines.EndFault();
    return problem;
}

RegistryDocument ParseRegistryText(std::string_view fileBytes, RegistryReadReport* report) {
    if (report == nullptr) return ReadRegistryKeys(fileBytes, nullptr);
    RegistryDocument document = ReadRegistryKeys(fileBytes, &report->form);
    report->problem = RegistryTextProblem(fileBytes);
    return document;
}

namespace {

void WriteKey(TextWriter& out, const RegistryKey& key) {
    out.Text(L"\n[");
    out.Text(key.Path());
    out.Text(L"]\n");
    for (const RegistryValue& value : key.Values()) {
        if (value.name.empty()) {
            out.Char(L'@');
        } else {
            out.Quoted(value.name);
        }
        out.Char(L'=');
        if (value.type == REG_SZ && QuotableString(value.data)) {
            WriteQuotedString(out, value.data);
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            std::uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                              (static_cast<std::uint32_t>(value.data[3]) << 24);
            out.Text(L"dword:");
            WriteHexNumber(out, v, 8);
        } else if (value.type == REG_BINARY) {
            out.Text(L"hex:");
            WriteHex(out, value.data);
        } else {
            out.Text(L"hex(");
            WriteHexNumber(out, value.type, 1);
            out.Text(L"):");
            WriteHex(out, value.data);
        }
        out.Char(L'\n');
    }
}

}  // namespace

std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form) {
    const bool reuse = document.m_writtenForm == form;
    TextWriter out(form, reuse ? document.m_written.size() + 256 : 64 * document.Keys().size() + 64);
    out.Text(L"Windows Registry Editor Version 5.00\n");
    for (const RegistryKey& key : document.Keys()) {
        const std::size_t begin = out.Used();
        if (reuse && key.m_written) {
            out.Raw(std::string_view(document.m_written).substr(key.m_writtenBegin, key.m_writtenLength));
        } else {
            WriteKey(out, key);
        }
        key.m_written = true;
        key.m_writtenBegin = begin;
        key.m_writtenLength = out.Used() - begin;
    }
    document.m_written = out.Take();
    document.m_writtenForm = form;
    // Every key has read its values now (a key copied was written out before): the text
    // they came from is not needed any more.
    document.m_source.reset();
    return document.m_written;
}

}  // namespace platform::detail
