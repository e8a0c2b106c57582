// INI files: the one reader (and writer) of every configuration file of the system.
//
// CIniFile loads a whole file into an ordered document and answers typed queries by section
// and key; ParseIniFile runs the same line parser and hands each entry to a callback.
//
// Format, as the device writes and reads it: 8-bit text in the device's ANSI code page
// (Windows-1252), lines ending in LF (a CR before it is trailing white space). ";" as the
// first non-blank character makes a comment line; "[name]" starts a section; other lines are
// "key = value" entries. A ";" after a value starts a trailing comment; double quotes around
// a value protect "=" and ";" inside it. Entries before the first header belong to the
// unnamed section, which queries address with an empty name or with "_$Empty$_".
//
// Names and values are compared case-sensitively and ordered by UTF-16 code units; that
// order is also the order of GetSectionName and of a written file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windef.h"

// Name under which the entries before the first section header are kept.
inline constexpr const wchar_t* INI_EMPTY_SECTION = L"_$Empty$_";
// Line size every reader of the system passes.
inline constexpr int INI_DEFAULT_LINE_SIZE = 256;

// Target types of table-driven reading. The codes are shared with the global parameter
// table and never change.
enum eIniParamType : ULONG {
    INI_BOOL = 0,           // 1 byte, GetBool
    INI_ULONG = 1,          // unsigned 32-bit, GetULong
    INI_USHORT = 2,         // unsigned 16-bit, GetUShort
    INI_LONG = 3,           // signed 32-bit, GetLong
    INI_FLOAT = 4,          // 32-bit float, GetFloat
    INI_DOUBLE = 5,         // 64-bit float, GetDouble
    INI_STRING = 6,         // wide buffer of ulSize characters, GetString
    INI_HEX = 7,            // unsigned 32-bit; not handled by ReadTable
    INI_ENUM = 8,           // signed 32-bit, GetEnum
    INI_FLAGS = 9,          // ulCount bytes, GetFlags
    INI_TIME = 10,          // three unsigned 16-bit numbers, GetTime
    INI_VERSION = 11,       // three unsigned 16-bit numbers, GetVersion
    INI_SHORT = 12,         // signed 16-bit, GetShort
    INI_BOOL_OR_BYTE = 13,  // 1 byte, GetBoolOrByte
};

// Three unsigned 16-bit numbers: a version "a.b.c" or a time "h:m:s", in stored order.
struct sINI_TRIPLE {
    WORD aus[3];
    friend bool operator==(const sINI_TRIPLE&, const sINI_TRIPLE&) = default;
};

// One key of a record read by ReadTable. ulOffset is the byte offset of the target field,
// eType its eIniParamType (kept as a plain number: unknown codes stop the table).
struct sINI_PARAM_DESC {
    wchar_t wszName[80];
    ULONG ulOffset;
    ULONG eType;
    ULONG ulSize;   // INI_STRING: capacity of the target in wide characters
    ULONG ulCount;  // INI_FLAGS: number of target bytes
};

// One section of a record read by ReadSections; the offsets of its descriptors are relative
// to ulOffset within the record.
struct sINI_SECTION_DESC {
    const wchar_t* pwszName;
    const sINI_PARAM_DESC* pParams;
    ULONG ulParamCount;
    ULONG ulOffset;
};

// Entry callbacks of ParseIniFile. The section is passed as it stands in the file (empty
// before the first header). A non-zero result ends the parse.
using INI_PARSE_CALLBACK = int (*)(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                   void* context);
using INI_PARSE_QUOTED_CALLBACK = int (*)(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                          bool quoted, void* context);

// Runs the line parser over the file at CE path `path`. False when the file cannot be
// opened or lineSize is not positive; true otherwise (also when a line of lineSize or more
// bytes ended the parse early, or the callback did).
bool ParseIniFile(const wchar_t* path, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context);
bool ParseIniFile(const wchar_t* path, INI_PARSE_CALLBACK callback, int lineSize, void* context);
// The same over an open stream (read from its current position; not closed) or over bytes
// in memory: for tools that read host files, and for tests.
bool ParseIniStream(std::FILE* stream, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context);
bool ParseIniText(std::string_view bytes, INI_PARSE_QUOTED_CALLBACK callback, int lineSize, void* context);

// Strict weak order of names: UTF-16 code units, shorter string first on a common prefix.
struct IniNameLess {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

class CIniFile {
public:
    // One key of a section. The views point into the document and are zero-terminated.
    struct sENTRY {
        std::wstring_view key;
        bool bQuoted = false;  // the value stood in double quotes
        std::wstring_view text;
    };
    struct sSECTION {
        std::wstring_view name;        // "_$Empty$_" for the unnamed section
        std::vector<sENTRY> entries;   // in key order, each key once
    };

    // A new document with every entry of the file at CE path `path`, or null when the file
    // cannot be opened or lineSize is not positive.
    static std::unique_ptr<CIniFile> Load(const wchar_t* path, int lineSize = INI_DEFAULT_LINE_SIZE);
    // The same from an open stream (read from its position, not closed) or from bytes.
    static std::unique_ptr<CIniFile> LoadStream(std::FILE* stream, int lineSize = INI_DEFAULT_LINE_SIZE);
    static std::unique_ptr<CIniFile> LoadText(std::string_view bytes, int lineSize = INI_DEFAULT_LINE_SIZE);

    explicit CIniFile(int lineSize = INI_DEFAULT_LINE_SIZE);
    ~CIniFile();
    // The entries point into the document's own text store, so a document is not copied.
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Writes the document to the file at CE path `path` (created or truncated): the unnamed
    // section first without a header, then every section in order. An entry whose line would
    // not read back as it is (it needs lineSize or more bytes, has a character without a
    // byte in the code page, or would read as another key, value or header) is left out,
    // with a line on the debug output; so is a section whose header would not read back,
    // with its keys. The result is false when the file cannot be created, a write fails, or
    // anything was left out.
    bool Save(const wchar_t* path) const;
    bool SaveStream(std::FILE* stream) const;
    // The bytes Save would write; *complete (optional) receives false when anything was
    // left out, which the caller reports (nothing goes to the debug output).
    std::string SaveText(bool* complete = nullptr) const;

    int GetLineSize() const { return m_nLineSize; }
    // All sections in name order.
    const std::vector<sSECTION>& Sections() const { return m_sections; }
    // The entry of `key` in `section`, or null.
    const sENTRY* Find(const wchar_t* section, const wchar_t* key) const;
    // Same sections, keys, texts and quote flags.
    friend bool operator==(const CIniFile& a, const CIniFile& b);

    size_t GetSectionCount() const { return m_sections.size(); }
    // The name at `index` in section order ("_$Empty$_" for the unnamed section), or an empty
    // string when index is not below the count.
    std::wstring GetSectionName(size_t index) const;
    bool HasSection(const wchar_t* section) const;
    bool HasKey(const wchar_t* section, const wchar_t* key) const;

    // Getters: a missing section or key gives the default; an existing key gives the
    // conversion of its text, whatever the text.
    // `out` receives the text, or `defaultValue` when the key is missing (unchanged when that
    // is null too).
    void GetString(const wchar_t* section, const wchar_t* key, std::wstring& out,
                   const wchar_t* defaultValue) const;
    // Copies the text (or the default) into `buffer` of `size` characters; a text that does
    // not fit leaves the buffer empty. Nothing happens for a missing key and a null default.
    void GetString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, size_t size,
                   const wchar_t* defaultValue) const;
    bool GetBool(const wchar_t* section, const wchar_t* key, bool defaultValue) const;  // "true" / "ON"
    BYTE GetBoolOrByte(const wchar_t* section, const wchar_t* key, BYTE defaultValue) const;
    int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const;
    LONG GetLong(const wchar_t* section, const wchar_t* key, LONG defaultValue) const;
    ULONG GetULong(const wchar_t* section, const wchar_t* key, ULONG defaultValue) const;
    ULONG GetHex(const wchar_t* section, const wchar_t* key, ULONG defaultValue) const;
    short GetShort(const wchar_t* section, const wchar_t* key, short defaultValue) const;
    WORD GetUShort(const wchar_t* section, const wchar_t* key, WORD defaultValue) const;
    float GetFloat(const wchar_t* section, const wchar_t* key, float defaultValue) const;
    double GetDouble(const wchar_t* section, const wchar_t* key, double defaultValue) const;
    // "%hu.%hu.%hu" / "%hu:%hu:%hu": numbers the pattern does not reach keep the default's.
    sINI_TRIPLE GetVersion(const wchar_t* section, const wchar_t* key, const sINI_TRIPLE& defaultValue) const;
    sINI_TRIPLE GetTime(const wchar_t* section, const wchar_t* key, const sINI_TRIPLE& defaultValue) const;
    // The value of the name in the parameter name table; 0 for a name that is not listed.
    LONG GetEnum(const wchar_t* section, const wchar_t* key, LONG defaultValue) const;
    // "1" / "0" at position i set / clear array[i]; other characters and positions beyond
    // the text leave the array.
    void GetFlags(const wchar_t* section, const wchar_t* key, BYTE* array, size_t count) const;

    // Replaces the text of an existing key by "true" / "false"; false (and nothing created)
    // when the key does not exist.
    bool SetBool(const wchar_t* section, const wchar_t* key, bool value);

    // Fills a record from descriptors; a missing key leaves its field. False (and the rest
    // unread) at the first descriptor of a type the table cannot handle (INI_HEX, > 13).
    bool ReadTable(const wchar_t* section, void* record, const sINI_PARAM_DESC* params, ULONG count) const;
    bool ReadSections(void* record, const sINI_SECTION_DESC* sections, ULONG count) const;

private:
    class LineWriter;
    class TextStore;
    struct LoadState;

    // Load's entry callback: an empty section name is the unnamed section; a later entry
    // with the same section and key replaces the earlier one.
    static int StoreEntry(const wchar_t* section, const wchar_t* key, const wchar_t* value, bool quoted,
                          void* context);
    static std::unique_ptr<CIniFile> Finish(std::unique_ptr<CIniFile> doc, bool parsed);
    const sSECTION* FindSection(const wchar_t* section) const;
    template <typename Sink>
    bool Write(Sink& sink, bool* complete, bool report) const;
    template <typename Sink>
    bool WriteWith(LineWriter& writer, Sink& sink, bool* complete, bool report) const;

    int m_nLineSize;
    std::vector<sSECTION> m_sections;
    std::unique_ptr<TextStore> m_pText;
    std::unique_ptr<LoadState> m_pLoad;  // only while loading
};
