// Folder searches. A search takes the names that match when it starts, in a fixed order
// (case-insensitive name order), and reads each entry's details when it is reported, so
// that entries deleted meanwhile are skipped rather than reported stale: the data stores
// delete files while they walk a folder.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <string>
#include <vector>

#include "files.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

class FindObject : public KernelObject {
public:
    FindObject() : KernelObject(ObjectType::FindSearch) {}
    std::string folder;  // host folder, with a trailing '/'
    std::vector<std::pair<std::wstring, std::string>> entries;  // CE name, host name
    std::size_t next = 0;
    std::mutex lock;  // one search may be stepped from several threads
};

wchar_t Fold(wchar_t c) { return PLAT_FoldCase(c); }

// '*' matches any run of characters, '?' exactly one; case-insensitive.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name != L'\0') {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == L'?' || (*pattern != L'\0' && Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == L'\0';
}

bool MatchesPattern(const std::wstring& pattern, const std::wstring& name) {
    // "*.*" is the CE spelling of "everything", names without a dot included.
    if (pattern == L"*.*") return true;
    return Matches(pattern.c_str(), name.c_str());
}

bool IsNameCharacter(wchar_t c) {
    auto code = static_cast<std::uint32_t>(c);
    if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    return c != L'<' && c != L'>' && c != L':' && c != L'"' && c != L'|' && c != L'\\' && c != L'/';
}

bool IsReachableName(const std::wstring& name) {
    for (wchar_t c : name) {
        if (!IsNameCharacter(c) || c == L'*' || c == L'?') return false;
    }
    return true;
}

// Fills `data` with the next entry that still exists; false when there is none.
bool ReportNext(FindObject& search, WIN32_FIND_DATAW* data) {
    while (search.next < search.entries.size()) {
        const auto& [name, hostName] = search.entries[search.next++];
        std::string host = search.folder + hostName;
        struct stat info {};
        if (stat(host.c_str(), &info) != 0 && lstat(host.c_str(), &info) != 0) {
            continue;
        }
        *data = WIN32_FIND_DATAW{};
        data->dwFileAttributes = AttributesOf(info);
        TimesOf(-1, host.c_str(), info, &data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime);
        auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        StringCchCopyW(data->cFileName, MAX_PATH, name.c_str());
        return true;
    }
    return false;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring folder, last;
    if (!SplitLastComponent(pattern, &folder, &last)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return INVALID_HANDLE_VALUE;
    }
    if (std::wstring_view(pattern).size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    if (last.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    for (wchar_t c : last) {
        if (!IsNameCharacter(c)) {
            SetLastError(ERROR_BAD_PATHNAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    ResolvedCePath path;
    if (!ResolveCePath(folder.c_str(), &path) || !StaysInsideDevice(path, true)) {
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>();
    search->folder = path.host.string() + "/";
    DIR* dir = opendir(path.host.c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, nullptr));
        return INVALID_HANDLE_VALUE;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view hostName(entry->d_name);
        if (hostName == "." || hostName == "..") continue;
        std::wstring name = PLAT_Utf8ToWide(hostName);
        // Names a CE path could not reach (not UTF-8, or holding characters CE refuses) are
        // not reported: every reported name can be opened.
        if (PLAT_WideToUtf8(name) != hostName || !IsReachableName(name)) continue;
        if (MatchesPattern(last, name)) {
            search->entries.emplace_back(std::move(name), std::string(hostName));
        }
    }
    closedir(dir);
    std::sort(search->entries.begin(), search->entries.end(), [](const auto& a, const auto& b) {
        int folded = wcsicmp(a.first.c_str(), b.first.c_str());
        return folded != 0 ? folded < 0 : a.second < b.second;
    });
    if (!ReportNext(*search, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = InsertHandle(std::move(search));
    if (handle == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    std::shared_ptr<FindObject> search = LookupHandleAs<FindObject>(find, ObjectType::FindSearch);
    if (!search || data == nullptr) {
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(search->lock);
    if (!ReportNext(*search, data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!LookupHandleAs<FindObject>(find, ObjectType::FindSearch) || !RemoveHandle(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
