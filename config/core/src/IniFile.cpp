// CIniFile: the loaded document, its typed getters and the writer.
#include "config/IniFile.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>

#include "IniConvert.h"
#include "IniLine.h"
#include "config/ParamNames.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/text.h"

using config_detail::IniLineProcessor;
using config_detail::LineKind;

// ---- Name order ------------------------------------------------------------------------------

namespace {

// Yields the UTF-16 code units of a wide string one by one.
class Utf16Units {
public:
    // Only a view is held, so the text must outlive this object.
    explicit Utf16Units(std::wstring_view text) : m_text(text) {}
    bool Next(char16_t* unit) {
        // The second half of a split character goes out before the next one is read. Zero can mean
        // "nothing pending" because a low surrogate is at least 0xDC00.
        if (m_low != 0) {
            *unit = m_low;
            m_low = 0;
            return true;
        }
        if (m_pos >= m_text.size()) {
            return false;
        }
        auto c = static_cast<std::uint32_t>(m_text[m_pos++]);
        // A 32-bit character above 0xFFFF is split into a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, which gives 0xD83D and then 0xDE00.
        if (c >= 0x10000u && c <= 0x10FFFFu) {
            c -= 0x10000u;
            *unit = static_cast<char16_t>(0xD800u + (c >> 10));
            m_low = static_cast<char16_t>(0xDC00u + (c & 0x3FFu));
        } else {
            // Values beyond Unicode have no UTF-16 form; they count as U+FFFF here and are told
            // apart by their raw values below.
            *unit = c > 0xFFFFu ? char16_t{0xFFFF} : static_cast<char16_t>(c);
        }
        return true;
    }

private:
    std::wstring_view m_text;
    std::size_t m_pos = 0;
    char16_t m_low = 0;
};

}  // namespace

// Orders names by their UTF-16 code units, so that the order is the same whether wchar_t has 16 or
// 32 bits. Code point order would differ: U+10000 sorts before U+FF5E here because its first unit
// is 0xD800. Sorting and binary search must both use this order.
bool IniNameLess::operator()(std::wstring_view a, std::wstring_view b) const {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
        auto x = static_cast<std::uint32_t>(a[i]);
        auto y = static_cast<std::uint32_t>(b[i]);
        if (x == y) continue;
        // Below the surrogate range code points and code units order alike.
        if (x < 0xD800u && y < 0xD800u) return x < y;
        // At least one of the two characters is a surrogate or lies above that range, so the rest
        // is compared unit by unit below.
        break;
    }
    if (i == n) {
        // One name is a prefix of the other, or they are equal; the shorter one sorts first and
        // equal names give false.
        return a.size() < b.size();
    }
    Utf16Units ua(a.substr(i));
    Utf16Units ub(b.substr(i));
    for (;;) {
        char16_t x = 0;
        char16_t y = 0;
        bool hasX = ua.Next(&x);
        bool hasY = ub.Next(&y);
        if (!hasX || !hasY) {
            // The text that runs out first is the smaller one, so the answer is true when only b
            // still has a unit.
            if (hasX != hasY) return hasY;
            break;
        }
        if (x != y) return x < y;
    }
    // Equal code units from different texts (a surrogate pair spelled as two characters, or
    // values beyond Unicode): keep them apart by their raw values.
    return a.substr(i) < b.substr(i);
}

// ---- Loading -----------------------------------------------------------------------------------

// Holds the texts of a document in a few blocks, each text zero-terminated, so that loading
// a file costs a handful of allocations instead of several per entry. Blocks grow from small
// (most configuration files are short) to a cap.
class CIniFile::TextStore {
public:
    // The returned view stays valid for as long as the store lives: growing m_blocks moves the
    // pointers to the blocks, not the characters. Its data() can be passed on as a zero-terminated
    // string, which the number getters rely on.
    std::wstring_view Add(std::wstring_view text) {
        if (text.size() + 1 > m_left) {
            // The size is doubled before it is used, so the first block has 512 characters, the
            // next 1024, and so on up to 16384. What is left of the previous block stays unused.
            m_blockChars = m_blockChars * 2 < kMaxBlockChars ? m_blockChars * 2 : kMaxBlockChars;
            // A text longer than the current block size gets a block of exactly its own length
            // plus terminator.
            size_t size = text.size() + 1 > m_blockChars ? text.size() + 1 : m_blockChars;
            m_blocks.emplace_back(new wchar_t[size]);
            m_next = m_blocks.back().get();
            m_left = size;
        }
        wchar_t* start = m_next;
        std::wmemcpy(start, text.data(), text.size());
        start[text.size()] = L'\0';
        m_next += text.size() + 1;
        m_left -= text.size() + 1;
        return std::wstring_view(start, text.size());
    }

private:
    static constexpr size_t kMaxBlockChars = 16 * 1024;
    size_t m_blockChars = 256;
    std::vector<std::unique_ptr<wchar_t[]>> m_blocks;
    wchar_t* m_next = nullptr;
    size_t m_left = 0;
};

// While loading, sections are kept in the order they first appear and found through an
// index; Finish sorts them.
struct CIniFile::LoadState {
    // The keys are views into the text store, not into m_sections, so they survive the growth of
    // that vector.
    std::map<std::wstring_view, size_t, IniNameLess> index;
    // Position in m_sections of the section that received the last entry; the initial value is
    // larger than any position and means none.
    size_t last = static_cast<size_t>(-1);
};

CIniFile::CIniFile(int lineSize) : m_nLineSize(lineSize), m_pText(std::make_unique<TextStore>()) {}

// Defined here, after TextStore and LoadState are complete, because the unique_ptr members need
// the full types to delete them.
CIniFile::~CIniFile() = default;

// Parser callback that appends one entry to the document passed as context. It needs m_pLoad, so
// it may only run between the creation of that state and Finish. A section is created together
// with its first entry, and one that appears again later in the file continues the earlier one.
int CIniFile::StoreEntry(const wchar_t* section, const wchar_t* key, const wchar_t* value, bool quoted,
                         void* context) {
    auto* doc = static_cast<CIniFile*>(context);
    LoadState& state = *doc->m_pLoad;
    std::wstring_view name = section[0] != L'\0' ? std::wstring_view(section) : std::wstring_view(INI_EMPTY_SECTION);
    // Entries of one section usually follow each other, so the last section is tried before the
    // map is searched. The size test also covers the initial "none" value.
    if (state.last >= doc->m_sections.size() || name != doc->m_sections[state.last].name) {
        auto it = state.index.find(name);
        if (it == state.index.end()) {
            // The name is copied before it becomes an index key, because the parser's text belongs
            // to the caller and may not last.
            std::wstring_view stored = doc->m_pText->Add(name);
            doc->m_sections.push_back(sSECTION{stored, {}});
            it = state.index.emplace(stored, doc->m_sections.size() - 1).first;
        }
        state.last = it->second;
    }
    doc->m_sections[state.last].entries.push_back(
        sENTRY{doc->m_pText->Add(key), quoted, doc->m_pText->Add(value)});
    return 0;
}

// Turns the load-time order into the sorted, duplicate-free form that FindSection and Find search.
// A failed parse drops the whole document, so callers never get a partly loaded one.
std::unique_ptr<CIniFile> CIniFile::Finish(std::unique_ptr<CIniFile> doc, bool parsed) {
    if (!parsed) {
        return nullptr;
    }
    // The index holds positions in file order, which the sort below makes meaningless.
    doc->m_pLoad.reset();
    const IniNameLess less;
    // A plain sort is enough here, since the index has kept section names unique.
    std::sort(doc->m_sections.begin(), doc->m_sections.end(),
              [&](const sSECTION& a, const sSECTION& b) { return less(a.name, b.name); });
    auto byKey = [&](const sENTRY& a, const sENTRY& b) { return less(a.key, b.key); };
    for (sSECTION& section : doc->m_sections) {
        std::vector<sENTRY>& entries = section.entries;
        // Stable, so that of equal keys the one read last comes last and is kept.
        if (!std::is_sorted(entries.begin(), entries.end(), byKey)) {
            std::stable_sort(entries.begin(), entries.end(), byKey);
        }
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            // An entry is skipped when its successor has the same key. With a=1, a=2, b=3 the
            // first is dropped, and a=2 and b=3 move to positions 0 and 1; kept never passes i, so
            // nothing unread is overwritten.
            if (i + 1 < entries.size() && !less(entries[i].key, entries[i + 1].key)) continue;
            entries[kept++] = entries[i];
        }
        entries.resize(kept);
    }
    return doc;
}

// Returns null for a null path, a line size that is not positive, a file that cannot be opened or
// a failed parse; the caller cannot tell these apart.
std::unique_ptr<CIniFile> CIniFile::Load(const wchar_t* path, int lineSize) {
    if (path == nullptr || lineSize <= 0) {
        return nullptr;
    }
    std::FILE* stream = _wfopen(path, L"rt");
    if (stream == nullptr) {
        return nullptr;
    }
    // LoadStream leaves the stream open, so it is closed here whether or not the parse succeeded.
    std::unique_ptr<CIniFile> doc = LoadStream(stream, lineSize);
    std::fclose(stream);
    return doc;
}

std::unique_ptr<CIniFile> CIniFile::LoadStream(std::FILE* stream, int lineSize) {
    std::unique_ptr<CIniFile> doc(new (std::nothrow) CIniFile(lineSize));
    if (doc == nullptr) return nullptr;
    // The state must exist before parsing starts, because StoreEntry dereferences it for each
    // entry.
    doc->m_pLoad = std::make_unique<LoadState>();
    bool parsed = ParseIniStream(stream, StoreEntry, lineSize, doc.get());
    return Finish(std::move(doc), parsed);
}

std::unique_ptr<CIniFile> CIniFile::LoadText(std::string_view bytes, int lineSize) {
    std::unique_ptr<CIniFile> doc(new (std::nothrow) CIniFile(lineSize));
    if (doc == nullptr) return nullptr;
    doc->m_pLoad = std::make_unique<LoadState>();
    bool parsed = ParseIniText(bytes, StoreEntry, lineSize, doc.get());
    return Finish(std::move(doc), parsed);
}

// ---- Queries -----------------------------------------------------------------------------------

namespace {

std::wstring_view SectionName(const wchar_t* section) {
    return section == nullptr || section[0] == L'\0' ? std::wstring_view(INI_EMPTY_SECTION)
                                                     : std::wstring_view(section);
}

}  // namespace

// Binary search, valid only after Finish has sorted the sections with the same comparison. The
// pointer refers into m_sections and lasts only as long as that vector is unchanged.
const CIniFile::sSECTION* CIniFile::FindSection(const wchar_t* section) const {
    const std::wstring_view name = SectionName(section);
    const IniNameLess less;
    auto it = std::lower_bound(m_sections.begin(), m_sections.end(), name,
                               [&](const sSECTION& s, std::wstring_view n) { return less(s.name, n); });
    return it != m_sections.end() && it->name == name ? &*it : nullptr;
}

// The lookup behind the typed getters. Null means the key or its section is absent, and only then
// do they use their default; a value that is present but unreadable as a number gives 0 instead.
const CIniFile::sENTRY* CIniFile::Find(const wchar_t* section, const wchar_t* key) const {
    if (key == nullptr) {
        return nullptr;
    }
    const sSECTION* s = FindSection(section);
    if (s == nullptr) {
        return nullptr;
    }
    const std::wstring_view k(key);
    const IniNameLess less;
    auto it = std::lower_bound(s->entries.begin(), s->entries.end(), k,
                               [&](const sENTRY& e, std::wstring_view n) { return less(e.key, n); });
    return it != s->entries.end() && it->key == k ? &*it : nullptr;
}

// Both documents are sorted, so comparing position by position ignores the order of lines in their
// files. The quoting counts, so key=1 and key="1" differ; the line size does not.
bool operator==(const CIniFile& a, const CIniFile& b) {
    if (a.m_sections.size() != b.m_sections.size()) return false;
    for (size_t i = 0; i < a.m_sections.size(); ++i) {
        const CIniFile::sSECTION& x = a.m_sections[i];
        const CIniFile::sSECTION& y = b.m_sections[i];
        if (x.name != y.name || x.entries.size() != y.entries.size()) return false;
        for (size_t j = 0; j < x.entries.size(); ++j) {
            const CIniFile::sENTRY& e = x.entries[j];
            const CIniFile::sENTRY& f = y.entries[j];
            if (e.key != f.key || e.bQuoted != f.bQuoted || e.text != f.text) return false;
        }
    }
    return true;
}

// The index follows the sorted order, not the file. The unnamed section appears under
// INI_EMPTY_SECTION, and an index past the end gives an empty string.
std::wstring CIniFile::GetSectionName(size_t index) const {
    return index < m_sections.size() ? std::wstring(m_sections[index].name) : std::wstring();
}

bool CIniFile::HasSection(const wchar_t* section) const { return FindSection(section) != nullptr; }

bool CIniFile::HasKey(const wchar_t* section, const wchar_t* key) const { return Find(section, key) != nullptr; }

// With a null default and no such key, out keeps its previous content.
void CIniFile::GetString(const wchar_t* section, const wchar_t* key, std::wstring& out,
                         const wchar_t* defaultValue) const {
    if (const sENTRY* v = Find(section, key)) {
        out = v->text;
    } else if (defaultValue != nullptr) {
        out = defaultValue;
    }
}

void CIniFile::GetString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, size_t size,
                         const wchar_t* defaultValue) const {
    const sENTRY* v = Find(section, key);
    const wchar_t* text = v != nullptr ? v->text.data() : defaultValue;
    // The caller may pass the buffer itself as the default to keep its content when the key is
    // absent; there is nothing to copy then.
    if (text == nullptr || buffer == nullptr || size == 0 || text == buffer) {
        return;
    }
    size_t length = v != nullptr ? v->text.size() : std::wcslen(text);
    // A text that does not fit with its terminator empties the buffer instead of being cut: a size
    // of 8 holds at most 7 characters.
    if (length >= size) {
        buffer[0] = L'\0';
        return;
    }
    // A default may overlap the buffer, hence the move rather than a copy; the extra character is
    // the terminator.
    std::wmemmove(buffer, text, length + 1);
}

bool CIniFile::GetBool(const wchar_t* section, const wchar_t* key, bool defaultValue) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr) return defaultValue;
    // A key that is present never yields the default: "1", "True" and "on" all read as false,
    // because only these two exact spellings count.
    return v->text == L"true" || v->text == L"ON";
}

BYTE CIniFile::GetBoolOrByte(const wchar_t* section, const wchar_t* key, BYTE defaultValue) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr) return defaultValue;
    if (v->text == L"true" || v->text == L"ON") return 1;
    if (v->text == L"false" || v->text == L"OFF") return 0;
    // Other texts are read as a number and reduced to the low eight bits, so "300" gives 44 and
    // "-1" gives 255.
    return static_cast<BYTE>(static_cast<std::uint32_t>(config_detail::TextToLong(v->text.data())) & 0xFFu);
}

int CIniFile::GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const {
    const sENTRY* v = Find(section, key);
    return v == nullptr ? defaultValue : config_detail::TextToLong(v->text.data());
}

LONG CIniFile::GetLong(const wchar_t* section, const wchar_t* key, LONG defaultValue) const {
    const sENTRY* v = Find(section, key);
    return v == nullptr ? defaultValue : config_detail::TextToLong(v->text.data());
}

ULONG CIniFile::GetULong(const wchar_t* section, const wchar_t* key, ULONG defaultValue) const {
    const sENTRY* v = Find(section, key);
    return v == nullptr ? defaultValue : config_detail::TextToULong(v->text.data(), 10);
}

ULONG CIniFile::GetHex(const wchar_t* section, const wchar_t* key, ULONG defaultValue) const {
    const sENTRY* v = Find(section, key);
    // The "0x" is optional, so "1F" and "0x1F" both give 31.
    return v == nullptr ? defaultValue : config_detail::TextToULong(v->text.data(), 16);
}

short CIniFile::GetShort(const wchar_t* section, const wchar_t* key, short defaultValue) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr) return defaultValue;
    // The low 16 bits are reinterpreted as signed, so "40000" gives -25536 rather than a limit
    // value.
    return static_cast<short>(static_cast<WORD>(config_detail::TextToLong(v->text.data())));
}

WORD CIniFile::GetUShort(const wchar_t* section, const wchar_t* key, WORD defaultValue) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr) return defaultValue;
    // Values above 65535 wrap: "70000" gives 4464.
    return static_cast<WORD>(config_detail::TextToLong(v->text.data()));
}

namespace {

// Floating-point texts are read from an 8-bit copy of 128 bytes, so a longer text reads as 0.
constexpr size_t kFloatBufferBytes = 128;
// Enumerated names are looked up from an 8-bit copy of 64 bytes.
constexpr size_t kEnumBufferBytes = 64;

double ReadDouble(std::wstring_view text) {
    // The limit leaves one place for a terminator, so 127 characters are still read.
    if (text.size() >= kFloatBufferBytes) return 0.0;
    return config_detail::TextToDouble(text.data());  // texts are zero-terminated
}

}  // namespace

float CIniFile::GetFloat(const wchar_t* section, const wchar_t* key, float defaultValue) const {
    const sENTRY* v = Find(section, key);
    return v == nullptr ? defaultValue : static_cast<float>(ReadDouble(v->text));
}

double CIniFile::GetDouble(const wchar_t* section, const wchar_t* key, double defaultValue) const {
    const sENTRY* v = Find(section, key);
    return v == nullptr ? defaultValue : ReadDouble(v->text);
}

// Numbers the text does not reach keep the default's value: with a default of 1.2.3, "4.5" gives
// 4.5.3.
sINI_TRIPLE CIniFile::GetVersion(const wchar_t* section, const wchar_t* key, const sINI_TRIPLE& defaultValue) const {
    sINI_TRIPLE result = defaultValue;
    if (const sENTRY* v = Find(section, key)) {
        config_detail::ScanTriple(v->text.data(), L'.', 0, result.aus);
    }
    return result;
}

sINI_TRIPLE CIniFile::GetTime(const wchar_t* section, const wchar_t* key, const sINI_TRIPLE& defaultValue) const {
    sINI_TRIPLE result = defaultValue;
    if (const sENTRY* v = Find(section, key)) {
        config_detail::ScanTriple(v->text.data(), L':', 0, result.aus);
    }
    return result;
}

LONG CIniFile::GetEnum(const wchar_t* section, const wchar_t* key, LONG defaultValue) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr) return defaultValue;
    char name[kEnumBufferBytes];
    // The length of -1 makes the conversion include the terminator, so even an empty text yields
    // one byte, and 0 bytes means failure. Some characters take several bytes, so the call can
    // still fail for a text that passed the length test.
    int bytes = v->text.size() < kEnumBufferBytes
                    ? WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, v->text.data(), -1, name,
                                          static_cast<int>(sizeof(name)), nullptr, nullptr)
                    : 0;
    // A name that cannot be converted ends up as 0, not as the default, which is reserved for an
    // absent key.
    LONG value = 0;
    if (bytes > 0) {
        PARAM_GetValue(name, &value);
    }
    return value;
}

// Each character sets the flag at its own position, and other characters leave theirs alone: "1x0"
// sets the first, skips the second and clears the third. Flags beyond the end of the text also
// keep their values.
void CIniFile::GetFlags(const wchar_t* section, const wchar_t* key, BYTE* array, size_t count) const {
    const sENTRY* v = Find(section, key);
    if (v == nullptr || array == nullptr) return;
    for (size_t i = 0; i < count && i < v->text.size(); ++i) {
        if (v->text[i] == L'1') {
            array[i] = 1;
        } else if (v->text[i] == L'0') {
            array[i] = 0;
        }
    }
}

// Changes an existing entry only; a missing key is not added and gives false. The quoting of the
// entry stays as it was loaded.
bool CIniFile::SetBool(const wchar_t* section, const wchar_t* key, bool value) {
    auto* v = const_cast<sENTRY*>(Find(section, key));
    if (v == nullptr) return false;
    // The entry may point at a literal instead of the text store, because literals are
    // zero-terminated and last for the whole program.
    v->text = value ? std::wstring_view(L"true") : std::wstring_view(L"false");
    return true;
}

// ---- Table-driven reading ----------------------------------------------------------------------

namespace {

// Copies bytes instead of dereferencing a cast pointer, because a field's offset need not be
// aligned for its type. T must be trivially copyable.
template <typename T>
T LoadField(const BYTE* field) {
    T value;
    std::memcpy(&value, field, sizeof(T));
    return value;
}

template <typename T>
void StoreField(BYTE* field, T value) {
    std::memcpy(field, &value, sizeof(T));
}

}  // namespace

// Fills a record from one section. Each field's present content serves as the default for its key,
// so the record must be initialised before the call, and absent keys leave their fields' values in
// place.
bool CIniFile::ReadTable(const wchar_t* section, void* record, const sINI_PARAM_DESC* params, ULONG count) const {
    if (record == nullptr || (params == nullptr && count > 0)) {
        return false;
    }
    auto* base = static_cast<BYTE*>(record);
    for (ULONG i = 0; i < count; ++i) {
        const sINI_PARAM_DESC& desc = params[i];
        // The name field is a fixed array; a name filling it completely is cut, not overrun.
        wchar_t key[sizeof(desc.wszName) / sizeof(wchar_t) + 1];
        std::wmemcpy(key, desc.wszName, sizeof(desc.wszName) / sizeof(wchar_t));
        key[sizeof(desc.wszName) / sizeof(wchar_t)] = L'\0';
        BYTE* field = base + desc.ulOffset;
        switch (desc.eType) {
            case INI_BOOL:
                // The field is one byte and is written as 0 or 1 even when the key is absent, so a
                // previous 5 becomes 1.
                StoreField<BYTE>(field, GetBool(section, key, LoadField<BYTE>(field) != 0) ? 1 : 0);
                break;
            case INI_ULONG:
                StoreField<ULONG>(field, GetULong(section, key, LoadField<ULONG>(field)));
                break;
            case INI_USHORT:
                StoreField<WORD>(field, GetUShort(section, key, LoadField<WORD>(field)));
                break;
            case INI_LONG:
                StoreField<LONG>(field, GetLong(section, key, LoadField<LONG>(field)));
                break;
            case INI_FLOAT:
                StoreField<float>(field, GetFloat(section, key, LoadField<float>(field)));
                break;
            case INI_DOUBLE:
                StoreField<double>(field, GetDouble(section, key, LoadField<double>(field)));
                break;
            case INI_STRING:
                // An absent key or a size of 0 leaves the field untouched. The size counts
                // characters including the terminator.
                if (const sENTRY* v = Find(section, key); v != nullptr && desc.ulSize > 0) {
                    // The record may be unaligned for wide characters: copy through bytes.
                    std::wstring_view text = v->text;
                    const wchar_t empty = L'\0';
                    // A text that does not fit is replaced by a lone terminator, so the field
                    // reads as empty rather than cut.
                    const wchar_t* from = text.size() < desc.ulSize ? text.data() : &empty;
                    size_t chars = text.size() < desc.ulSize ? text.size() + 1 : 1;
                    std::memcpy(field, from, chars * sizeof(wchar_t));
                }
                break;
            case INI_ENUM:
                StoreField<LONG>(field, GetEnum(section, key, LoadField<LONG>(field)));
                break;
            case INI_FLAGS:
                GetFlags(section, key, field, desc.ulCount);
                break;
            case INI_TIME:
            case INI_VERSION: {
                sINI_TRIPLE current = LoadField<sINI_TRIPLE>(field);
                StoreField<sINI_TRIPLE>(field, desc.eType == INI_TIME ? GetTime(section, key, current)
                                                                      : GetVersion(section, key, current));
                break;
            }
            case INI_SHORT:
                StoreField<short>(field, GetShort(section, key, LoadField<short>(field)));
                break;
            case INI_BOOL_OR_BYTE:
                StoreField<BYTE>(field, GetBoolOrByte(section, key, LoadField<BYTE>(field)));
                break;
            default:  // INI_HEX and unknown codes
                // Reading stops here, but fields of earlier descriptors have already been stored.
                return false;
        }
    }
    return true;
}

// Offsets add up: a section's offset locates its part of the record, and the parameter offsets
// count from there. The first table that fails ends the loop, and what was read before it stays in
// the record.
bool CIniFile::ReadSections(void* record, const sINI_SECTION_DESC* sections, ULONG count) const {
    if (record == nullptr || (sections == nullptr && count > 0)) {
        return false;
    }
    for (ULONG i = 0; i < count; ++i) {
        const sINI_SECTION_DESC& s = sections[i];
        if (!ReadTable(s.pwszName, static_cast<BYTE*>(record) + s.ulOffset, s.pParams, s.ulParamCount)) {
            return false;
        }
    }
    return true;
}

// ---- Writing -----------------------------------------------------------------------------------

// Builds one line of the file in the conversion buffer and checks that the line parser
// reads it back as the same header or entry.
class CIniFile::LineWriter {
public:
    // A line size of 0 would wrap to a huge capacity, so callers check that the size is positive
    // before they call Allocate.
    explicit LineWriter(int lineSize) : m_capacity(static_cast<size_t>(lineSize) - 1) {}

    bool Allocate() {
        // The extra byte holds the line feed that Data adds after a line of full capacity.
        m_buffer.reset(new (std::nothrow) char[m_capacity + 1]);
        return m_buffer != nullptr;
    }

    // Header and Entry build into the same buffer, so each call discards the line before it. Data
    // and Length are meaningful only after a call that returned true.
    bool Header(std::wstring_view name) {
        m_length = 0;
        if (!Put(L"[") || !Put(name) || !Put(L"]")) return false;
        return m_reader.Process(m_buffer.get(), m_length) == LineKind::Section && name == m_reader.Section();
    }

    bool Entry(const CIniFile::sENTRY& entry) {
        m_length = 0;
        if (!Put(entry.key) || !Put(L"=")) return false;
        if (entry.bQuoted) {
            if (!Put(L"\"") || !Put(entry.text) || !Put(L"\"")) return false;
        } else {
            // An unquoted text that starts with a quote loses that quote when read; one more
            // quote in front keeps it.
            if (!entry.text.empty() && entry.text[0] == L'"' && !Put(L"\"")) return false;
            if (!Put(entry.text)) return false;
        }
        return m_reader.Process(m_buffer.get(), m_length) == LineKind::Entry && entry.key == m_reader.Key() &&
               entry.text == m_reader.Value() && entry.bQuoted == m_reader.Quoted();
    }

    // The finished line with its line feed.
    const char* Data() {
        // The line is not zero-terminated, so it must be used together with Length.
        m_buffer[m_length] = '\n';
        return m_buffer.get();
    }
    size_t Length() const { return m_length + 1; }

private:
    bool Put(std::wstring_view text) {
        // WideCharToMultiByte treats a length of 0 as an error, yet an empty value is legitimate.
        if (text.empty()) return true;
        // A character needs at least one byte, so this text cannot fit. The test also keeps the
        // call below from getting an output size of 0, which would make it return the needed size
        // without writing.
        if (text.size() > m_capacity - m_length) return false;
        int written = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          m_buffer.get() + m_length, static_cast<int>(m_capacity - m_length),
                                          nullptr, nullptr);
        if (written <= 0) return false;
        m_length += static_cast<size_t>(written);
        return true;
    }

    size_t m_capacity;  // bytes a line may have: it must stay below the line size
    size_t m_length = 0;
    std::unique_ptr<char[]> m_buffer;
    IniLineProcessor m_reader;
};

namespace {

// A null key means that the whole section was left out.
void ReportLeftOut(std::wstring_view section, const std::wstring_view* key) {
    std::wstring line = L"CIniFile::Save: ";
    if (key != nullptr) {
        line += L"entry \"";
        line += *key;
        line += L"\" of section \"";
    } else {
        line += L"section \"";
    }
    line += section;
    line += L"\" left out: it would not read back unchanged\n";
    OutputDebugStringW(line.c_str());
}

struct StreamSink {
    std::FILE* stream;
    // A short write counts as failure, although part of the data may already be in the stream.
    bool Put(const char* data, size_t length) { return std::fwrite(data, 1, length, stream) == length; }
};

struct StringSink {
    std::string* text;
    bool Put(const char* data, size_t length) {
        text->append(data, length);
        return true;
    }
};

}  // namespace

// Makes the line buffer and hands over to WriteWith; when that is impossible the sink receives
// nothing and the document counts as incomplete.
template <typename Sink>
bool CIniFile::Write(Sink& sink, bool* complete, bool report) const {
    LineWriter writer(m_nLineSize);
    if (m_nLineSize <= 0 || !writer.Allocate()) {
        if (complete) *complete = false;
        return false;
    }
    return WriteWith(writer, sink, complete, report);
}

template <typename Sink>
bool CIniFile::WriteWith(LineWriter& writer, Sink& sink, bool* complete, bool report) const {
    // Two separate results: whole turns false when the document has content that cannot be
    // written, writes when the sink fails.
    bool whole = true;
    bool writes = true;
    // A header is written with the first of its keys that can be, so a section whose keys
    // are all left out leaves no empty header behind.
    auto writeKeys = [&](const sSECTION& section, const std::string* header) {
        bool headerDone = header == nullptr;
        for (const sENTRY& entry : section.entries) {
            if (!writer.Entry(entry)) {
                whole = false;
                if (report) ReportLeftOut(section.name, &entry.key);
                continue;
            }
            if (!headerDone) {
                // Put stands before "&& writes", so output goes on after a failed write while the
                // failure is remembered.
                writes = sink.Put(header->data(), header->size()) && writes;
                headerDone = true;
            }
            writes = sink.Put(writer.Data(), writer.Length()) && writes;
        }
    };
    // The unnamed section has no header, so it must come first; anywhere later its keys would be
    // read back as part of the section above. The loop below skips it for that reason.
    if (const sSECTION* unnamed = FindSection(L""); unnamed != nullptr) {
        writeKeys(*unnamed, nullptr);
    }
    std::string header;
    for (const sSECTION& section : m_sections) {
        if (section.name == INI_EMPTY_SECTION) continue;
        if (!writer.Header(section.name)) {
            // Its keys would land in the section before it.
            whole = false;
            if (report) ReportLeftOut(section.name, nullptr);
            continue;
        }
        // The header is copied out because the first call to Entry overwrites the writer's buffer.
        header.assign(writer.Data(), writer.Length());
        writeKeys(section, &header);
    }
    // The complete flag reports only left-out content, while the return value also covers failures
    // of the sink.
    if (complete) *complete = whole;
    return whole && writes;
}

// The stream stays open and belongs to the caller. It is flushed even after a failed write, and
// the result is true only if nothing was left out and both steps succeeded.
bool CIniFile::SaveStream(std::FILE* stream) const {
    if (stream == nullptr) return false;
    StreamSink sink{stream};
    bool ok = Write(sink, nullptr, true);
    return std::fflush(stream) == 0 && ok;
}

// Returns whatever could be written, so the text may lack entries; the complete flag is the only
// sign of that, since no debug message is sent here.
std::string CIniFile::SaveText(bool* complete) const {
    std::string text;
    StringSink sink{&text};
    Write(sink, complete, false);
    return text;
}

bool CIniFile::Save(const wchar_t* path) const {
    // The buffer first: a document that cannot be written must not truncate the file.
    LineWriter writer(m_nLineSize);
    if (path == nullptr || m_nLineSize <= 0 || !writer.Allocate()) return false;
    // Opening with "w" empties an existing file, so from here on its old content is gone even if
    // writing fails.
    std::FILE* stream = _wfopen(path, L"wt");
    if (stream == nullptr) return false;
    StreamSink sink{stream};
    bool ok = WriteWith(writer, sink, nullptr, true);
    // The calls stand first in these conditions, so the stream is flushed and closed whatever
    // happened before. Buffered data may fail to reach the disk only at this point, so both
    // results count.
    ok = std::fflush(stream) == 0 && ok;
    ok = std::fclose(stream) == 0 && ok;
    // False can also mean that the file was written but some entries were left out.
    return ok;
}
