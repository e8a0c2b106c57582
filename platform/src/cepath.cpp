#include "cepath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

constexpr std::size_t kHostNameMax = 255;  // bytes of one host file name (ext4, tmpfs)

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsValidNameCharacter(wchar_t c) {
    auto code = static_cast<std::uint32_t>(c);
    if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        // Surrogates and out-of-range values have no UTF-8 form: two different CE names
        // would land on one host name.
        return false;
    }
    switch (c) {
        case L'<':
        case L'>':
        case L':':
        case L'"':
        case L'|':
        case L'?':
        case L'*':
            return false;
        default:
            return true;
    }
}

// The entry of `folder` whose name equals `name` case-insensitively; when several do (made
// on the host, not through the device), the smallest host name wins, so the answer does not
// depend on directory order.
bool FindFoldedEntry(const std::string& folder, const std::wstring& name, std::string* found) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        std::string_view hostName(entry->d_name);
        if (hostName == "." || hostName == "..") {
            continue;
        }
        std::wstring wide = PLAT_Utf8ToWide(hostName);
        if (wcsicmp(wide.c_str(), name.c_str()) != 0) {
            continue;
        }
        // A host name that is not valid UTF-8 decodes lossily; it cannot be what the CE name
        // spells.
        if (PLAT_WideToUtf8(wide) != hostName) {
            continue;
        }
        if (!any || hostName < *found) {
            *found = std::string(hostName);
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// UTF-8 of characters that passed IsValidNameCharacter (no surrogates, none above
// U+10FFFF), appended without a temporary: this runs for every open.
void AppendUtf8(std::wstring_view text, std::string* out) {
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

}  // namespace

bool ParseCePath(const wchar_t* cePath, ParsedCePath* out) {
    if (cePath == nullptr || out == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The device counts path length in UTF-16 units; stop counting once past the limit.
    std::size_t units = 0;
    for (const wchar_t* p = cePath; *p != L'\0' && units < MAX_PATH; ++p) {
        units += static_cast<std::uint32_t>(*p) > 0xFFFF ? 2 : 1;
    }
    if (units >= MAX_PATH) {
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    if (!IsSeparator(cePath[0])) {
        return Fail(ERROR_BAD_PATHNAME);
    }

    ParsedCePath result;
    result.relative.reserve(2 * units);
    const wchar_t* p = cePath + 1;
    while (*p != L'\0') {
        const wchar_t* start = p;
        while (*p != L'\0' && !IsSeparator(*p)) {
            if (!IsValidNameCharacter(*p)) {
                return Fail(ERROR_BAD_PATHNAME);
            }
            ++p;
        }
        std::wstring_view component(start, static_cast<std::size_t>(p - start));
        if (component.empty()) {
            // Only the root itself may be followed by a separator with nothing between.
            return Fail(ERROR_BAD_PATHNAME);
        }
        if (component == L"." || component == L"..") {
            return Fail(ERROR_BAD_PATHNAME);
        }
        if (!result.relative.empty()) {
            result.relative += '/';
        }
        std::size_t before = result.relative.size();
        AppendUtf8(component, &result.relative);
        if (result.relative.size() - before > kHostNameMax) {
            return Fail(ERROR_FILENAME_EXCED_RANGE);
        }
        ++result.components;
        if (*p != L'\0') {
            ++p;  // the separator
            if (*p == L'\0') {
                result.trailingSeparator = true;
            }
        }
    }
    if (!platform::IsDeviceAttached()) {
        return Fail(ERROR_NOT_READY);
    }
    *out = std::move(result);
    return true;
}

bool ResolveCePath(const wchar_t* cePath, ResolvedCePath* out) {
    ParsedCePath parsed;
    return ParseCePath(cePath, &parsed) && ResolveParsedCePath(parsed, out);
}

bool ResolveParsedCePath(const ParsedCePath& parsed, ResolvedCePath* out) {
    ResolvedCePath result;
    result.components = parsed.components;
    result.trailingSeparator = parsed.trailingSeparator;
    std::string host = platform::DeviceFsRoot().string();
    bool resolving = true;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < parsed.components; ++i) {
        std::size_t end = parsed.relative.find('/', begin);
        if (end == std::string::npos) end = parsed.relative.size();
        std::string spelled = parsed.relative.substr(begin, end - begin);
        begin = end + 1;
        if (!resolving) {
            host += '/';
            host += spelled;
            continue;
        }
        // The exact spelling is the common case; the folder is scanned only when it misses.
        std::string candidate = host + '/' + spelled;
        struct stat info {};
        int rc = lstat(candidate.c_str(), &info);
        if (rc != 0 && errno == ENOENT) {
            std::string folded;
            if (FindFoldedEntry(host, PLAT_Utf8ToWide(spelled), &folded)) {
                candidate = host + '/' + folded;
                rc = lstat(candidate.c_str(), &info);
            }
        }
        host = std::move(candidate);
        if (rc != 0) {
            // Missing (or below something that is not a folder): this and every later
            // component keep the spelling they were given.
            resolving = false;
            continue;
        }
        ++result.existing;
        bool isFolder = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            result.viaSymlink = true;
            result.finalIsSymlink = (i + 1 == parsed.components);
            struct stat target {};
            isFolder = stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }
        if (!isFolder && i + 1 < parsed.components) {
            resolving = false;
        }
    }
    result.host = std::move(host);
    *out = std::move(result);
    return true;
}

bool StaysInsideDevice(const ResolvedCePath& path, bool followFinal) {
    if (!path.viaSymlink || path.components == 0) {
        return true;
    }
    char rootBuffer[PATH_MAX];
    if (realpath(platform::DeviceFsRoot().c_str(), rootBuffer) == nullptr) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    std::string root(rootBuffer);

    // The object itself, or its folder when the last component is not to be followed; a
    // missing object is judged by the nearest folder that exists, where it would be created.
    std::filesystem::path probe = followFinal ? path.host : path.host.parent_path();
    char resolved[PATH_MAX];
    for (;;) {
        if (realpath(probe.c_str(), resolved) != nullptr) {
            break;
        }
        struct stat info {};
        if (lstat(probe.c_str(), &info) == 0) {
            // It exists but does not resolve: a dangling or looping link. Opening it could
            // create its target anywhere.
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (!probe.has_parent_path() || probe.parent_path() == probe) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        probe = probe.parent_path();
    }
    std::string inside(resolved);
    if (inside == root || (inside.size() > root.size() && inside.compare(0, root.size(), root) == 0 &&
                           inside[root.size()] == '/')) {
        return true;
    }
    return Fail(ERROR_ACCESS_DENIED);
}

DWORD MissingObjectError(const ResolvedCePath& path) {
    return path.ParentExists() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool SplitLastComponent(const wchar_t* cePath, std::wstring* folder, std::wstring* last) {
    if (cePath == nullptr) {
        return false;
    }
    std::wstring_view text(cePath);
    std::size_t cut = text.find_last_of(L"\\/");
    if (cut == std::wstring_view::npos) {
        return false;
    }
    *folder = std::wstring(text.substr(0, cut == 0 ? 1 : cut));
    *last = std::wstring(text.substr(cut + 1));
    return true;
}

}  // namespace platform::detail

namespace platform {

bool MapCePath(const wchar_t* cePath, std::filesystem::path* hostPath) {
    if (hostPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    detail::ResolvedCePath resolved;
    if (!detail::ResolveCePath(cePath, &resolved)) {
        return false;
    }
    *hostPath = std::move(resolved.host);
    return true;
}

bool IsDriverName(const wchar_t* name) {
    // Three letters or digits (the first a letter), the instance digit and the colon:
    // "FPG1:", "I2C2:", "DSK1:".
    if (name == nullptr) {
        return false;
    }
    auto isLetter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    for (int i = 0; i < 5; ++i) {
        if (name[i] == L'\0') {
            return false;
        }
    }
    return isLetter(name[0]) && (isLetter(name[1]) || isDigit(name[1])) && (isLetter(name[2]) || isDigit(name[2])) &&
           isDigit(name[3]) && name[4] == L':' && name[5] == L'\0';
}

}  // namespace platform
