// The registry's file form: the Windows registry export format (platform/registry.h).
//
// Values are kept in the device's form: strings as UTF-16LE bytes with their terminator,
// so that sizes are the device's. Keys keep the order in which they were first seen (in the
// file, then as created), and values likewise within their key; names compare
// case-insensitively, the first spelling seen stays.
//
// Keys and values are found through hash indexes on their case-folded names, so reading and
// rewriting a registry costs time linear in its size, whatever the number of keys. A first
// read builds only the keys, from the file's bytes as they are (UTF-16 files decoded); their
// values follow on first use, and every line is checked only when something asks what the
// file holds that the document would not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windef.h"
#include "registry_index.h"

namespace platform::detail {

// The byte form a registry file came in; a rewrite keeps it.
enum class RegistryEncoding { Utf8, Utf8WithBom, Utf16Le, Utf16Be };

struct RegistryFileForm {
    RegistryEncoding encoding = RegistryEncoding::Utf8;
    bool crlf = false;  // lines end in CR LF (judged by the first line break)

    bool operator==(const RegistryFileForm&) const = default;
};

class RegistryDocument;
struct RegistryReadReport;
RegistryDocument ParseRegistryText(std::string_view bytes, RegistryReadReport* report = nullptr);
RegistryDocument ReadRegistryKeys(std::string_view bytes, RegistryFileForm* form);
std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form = {});

struct RegistryValue {
    std::wstring name;  // empty: the key's default value ("@")
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

// A parsed file's text, kept while keys have not read their values from it: the bytes of a
// UTF-8 file after its byte-order mark, the decoded text of a UTF-16 one. A section is the
// value lines below one key line: [begin, end) in that text; `next` chains the sections of
// the same key (a key may have more than one).
struct RegistrySource {
    static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;
    struct Section {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::uint32_t next = kNoSection;
    };
    bool wide = false;   // the text is in `text`, not in `bytes`
    std::string bytes;
    std::wstring text;
    std::vector<Section> sections;
};

// A key reads its values from the file's text when they are first asked for, so that a
// program that reads a few values of a large registry does not build all the others. That
// happens in const calls too: a key, like its document, is not for two threads at once.
class RegistryKey {
public:
    // `path` stays where it is for the key's life (its document keeps the paths of its keys).
    explicit RegistryKey(std::wstring_view path) : m_path(path) {}

    // The full path from its root, components joined by single '\'.
    std::wstring_view Path() const { return m_path; }
    const std::vector<RegistryValue>& Values() const {
        Load();
        return m_values;
    }
    const RegistryValue* FindValue(std::wstring_view name) const;
    // Replaces the type and data of the value of that name (its first spelling stays), or
    // appends the value.
    void SetValue(RegistryValue value);
    bool DeleteValue(std::wstring_view name);

    bool operator==(const RegistryKey& other) const { return m_path == other.m_path && Values() == other.Values(); }

private:
    friend class RegistryDocument;
    friend RegistryDocument ReadRegistryKeys(std::string_view bytes, RegistryFileForm* form);
    friend std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form);

    // Keys with few values are searched in order; past that a hash index takes over.
    static constexpr std::size_t kIndexFrom = 8;
    std::size_t Position(std::wstring_view name) const;
    void BuildIndex() const;
    void Put(RegistryValue value) const;
    void Load() const {
        if (m_firstSection != RegistrySource::kNoSection) LoadSections();
    }
    void LoadSections() const;

    std::wstring_view m_path;
    // The values and their index are filled from the text on first use.
    mutable std::vector<RegistryValue> m_values;
    // Folded name -> position, only for a key with many values: most keys have a few.
    mutable std::unique_ptr<FoldedNameIndex> m_index;
    const RegistrySource* m_source = nullptr;
    mutable std::uint32_t m_firstSection = RegistrySource::kNoSection;  // not read yet
    std::uint32_t m_lastSection = RegistrySource::kNoSection;
    // Where the document's last written text holds this key, while no value changed since.
    mutable bool m_written = false;
    mutable std::size_t m_writtenBegin = 0;
    mutable std::size_t m_writtenLength = 0;
};

class RegistryDocument {
public:
    RegistryDocument() = default;
    // Keys point to the source text, which a move keeps where it is and a copy would not.
    RegistryDocument(RegistryDocument&&) = default;
    RegistryDocument& operator=(RegistryDocument&&) = default;
    RegistryDocument(const RegistryDocument&) = delete;
    RegistryDocument& operator=(const RegistryDocument&) = delete;

    const std::vector<RegistryKey>& Keys() const { return m_keys; }
    RegistryKey& KeyAt(std::size_t index) { return m_keys[index]; }
    RegistryKey* FindKey(std::wstring_view path);
    const RegistryKey* FindKey(std::wstring_view path) const;
    // True for a key that has a section of its own or one below it ([A\B] makes A exist).
    bool KeyExists(std::wstring_view path) const;
    // The key of that path, added at the end when it is new. The reference stays valid
    // until the next key is added.
    RegistryKey& AddKey(std::wstring_view path);
    // Room for that many keys, so that a large file is read without growing the tables.
    void Reserve(std::size_t keys);

    bool operator==(const RegistryDocument& other) const { return m_keys == other.m_keys; }

private:
    friend RegistryDocument ReadRegistryKeys(std::string_view bytes, RegistryFileForm* form);
    friend std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form);
    // Over wide paths, and ASCII ones straight from a file's bytes.
    template <class Char>
    std::uint32_t FindPosition(std::basic_string_view<Char> path, std::uint64_t hash) const;
    template <class Char>
    RegistryKey& AddKeyOf(std::basic_string_view<Char> path);
    // Gives key `index` the value lines [begin, end) of the source text.
    void AddSection(std::size_t index, std::size_t begin, std::size_t end);

    // A copy of `path` that stays where it is while the document lives.
    template <class Char>
    std::wstring_view KeepPath(std::basic_string_view<Char> path);

    std::vector<RegistryKey> m_keys;
    // The keys' paths, in blocks that never move, so that a large file's keys do not each
    // allocate their own.
    std::vector<std::unique_ptr<wchar_t[]>> m_pathBlocks;
    std::size_t m_pathRoom = 0;  // characters free at the end of the last block
    FoldedNameIndex m_index;  // folded path -> position in m_keys
    // Paths above the keys, as the first `length` characters of the path of key `key`.
    struct Parent {
        std::uint32_t key;
        std::uint32_t length;
    };
    std::vector<Parent> m_parents;
    FoldedNameIndex m_parentIndex;  // folded path -> position in m_parents
    mutable std::unique_ptr<RegistrySource> m_source;  // null once no key needs it
    // The text last written, and its form: a rewrite copies the keys that did not change.
    mutable std::string m_written;
    mutable std::optional<RegistryFileForm> m_writtenForm;
};

// What reading a file found. `problem` names the first part of the file the document does
// not hold ("line 7: ..."): a line that is not understood, bytes the encoding cannot
// carry. Empty when the document holds everything (comments and blank lines aside), so
// that writing it back loses nothing.
struct RegistryReadReport {
    RegistryFileForm form;
    std::string problem;
};

// Joins the non-empty components of a key path with single separators.
std::wstring NormaliseKeyPath(std::wstring_view path);

// Reads the file's bytes (UTF-8, with or without a byte-order mark, or UTF-16 in either byte
// order with its mark). Lines that are not understood are skipped and reported; nothing the
// text holds can make it fail.
RegistryDocument ParseRegistryText(std::string_view bytes, RegistryReadReport* report);
// The same document without the check of every line, and the form the bytes are in.
RegistryDocument ReadRegistryKeys(std::string_view bytes, RegistryFileForm* form);
// The check alone: the problem ParseRegistryText reports for these bytes.
std::string RegistryTextProblem(std::string_view bytes);
// The text of a document in the given form; parsing it gives the same document back.
std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form);

// Device form of wide text: UTF-16LE units with a terminating zero unit.
std::vector<BYTE> DeviceStringBytes(std::wstring_view text);

}  // namespace platform::detail
