#include "registry_file.h"

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (PLAT_FoldCase(a[i]) != PLAT_FoldCase(b[i])) return false;
    }
    return true;
}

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

// The value data after '='; false for data this format cannot hold (or a deletion, "-").
bool ParseData(std::wstring_view data, DWORD* type, std::vector<BYTE>* bytes) {
    if (!data.empty() && data[0] == L'"') {
        std::size_t pos = 1;
        std::wstring text;
        if (!ParseQuoted(data, &pos, &text)) return false;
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

std::wstring DecodeInput(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        std::wstring text = PLAT_Utf16ToWide(units);
        // Lone surrogates have no UTF-8 form; they would not survive the next write.
        for (wchar_t& c : text) {
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return PLAT_Utf8ToWide(bytes);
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

RegistryValue* RegistryKey::FindValue(std::wstring_view name) {
    for (RegistryValue& value : values) {
        if (EqualsFolded(value.name, name)) return &value;
    }
    return nullptr;
}

const RegistryValue* RegistryKey::FindValue(std::wstring_view name) const {
    return const_cast<RegistryKey*>(this)->FindValue(name);
}

RegistryKey* RegistryDocument::FindKey(std::wstring_view path) {
    for (RegistryKey& key : keys) {
        if (EqualsFolded(key.path, path)) return &key;
    }
    return nullptr;
}

const RegistryKey* RegistryDocument::FindKey(std::wstring_view path) const {
    return const_cast<RegistryDocument*>(this)->FindKey(path);
}

bool RegistryDocument::KeyExists(std::wstring_view path) const {
    for (const RegistryKey& key : keys) {
        std::wstring_view candidate = key.path;
        if (candidate.size() >= path.size() && EqualsFolded(candidate.substr(0, path.size()), path) &&
            (candidate.size() == path.size() || candidate[path.size()] == L'\\')) {
            return true;
        }
    }
    return false;
}

RegistryKey& RegistryDocument::AddKey(std::wstring_view path) {
    if (RegistryKey* existing = FindKey(path)) return *existing;
    keys.push_back(RegistryKey{std::wstring(path), {}});
    return keys.back();
}

std::wstring NormaliseKeyPath(std::wstring_view path) {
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
    std::u16string units = PLAT_WideToUtf16(text);
    std::vector<BYTE> bytes;
    bytes.reserve(2 * units.size() + 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<BYTE>(u & 0xFF));
        bytes.push_back(static_cast<BYTE>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

RegistryDocument ParseRegistryText(std::string_view fileBytes) {
    RegistryDocument document;
    std::wstring text = DecodeInput(fileBytes);
    std::vector<std::wstring_view> lines;
    std::wstring_view rest(text);
    while (!rest.empty()) {
        std::size_t end = rest.find(L'\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::wstring_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    std::ptrdiff_t current = -1;  // index of the key the value lines belong to
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::wstring_view line = Trim(lines[i]);
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            current = -1;
            std::size_t close = line.rfind(L']');
            if (close == std::wstring_view::npos || close == 0) continue;
            // "[-...]" deletes a key: nothing to keep. Judged after normalising, so that a path
            // written back ("[\\-x]" becomes "[-x]") is read the same way again.
            std::wstring path = NormaliseKeyPath(line.substr(1, close - 1));
            if (path.empty() || path[0] == L'-') continue;
            document.AddKey(path);
            RegistryKey* key = document.FindKey(path);
            current = key - document.keys.data();
            continue;
        }
        if (line[0] != L'"' && line[0] != L'@') continue;

        std::wstring name;
        std::size_t pos = 1;
        if (line[0] == L'"' && !ParseQuoted(line, &pos, &name)) continue;
        while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
        if (pos >= line.size() || line[pos] != L'=') continue;
        std::wstring data(Trim(line.substr(pos + 1)));
        if (data.substr(0, 3) == L"hex") {
            while (!data.empty() && data.back() == L'\\' && i + 1 < lines.size()) {
                data.pop_back();
                data.append(Trim(lines[++i]));
            }
        }
        DWORD type = 0;
        std::vector<BYTE> bytes;
        if (current < 0 || !ParseData(data, &type, &bytes)) continue;
        RegistryKey& key = document.keys[static_cast<std::size_t>(current)];
        if (RegistryValue* existing = key.FindValue(name)) {
            existing->type = type;
            existing->data = std::move(bytes);
        } else {
            key.values.push_back(RegistryValue{std::move(name), type, std::move(bytes)});
        }
    }
    return document;
}

std::string SerialiseRegistry(const RegistryDocument& document) {
    std::wstring out = L"Windows Registry Editor Version 5.00\n";
    for (const RegistryKey& key : document.keys) {
        out.append(L"\n[");
        out.append(key.path);
        out.append(L"]\n");
        for (const RegistryValue& value : key.values) {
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
                out.append(PLAT_FormatStringW(L"dword:%08x", v));
            } else {
                out.append(value.type == REG_BINARY ? std::wstring(L"hex:")
                                                    : PLAT_FormatStringW(L"hex(%x):", value.type));
                AppendHex(&out, value.data);
            }
            out.push_back(L'\n');
        }
    }
    return PLAT_WideToUtf8(out);
}

}  // namespace platform::detail
