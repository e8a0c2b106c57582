/*
 * Turns the text of the message table into a lookup from folded name to identifier, and formats
 * single lines of that text. ParseMessageTable stores each name under the key FoldMessageName
 * gives, the same folding MessageTable::Find applies, so the two must stay in step.
 * FormatMessageLine writes the layout the parser reads back.
 */
#include "message_table.h"

#include <cstdio>

#include "platform/text.h"

namespace platform::gui {

std::wstring FoldMessageName(const std::wstring& name) {
    std::wstring folded;
    folded.reserve(name.size());
    for (wchar_t ch : name) folded.push_back(PLAT_FoldCase(ch));
    return folded;
}

MessageTable ParseMessageTable(std::string_view content) {
    MessageTable table;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        std::size_t space = line.find(' ');
        // The index of the space is also the count of hex digits, so one to four digits and a
        // non-empty name are needed.
        if (space == 0 || space == std::string_view::npos || space > 4 || space + 1 >= line.size()) continue;
        UINT id = 0;
        bool digits = true;
        for (char c : line.substr(0, space)) {
            int v = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
            if (v < 0) {
                digits = false;
                break;
            }
            id = id * 16 + static_cast<UINT>(v);
        }
        if (!digits || id < kFirstRegisteredMessage || id > kLastRegisteredMessage) continue;
        std::wstring name = PLAT_Utf8ToWide(line.substr(space + 1));
        if (name.empty()) continue;
        // emplace keeps an existing entry, yet a repeated name still moves next forward below.
        table.ids.emplace(FoldMessageName(name), id);
        // Keeps next above the highest identifier seen: after C000 and C005 it is C006.
        if (id >= table.next) table.next = id + 1;
    }
    return table;
}

std::string FormatMessageLine(UINT id, const std::wstring& name) {
    char prefix[8];
    std::snprintf(prefix, sizeof(prefix), "%04X ", id);
    return prefix + PLAT_WideToUtf8(name) + "\n";
}

}  // namespace platform::gui
