// The device-wide table of registered window messages (<device>/run/gui/messages.tbl):
// one line per message, "<id in hex> <name in UTF-8>". Every process of the device appends
// to it under a file lock, so a name gets the same identifier everywhere.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/windef.h"

namespace platform::gui {

constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// Names compare case-insensitively, as the device's window manager compares them.
std::wstring FoldMessageName(const std::wstring& name);

struct MessageTable {
    std::unordered_map<std::wstring, UINT> ids;  // folded name -> id
    UINT next = kFirstRegisteredMessage;         // the next free identifier

    UINT Find(const std::wstring& name) const {
        auto it = ids.find(FoldMessageName(name));
        return it == ids.end() ? 0 : it->second;
    }
};

// Lines that do not parse (torn or foreign text) are skipped; identifiers outside the
// registered range are ignored; the first line of a name wins.
MessageTable ParseMessageTable(std::string_view content);
std::string FormatMessageLine(UINT id, const std::wstring& name);

}  // namespace platform::gui
