// The INI line parser: reading lines, and turning each into a header or an entry.
#include <algorithm>
#include <cstring>
#include <memory>
#include <cwchar>
#include <new>
#include <vector>

#include "IniLine.h"
#include "config/IniFile.h"
#include "platform/file.h"
#include "platform/text.h"

namespace config_detail {

namespace {

// Quoted "=" and ";" are hidden behind these markers while the line is split; "§" is one
// byte (0xA7) in the code page, so the markers survive a save as plain text.
constexpr std::wstring_view kEqualsMarker = L"\u00A7e\u00A7";
constexpr std::wstring_view kSemicolonMarker = L"\u00A7s\u00A7";

struct AnsiTable {
    wchar_t chars[256];
    AnsiTable() {
        for (int b = 0; b < 256; ++b) {
            chars[b] = PLAT_AnsiToWideChar(static_cast<unsigned char>(b));
        }
    }
};

// Replaces every occurrence of `marker` in text[0, length) by `c`, in place, left to right;
// returns the new length.
std::size_t ReplaceMarker(wchar_t* text, std::size_t length, std::wstring_view marker, wchar_t c) {
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < length) {
        // Runs without the marker's first character move as a whole.
        const wchar_t* hit = std::wmemchr(text + i, marker[0], length - i);
        const std::size_t next = hit != nullptr ? static_cast<std::size_t>(hit - text) : length;
        if (next > i) {
            if (out != i) std::wmemmove(text + out, text + i, next - i);
            out += next - i;
            i = next;
            if (i >= length) break;
        }
        if (i + marker.size() <= length && std::wmemcmp(text + i, marker.data(), marker.size()) == 0) {
            text[out++] = c;
            i += marker.size();
        } else {
            text[out++] = text[i++];
        }
    }
    return out;
}

}  // namespace

const wchar_t* AnsiToWideTable() {
    static const AnsiTable table;
    return table.chars;
}

namespace {

// Whether the code page keeps the ASCII bytes as they are (every code page the device uses
// does), so an ASCII line is widened without the table.
bool AsciiIsItself() {
    static const bool identity = [] {
        const wchar_t* table = AnsiToWideTable();
        for (int b = 0; b < 0x80; ++b) {
            if (table[b] != static_cast<wchar_t>(b)) return false;
        }
        return true;
    }();
    return identity;
}

}  // namespace

LineKind IniLineProcessor::Process(const char* bytes, std::size_t length) {
    // The text of a line ends at its first NUL byte, as it does for the device's C strings.
    const void* nul = std::memchr(bytes, '\0', length);
    if (nul != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
    }
    const wchar_t* table = AnsiToWideTable();
    if (m_lineCapacity < length + 1) {
        // Grown, never cleared: every character the parser looks at is written below.
        m_lineCapacity = std::max<std::size_t>(length + 1, 2 * m_lineCapacity);
        m_line.reset(new wchar_t[m_lineCapacity]);
    }
    wchar_t* line = m_line.get();
    line[length] = L'\0';
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    unsigned char high = 0;
    for (std::size_t i = 0; i < length; ++i) {
        line[i] = u[i];  // the usual line is ASCII: plain widening
        high |= u[i];
    }
    if (high >= 0x80 || !AsciiIsItself()) {
        for (std::size_t i = 0; i < length; ++i) line[i] = table[u[i]];
    }

    std::size_t begin = 0;
    std::size_t end = length;
    while (begin < end && IsIniSpace(line[begin])) ++begin;
    while (end > begin && IsIniSpace(line[end - 1])) --end;
    wchar_t* s = line + begin;
    std::size_t n = end - begin;

    // Protect the text between the first two double quotes.
    if (const wchar_t* q1 = static_cast<const wchar_t*>(std::wmemchr(s, L'"', n)); q1 != nullptr) {
        std::size_t i = static_cast<std::size_t>(q1 - s);
        const wchar_t* q2 = i + 1 < n ? std::wmemchr(s + i + 1, L'"', n - i - 1) : nullptr;
        if (q2 != nullptr) {
            std::size_t j = static_cast<std::size_t>(q2 - s);
            std::size_t first = i + 1;  // the first quoted "=" or ";", if any
            while (first < j && s[first] != L'=' && s[first] != L';') ++first;
            if (first < j) {
                m_work.assign(s, first);
                std::size_t run = first;  // start of the characters not yet copied
                for (std::size_t k = first; k < j; ++k) {
                    if (s[k] == L'=' || s[k] == L';') {
                        m_work.append(s + run, k - run);
                        m_work += s[k] == L'=' ? kEqualsMarker : kSemicolonMarker;
                        run = k + 1;
                    }
                }
                m_work.append(s + run, n - run);
                n = m_work.size();
                m_work.push_back(L'\0');
                s = m_work.data();
            }
        }
    }

    if (n == 0 || s[0] == L';') {
        return LineKind::Skip;
    }
    if (s[0] == L'[') {
        if (const wchar_t* close = std::wmemchr(s, L']', n); close != nullptr) {
            s[close - s] = L'\0';
            m_pSection = s + 1;
            return LineKind::Section;
        }
    }

    // Tokens separated by runs of "=": the first is the key, the second the value, the rest
    // is dropped.
    // The next "=" at or after `from`, or n.
    auto nextEquals = [s, n](std::size_t from) {
        const wchar_t* at = from < n ? std::wmemchr(s + from, L'=', n - from) : nullptr;
        return at != nullptr ? static_cast<std::size_t>(at - s) : n;
    };
    std::size_t p = 0;
    while (p < n && s[p] == L'=') ++p;
    std::size_t keyBegin = p;
    p = nextEquals(p);
    std::size_t keyEnd = p;
    bool hasEquals = p < n || keyBegin > 0;
    while (p < n && s[p] == L'=') ++p;
    std::size_t valueBegin = p;
    p = nextEquals(p);
    std::size_t valueEnd = p;
    if (keyEnd == keyBegin || !hasEquals) {
        return LineKind::Skip;
    }

    while (keyBegin < keyEnd && IsIniSpace(s[keyBegin])) ++keyBegin;
    while (keyEnd > keyBegin && IsIniSpace(s[keyEnd - 1])) --keyEnd;
    while (valueBegin < valueEnd && IsIniSpace(s[valueBegin])) ++valueBegin;
    while (valueEnd > valueBegin && IsIniSpace(s[valueEnd - 1])) --valueEnd;
    if (const wchar_t* comment = std::wmemchr(s + valueBegin, L';', valueEnd - valueBegin); comment != nullptr) {
        valueEnd = static_cast<std::size_t>(comment - s);
        while (valueEnd > valueBegin && IsIniSpace(s[valueEnd - 1])) --valueEnd;
    }

    m_bQuoted = false;
    if (valueEnd > valueBegin && s[valueBegin] == L'"') {
        ++valueBegin;
        if (valueEnd > valueBegin && s[valueEnd - 1] == L'"') {
            --valueEnd;
            m_bQuoted = true;
        }
    }

    // Terminate in place: the key ends at or before the first "=" of its run and the value
    // at or before the character that ended it (or the spare slot after the line).
    s[keyEnd] = L'\0';
    m_pKey = s + keyBegin;
    if (m_bQuoted && std::wmemchr(s + valueBegin, L'\u00A7', valueEnd - valueBegin) != nullptr) {
        m_value.assign(s + valueBegin, valueEnd - valueBegin);
        std::size_t len = ReplaceMarker(m_value.data(), m_value.size(), kEqualsMarker, L'=');
        len = ReplaceMarker(m_value.data(), len, kSemicolonMarker, L';');
        m_value.resize(len);
        m_pValue = m_value.c_str();
    } else {
        s[valueEnd] = L'\0';
        m_pValue = s + valueBegin;
    }
    return LineKind::Entry;
}

}  // namespace config_detail

namespace {

using config_detail::IniLineProcessor;
using config_detail::LineKind;

// Hands out the lines of a stream or of a memory block. A line is the bytes before its line
// feed; the last line counts without one.
class LineSource {
public:
    explicit LineSource(std::FILE* stream) : m_stream(stream) {}
    explicit LineSource(std::string_view bytes) : m_memory(bytes), m_atEnd(true) {}

    enum Result { kLine, kEnd, kTooLong };

    // A line must stay below `lineSize` bytes; a longer one ends the reading.
    Result Next(std::size_t lineSize, const char** line, std::size_t* length) {
        if (m_stream == nullptr) {
            return NextInMemory(lineSize, line, length);
        }
        for (;;) {
            const char* start = m_buffer.data() + m_pos;
            std::size_t available = m_fill - m_pos;
            std::size_t scan = available < lineSize ? available : lineSize;
            const void* lf = scan > 0 ? std::memchr(start, '\n', scan) : nullptr;
            if (lf != nullptr) {
                *line = start;
                *length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
                m_pos += *length + 1;
                return kLine;
            }
            if (available >= lineSize) {
                return kTooLong;
            }
            if (m_atEnd) {
                if (available == 0) {
                    return kEnd;
                }
                *line = start;
                *length = available;
                m_pos = m_fill;
                return kLine;
            }
            Refill();
        }
    }

private:
    Result NextInMemory(std::size_t lineSize, const char** line, std::size_t* length) {
        if (m_memPos >= m_memory.size()) {
            return kEnd;
        }
        const char* start = m_memory.data() + m_memPos;
        std::size_t available = m_memory.size() - m_memPos;
        std::size_t scan = available < lineSize ? available : lineSize;
        const void* lf = std::memchr(start, '\n', scan);
        std::size_t len = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
        if (len >= lineSize) {
            return kTooLong;
        }
        *line = start;
        *length = len;
        m_memPos += len + (lf != nullptr ? 1 : 0);
        return kLine;
    }

    void Refill() {
        // Keep the unfinished line, then fill the rest of the buffer; grow only for a line
        // longer than the buffer.
        std::size_t kept = m_fill - m_pos;
        if (m_pos > 0 && kept > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, kept);
        }
        m_pos = 0;
        m_fill = kept;
        if (m_buffer.size() == 0) {
            m_buffer.Grow(kChunk, 0);
        } else if (m_fill == m_buffer.size()) {
            m_buffer.Grow(m_buffer.size() * 2, m_fill);
        }
        std::size_t got = std::fread(m_buffer.data() + m_fill, 1, m_buffer.size() - m_fill, m_stream);
        m_fill += got;
        if (got == 0) {
            m_atEnd = true;
        }
    }

    static constexpr std::size_t kChunk = 64 * 1024;

    // Bytes the reads fill: not cleared first, as every byte handed out was read.
    class ReadBuffer {
    public:
        char* data() { return m_data.get(); }
        std::size_t size() const { return m_size; }
        // Keeps the first `keep` bytes.
        void Grow(std::size_t size, std::size_t keep) {
            std::unique_ptr<char[]> bigger(new char[size]);
            if (keep > 0) std::memcpy(bigger.get(), m_data.get(), keep);
            m_data = std::move(bigger);
            m_size = size;
        }

    private:
        std::unique_ptr<char[]> m_data;
        std::size_t m_size = 0;
    };

    std::FILE* m_stream = nullptr;
    ReadBuffer m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_fill = 0;
    std::string_view m_memory;
    std::size_t m_memPos = 0;
    bool m_atEnd = false;
};

bool Parse(LineSource& source, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context) {
    IniLineProcessor processor;
    std::wstring section;
    const char* line = nullptr;
    std::size_t length = 0;
    while (source.Next(static_cast<std::size_t>(lineSize), &line, &length) == LineSource::kLine) {
        switch (processor.Process(line, length)) {
            case LineKind::Skip:
                break;
            case LineKind::Section:
                section = processor.Section();
                break;
            case LineKind::Entry:
                if (callback != nullptr &&
                    callback(section.c_str(), processor.Key(), processor.Value(), processor.Quoted(), context) != 0) {
                    return true;
                }
                break;
        }
    }
    return true;
}

// Runs the parser and turns a failed allocation into the "buffers cannot be allocated"
// result instead of letting it escape into the caller.
template <typename Run>
bool Guarded(int lineSize, Run run) {
    if (lineSize <= 0) {
        return false;
    }
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct PlainContext {
    INI_PARSE_CALLBACK callback;
    void* context;
};

int ForwardPlain(const wchar_t* section, const wchar_t* key, const wchar_t* value, bool, void* context) {
    auto* plain = static_cast<PlainContext*>(context);
    return plain->callback != nullptr ? plain->callback(section, key, value, plain->context) : 0;
}

}  // namespace

bool ParseIniStream(std::FILE* stream, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context) {
    if (stream == nullptr) {
        return false;
    }
    return Guarded(lineSize, [&] {
        LineSource source(stream);
        return Parse(source, callback, lineSize, context);
    });
}

bool ParseIniText(std::string_view bytes, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context) {
    return Guarded(lineSize, [&] {
        LineSource source(bytes);
        return Parse(source, callback, lineSize, context);
    });
}

bool ParseIniFile(const wchar_t* path, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context) {
    if (path == nullptr || lineSize <= 0) {
        return false;
    }
    std::FILE* stream = _wfopen(path, L"rt");
    if (stream == nullptr) {
        return false;
    }
    bool result = ParseIniStream(stream, callback, lineSize, context);
    std::fclose(stream);
    return result;
}

bool ParseIniFile(const wchar_t* path, INI_PARSE_CALLBACK callback, int lineSize, void* context) {
    PlainContext plain{callback, context};
    return ParseIniFile(path, ForwardPlain, lineSize, &plain);
}
