#include "registry_file.h"

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

std::wstring_view Trim(std::wstring_view text) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits making up all of `text`.
bool ParseHexNumber(std::wstring_view text, std::size_t maxDigits, std::uint32_t* value) {
    if (text.empty() || text.size() > maxDigits) return false;
    std::uint32_t v = 0;
    for (wchar_t c : text) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    *value = v;
    return true;
}

// A quoted text starting after its opening quote at text[*pos]; \\ and \" are the only
// escapes, any other backslash stands for itself. False when the closing quote is missing.
bool ParseQuoted(std::wstring_view text, std::size_t* pos, std::wstring* out) {
    out->clear();
    std::size_t i = *pos;
    while (i < text.size()) {
        wchar_t c = text[i];
        if (c == L'\\' && i + 1 < text.size() && (text[i + 1] == L'\\' || text[i + 1] == L'"')) {
            out->push_back(text[i + 1]);
            i += 2;
        } else if (c == L'"') {
            *pos = i + 1;
            return true;
        } else {
            out->push_back(c);
            ++i;
        }
    }
    return false;
}

bool ParseHexList(std::wstring_view text, std::vector<BYTE>* out) {
    out->clear();
    text = Trim(text);
    if (text.empty()) return true;
    while (true) {
        std::size_t comma = text.find(L',');
        std::wstring_view token = Trim(text.substr(0, comma));
        std::uint32_t byte = 0;
        if (!ParseHexNumber(token, 2, &byte)) return false;
        out->push_back(static_cast<BYTE>(byte));
        if (comma == std::wstring_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// The value data after '='; false for data this format cannot hold.
// `text` is scratch space for a quoted text, kept by the caller across lines.
bool ParseData(std::wstring_view data, DWORD* type, std::vector<BYTE>* bytes, std::wstring& text) {
    if (!data.empty() && data[0] == L'"') {
        std::size_t pos = 1;
        if (!ParseQuoted(data, &pos, &text) || !Trim(data.substr(pos)).empty()) return false;
        *type = REG_SZ;
        *bytes = DeviceStringBytes(text);
        return true;
    }
    if (data.substr(0, 6) == L"dword:") {
        std::uint32_t value = 0;
        if (!ParseHexNumber(Trim(data.substr(6)), 8, &value)) return false;
        *type = REG_DWORD;
        *bytes = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
        return true;
    }
    if (data.substr(0, 4) == L"hex:") {
        *type = REG_BINARY;
        return ParseHexList(data.substr(4), bytes);
    }
    if (data.substr(0, 4) == L"hex(") {
        std::size_t close = data.find(L')');
        if (close == std::wstring_view::npos || close + 1 >= data.size() || data[close + 1] != L':') return false;
        std::uint32_t valueType = 0;
        if (!ParseHexNumber(data.substr(4, close - 4), 8, &valueType)) return false;
        *type = valueType;
        return ParseHexList(data.substr(close + 2), bytes);
    }
    return false;
}

// Where decoding went wrong: offsets into the decoded text and what was wrong there, in order.
struct DecodeFault {
    std::vector<std::pair<std::size_t, const char*>> faults;

    void Note(std::size_t offset, const char* text) { faults.emplace_back(offset, text); }
};

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are faults (they
// become U+FFFD, which a rewrite could not turn back into the bytes that were there).
std::wstring DecodeUtf8(std::string_view bytes, DecodeFault* fault) {
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(static_cast<wchar_t>(lead));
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
            fault->Note(text.size(), "bytes that are not UTF-8");
            text.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        text.push_back(static_cast<wchar_t>(code));
        i += length;
    }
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

std::string Encode(std::wstring_view text, const RegistryFileForm& form) {
    std::wstring lines;
    if (form.crlf) {
        lines.reserve(text.size() + text.size() / 16);
        for (wchar_t c : text) {
            if (c == L'\n') lines.push_back(L'\r');
            lines.push_back(c);
        }
        text = lines;
    }
    if (form.encoding == RegistryEncoding::Utf8) return PLAT_WideToUtf8(text);
    if (form.encoding == RegistryEncoding::Utf8WithBom) return "\xEF\xBB\xBF" + PLAT_WideToUtf8(text);
    const bool big = form.encoding == RegistryEncoding::Utf16Be;
    std::u16string units = PLAT_WideToUtf16(text);
    std::string bytes;
    bytes.reserve(2 * units.size() + 2);
    bytes.append(big ? "\xFE\xFF" : "\xFF\xFE");
    for (char16_t u : units) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes.push_back(big ? high : low);
        bytes.push_back(big ? low : high);
    }
    return bytes;
}

// A line of the file as a problem report shows it: cut to a readable length.
std::string Excerpt(std::wstring_view line) {
    constexpr std::size_t kMost = 60;
    std::wstring shown;
    for (wchar_t c : line.substr(0, kMost)) shown.push_back(static_cast<std::uint32_t>(c) < 0x20 ? L'?' : c);
    return PLAT_WideToUtf8(shown) + (line.size() > kMost ? "..." : "");
}

// A REG_SZ whose bytes are exactly the device form of a text that reads back as it is
// written between quotes.
bool PrintableString(const std::vector<BYTE>& data, std::wstring* text) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string units;
    for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    *text = PLAT_Utf16ToWide(units);
    for (wchar_t c : *text) {
        auto code = static_cast<std::uint32_t>(c);
        if (code < 0x20 || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    return DeviceStringBytes(*text) == data;
}

void AppendQuoted(std::wstring* out, std::wstring_view text) {
    out->push_back(L'"');
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out->push_back(L'\\');
        out->push_back(c);
    }
    out->push_back(L'"');
}

void AppendHex(std::wstring* out, const std::vector<BYTE>& data) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out->push_back(L',');
            // Long lists continue on the next line, as the export format does.
            if (i % 25 == 0) out->append(L"\\\n  ");
        }
        out->push_back(kDigits[data[i] >> 4]);
        out->push_back(kDigits[data[i] & 0xF]);
    }
}

}  // namespace

std::wstring FoldName(std::wstring_view name) {
    std::wstring folded(name);
    for (wchar_t& c : folded) c = PLAT_FoldCase(c);
    return folded;
}

namespace {

bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && PLAT_FoldCase(a[i]) != PLAT_FoldCase(b[i])) return false;
    }
    return true;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

std::size_t RegistryKey::Position(std::wstring_view name) const {
    if (m_index.empty()) {
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            if (EqualsFolded(m_values[i].name, name)) return i;
        }
        return kNone;
    }
    auto it = m_index.find(FoldName(name));
    return it == m_index.end() ? kNone : it->second;
}

void RegistryKey::BuildIndex() {
    m_index.clear();
    if (m_values.size() < kIndexFrom) return;
    m_index.reserve(m_values.size());
    for (std::size_t i = 0; i < m_values.size(); ++i) m_index.emplace(FoldName(m_values[i].name), i);
}

RegistryValue* RegistryKey::FindValue(std::wstring_view name) {
    std::size_t position = Position(name);
    return position == kNone ? nullptr : &m_values[position];
}

const RegistryValue* RegistryKey::FindValue(std::wstring_view name) const {
    return const_cast<RegistryKey*>(this)->FindValue(name);
}

void RegistryKey::SetValue(RegistryValue value) {
    std::size_t position = Position(value.name);
    if (position != kNone) {
        m_values[position].type = value.type;
        m_values[position].data = std::move(value.data);
        return;
    }
    if (!m_index.empty()) m_index.emplace(FoldName(value.name), m_values.size());
    m_values.push_back(std::move(value));
    if (m_index.empty() && m_values.size() >= kIndexFrom) BuildIndex();
}

bool RegistryKey::DeleteValue(std::wstring_view name) {
    std::size_t position = Position(name);
    if (position == kNone) return false;
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(position));
    if (!m_index.empty()) BuildIndex();
    return true;
}

RegistryKey* RegistryDocument::FindKey(std::wstring_view path) {
    auto it = m_index.find(FoldName(path));
    return it == m_index.end() ? nullptr : &m_keys[it->second];
}

const RegistryKey* RegistryDocument::FindKey(std::wstring_view path) const {
    return const_cast<RegistryDocument*>(this)->FindKey(path);
}

bool RegistryDocument::KeyExists(std::wstring_view path) const {
    std::wstring folded = FoldName(path);
    return m_index.count(folded) != 0 || m_parents.count(folded) != 0;
}

void RegistryDocument::Reserve(std::size_t keys) {
    m_keys.reserve(keys);
    m_index.reserve(keys);
}

RegistryKey& RegistryDocument::AddKey(std::wstring_view path) {
    auto [it, added] = m_index.try_emplace(FoldName(path), m_keys.size());
    if (!added) return m_keys[it->second];
    m_keys.emplace_back(std::wstring(path));
    // Every key above it exists now. The views point into the index's node, which stays put.
    const std::wstring_view folded = it->first;
    for (std::size_t end = folded.rfind(L'\\'); end != std::wstring_view::npos && end > 0;
         end = folded.rfind(L'\\', end - 1)) {
        if (!m_parents.insert(folded.substr(0, end)).second) break;  // its parents are in already
    }
    return m_keys.back();
}

std::wstring NormaliseKeyPath(std::wstring_view path) {
    if (!path.empty() && path.front() != L'\\' && path.back() != L'\\' && path.find(L"\\\\") == std::wstring_view::npos) {
        return std::wstring(path);
    }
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
    bytes.reserve(2 * text.size() + 2);
    auto unit = [&bytes](std::uint32_t u) {
        bytes.push_back(static_cast<BYTE>(u & 0xFF));
        bytes.push_back(static_cast<BYTE>(u >> 8));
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
    return bytes;
}

RegistryDocument ParseRegistryText(std::string_view fileBytes, RegistryReadReport* report) {
    RegistryDocument document;
    RegistryReadReport found;
    DecodeFault fault;
    std::wstring text = DecodeInput(fileBytes, &found.form.encoding, &fault);
    std::size_t firstBreak = text.find(L'\n');
    found.form.crlf = firstBreak != std::wstring::npos && firstBreak > 0 && text[firstBreak - 1] == L'\r';

    // The lines, and for each the first decoding fault in it (null: none).
    std::vector<std::wstring_view> lines;
    std::vector<const char*> lineFaults;
    std::wstring_view rest(text);
    std::size_t offset = 0;
    std::size_t nextFault = 0;
    while (!rest.empty()) {
        std::size_t end = rest.find(L'\n');
        std::size_t length = end == std::wstring_view::npos ? rest.size() : end + 1;
        const char* lineFault = nullptr;
        while (nextFault < fault.faults.size() && fault.faults[nextFault].first < offset + length) {
            if (lineFault == nullptr) lineFault = fault.faults[nextFault].second;
            ++nextFault;
        }
        lines.push_back(rest.substr(0, end));
        lineFaults.push_back(lineFault);
        if (end == std::wstring_view::npos) break;
        rest.remove_prefix(end + 1);
        offset += length;
    }
    std::size_t headers = 0;
    for (std::wstring_view line : lines) {
        if (!line.empty() && line[0] == L'[') ++headers;
    }
    document.Reserve(headers);
    // A fault after the last line break: half a UTF-16 character at the very end.
    const char* endFault = nextFault < fault.faults.size() ? fault.faults[nextFault].second : nullptr;

    auto problem = [&](std::size_t index, const char* what) {
        if (!found.problem.empty()) return;
        found.problem = "line " + std::to_string(index + 1) + " " + what + ": " + Excerpt(Trim(lines[index]));
    };
    // Text that a rewrite could not give back as it stands; comments are not kept anyway.
    auto checkText = [&](std::size_t index) {
        if (lineFaults[index] != nullptr && found.problem.empty()) {
            found.problem = "line " + std::to_string(index + 1) + " holds " + lineFaults[index] + ": " +
                            Excerpt(Trim(lines[index]));
        }
    };

    std::wstring joined;   // a hex list continued over lines
    std::wstring scratch;  // a quoted text being read
    std::ptrdiff_t current = -1;  // index of the key the value lines belong to
    bool deleted = false;         // the value lines belong to a deleted key
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t first = i;
        std::wstring_view line = Trim(lines[i]);
        if (line.empty() || line[0] == L';') continue;
        checkText(i);
        if (line[0] == L'[') {
            current = -1;
            deleted = false;
            std::size_t close = line.rfind(L']');
            if (close == std::wstring_view::npos || close == 0 || !Trim(line.substr(close + 1)).empty()) {
                problem(i, "is not a key");
                continue;
            }
            // "[-...]" deletes a key: nothing to keep. Judged after normalising, so that a path
            // written back ("[\\-x]" becomes "[-x]") is read the same way again.
            std::wstring path = NormaliseKeyPath(line.substr(1, close - 1));
            if (path.empty()) {
                problem(i, "is not a key");
                continue;
            }
            if (path[0] == L'-') {
                deleted = true;
                continue;
            }
            RegistryKey& key = document.AddKey(path);
            current = &key - document.Keys().data();
            continue;
        }
        if (line[0] != L'"' && line[0] != L'@') {
            if (line != L"Windows Registry Editor Version 5.00" && line != L"REGEDIT4") problem(i, "is not understood");
            continue;
        }

        std::wstring name;
        std::size_t pos = 1;
        if (line[0] == L'"' && !ParseQuoted(line, &pos, &name)) {
            problem(i, "is not a value");
            continue;
        }
        while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
        if (pos >= line.size() || line[pos] != L'=') {
            problem(i, "is not a value");
            continue;
        }
        std::wstring_view data = Trim(line.substr(pos + 1));
        if (data.substr(0, 3) == L"hex" && !data.empty() && data.back() == L'\\') {
            joined.assign(data);
            while (!joined.empty() && joined.back() == L'\\' && i + 1 < lines.size()) {
                joined.pop_back();
                joined.append(Trim(lines[++i]));
                checkText(i);
            }
            data = joined;
        }
        // Deletions (a value "-", the values of a deleted key) leave nothing to keep.
        if (deleted || data == L"-") continue;
        DWORD type = 0;
        std::vector<BYTE> bytes;
        if (!ParseData(data, &type, &bytes, scratch)) {
            problem(first, "holds a value that cannot be read");
            continue;
        }
        if (current < 0) {
            problem(first, "holds a value outside any key");
            continue;
        }
        document.KeyAt(static_cast<std::size_t>(current)).SetValue(RegistryValue{std::move(name), type, std::move(bytes)});
    }
    if (found.problem.empty() && endFault != nullptr) found.problem = std::string("the file ends in ") + endFault;
    if (report != nullptr) *report = std::move(found);
    return document;
}

std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form) {
    std::wstring out = L"Windows Registry Editor Version 5.00\n";
    for (const RegistryKey& key : document.Keys()) {
        out.append(L"\n[");
        out.append(key.Path());
        out.append(L"]\n");
        for (const RegistryValue& value : key.Values()) {
            if (value.name.empty()) {
                out.push_back(L'@');
            } else {
                AppendQuoted(&out, value.name);
            }
            out.push_back(L'=');
            std::wstring text;
            if (value.type == REG_SZ && PrintableString(value.data, &text)) {
                AppendQuoted(&out, text);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                std::uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                  (static_cast<std::uint32_t>(value.data[3]) << 24);
                static const wchar_t kDigits[] = L"0123456789abcdef";
                out.append(L"dword:");
                for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
            } else {
                out.append(value.type == REG_BINARY ? std::wstring(L"hex:")
                                                    : PLAT_FormatStringW(L"hex(%x):", value.type));
                AppendHex(&out, value.data);
            }
            out.push_back(L'\n');
        }
    }
    return Encode(out, form);
}

}  // namespace platform::detail
