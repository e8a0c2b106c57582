// The registry's file form: the Windows registry export format (platform/registry.h).
//
// Values are kept in the device's form: strings as UTF-16LE bytes with their terminator,
// so that sizes are the device's. Keys keep the order in which they were first seen (in the
// file, then as created), and values likewise within their key; names compare
// case-insensitively, the first spelling seen stays.
//
// Keys and values are found through hash indexes on their case-folded names, so reading and
// rewriting a registry costs time linear in its size, whatever the number of keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/windef.h"

namespace platform::detail {

// A name as the registry compares it: every character case-folded.
std::wstring FoldName(std::wstring_view name);

struct RegistryValue {
    std::wstring name;  // empty: the key's default value ("@")
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

class RegistryKey {
public:
    explicit RegistryKey(std::wstring path) : m_path(std::move(path)) {}

    // The full path from its root, components joined by single '\'.
    const std::wstring& Path() const { return m_path; }
    const std::vector<RegistryValue>& Values() const { return m_values; }
    RegistryValue* FindValue(std::wstring_view name);
    const RegistryValue* FindValue(std::wstring_view name) const;
    // Replaces the type and data of the value of that name (its first spelling stays), or
    // appends the value.
    void SetValue(RegistryValue value);
    bool DeleteValue(std::wstring_view name);

    bool operator==(const RegistryKey& other) const { return m_path == other.m_path && m_values == other.m_values; }

private:
    // Keys with few values are searched in order; past that a hash index takes over.
    static constexpr std::size_t kIndexFrom = 8;
    std::size_t Position(std::wstring_view name) const;
    void BuildIndex();

    std::wstring m_path;
    std::vector<RegistryValue> m_values;
    std::unordered_map<std::wstring, std::size_t> m_index;  // folded name -> position, once indexed
};

class RegistryDocument {
public:
    RegistryDocument() = default;
    // The set of parent paths points into the index's nodes, which a move keeps and a copy
    // would not.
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
    std::vector<RegistryKey> m_keys;
    std::unordered_map<std::wstring, std::size_t> m_index;  // folded path -> position
    std::unordered_set<std::wstring_view> m_parents;        // folded paths above the keys (into m_index)
};

// The byte form a registry file came in; a rewrite keeps it.
enum class RegistryEncoding { Utf8, Utf8WithBom, Utf16Le, Utf16Be };

struct RegistryFileForm {
    RegistryEncoding encoding = RegistryEncoding::Utf8;
    bool crlf = false;  // lines end in CR LF (judged by the first line break)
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
RegistryDocument ParseRegistryText(std::string_view bytes, RegistryReadReport* report = nullptr);
// The text of a document in the given form; parsing it gives the same document back.
std::string SerialiseRegistry(const RegistryDocument& document, const RegistryFileForm& form = {});

// Device form of wide text: UTF-16LE units with a terminating zero unit.
std::vector<BYTE> DeviceStringBytes(std::wstring_view text);

}  // namespace platform::detail
