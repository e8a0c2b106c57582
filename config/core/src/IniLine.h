// The line parser shared by the reader and by the writer's read-back check.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace config_detail {

// White space as the device's wide-character classification has it.
inline bool IsIniSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// The character of every byte in the device's ANSI code page, built once from the
// platform's conversion so the parser does not call it per byte.
const wchar_t* AnsiToWideTable();

enum class LineKind { Skip, Section, Entry };

// Turns one line of bytes (without its line feed) into a section header or an entry.
// The views it returns point into its own buffers, are zero-terminated and stay valid
// until the next call.
class IniLineProcessor {
public:
    LineKind Process(const char* bytes, std::size_t length);

    const wchar_t* Section() const { return m_pSection; }  // for LineKind::Section
    const wchar_t* Key() const { return m_pKey; }          // for LineKind::Entry
    const wchar_t* Value() const { return m_pValue; }
    bool Quoted() const { return m_bQuoted; }

private:
    std::unique_ptr<wchar_t[]> m_line;  // the converted line (one spare slot for a terminator)
    std::size_t m_lineCapacity = 0;
    std::wstring m_work;   // the line with quoted "=" and ";" replaced by markers
    std::wstring m_value;  // a quoted value with its markers turned back
    const wchar_t* m_pSection = nullptr;
    const wchar_t* m_pKey = nullptr;
    const wchar_t* m_pValue = nullptr;
    bool m_bQuoted = false;
};

}  // namespace config_detail
