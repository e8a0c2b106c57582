// The registry's file form: the Windows registry export format (platform/registry.h).
//
// Values are kept in the device's form: strings as UTF-16LE bytes with their terminator,
// so that sizes are the device's. Keys keep the order in which they were first seen (in the
// file, then as created), and values likewise within their key; names compare
// case-insensitively, the first spelling seen stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/windef.h"

namespace platform::detail {

struct RegistryValue {
    std::wstring name;  // empty: the key's default value ("@")
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKey {
    std::wstring path;  // full path from its root, components joined by single '\'
    std::vector<RegistryValue> values;

    bool operator==(const RegistryKey&) const = default;

    RegistryValue* FindValue(std::wstring_view name);
    const RegistryValue* FindValue(std::wstring_view name) const;
};

struct RegistryDocument {
    std::vector<RegistryKey> keys;

    bool operator==(const RegistryDocument&) const = default;

    RegistryKey* FindKey(std::wstring_view path);
    const RegistryKey* FindKey(std::wstring_view path) const;
    // True for a key that has a section of its own or one below it ([A\B] makes A exist).
    bool KeyExists(std::wstring_view path) const;
    RegistryKey& AddKey(std::wstring_view path);
};

// Joins the non-empty components of a key path with single separators.
std::wstring NormaliseKeyPath(std::wstring_view path);

// Reads the file's bytes (UTF-8, or UTF-16LE with a byte-order mark). Lines that are not
// understood are skipped; nothing the text holds can make it fail.
RegistryDocument ParseRegistryText(std::string_view bytes);
// The UTF-8 text of a document; parsing it gives the same document back.
std::string SerialiseRegistry(const RegistryDocument& document);

// Device form of wide text: UTF-16LE units with a terminating zero unit.
std::vector<BYTE> DeviceStringBytes(std::wstring_view text);

}  // namespace platform::detail
