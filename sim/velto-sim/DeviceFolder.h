// Helpers of the velto-sim commands that work on a device folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace velto_sim {

// The folder velto-sim runs from: the build's bin/, where the programs a device links to are.
inline std::filesystem::path ToolDir() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

// Joins message pieces by appending: GCC 12 warns falsely (-Wrestrict) on some chains of
// string operator+ in optimised builds.
inline std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    return text;
}

inline std::string ReadWholeFile(const std::filesystem::path& path, bool* ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    // A folder opens like a file on the host but reads nothing.
    std::error_code ec;
    if (ok != nullptr) *ok = static_cast<bool>(in) && !std::filesystem::is_directory(path, ec);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace velto_sim
