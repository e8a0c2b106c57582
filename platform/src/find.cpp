// Folder searches. A search takes the names that match when it starts, in a fixed order
// (case-insensitive name order), and reads each entry's details when it is reported, so
// that entries deleted meanwhile are skipped rather than reported stale: the data stores
// delete files while they walk a folder.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

#include "files.h"
#include "timeconv.h"
#include "platform/text.h"

namespace platform::detail {
namespace {

class FindObject : public KernelObject {
public:
    FindObject() : KernelObject(ObjectType::FindSearch) {}
    ~FindObject() override {
        if (folderFd >= 0) close(folderFd);
    }
    int folderFd = -1;   // the searched folder, so each entry is looked up by its name alone
    // Host names in report order. An ASCII name is its own CE name (most names: no wide copy
    // is kept); other names keep their CE spelling, folded for the ordering.
    struct Entry {
        std::string host;
        std::string key;            // ASCII names: the host name folded (upper case)
        std::wstring wide, folded;  // empty for ASCII names
    };
    std::vector<Entry> entries;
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

// The details of one entry in one call: type, mode, size, times and, where the file system
// keeps one, the birth time. A link that leads nowhere is reported as itself.
bool StatEntry(int folderFd, const std::string& hostName, struct stat* info, FILETIME* created) {
    struct statx extended {};
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
    if (statx(folderFd, hostName.c_str(), AT_STATX_SYNC_AS_STAT, mask, &extended) != 0 &&
        statx(folderFd, hostName.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &extended) != 0) {
        return false;
    }
    *info = {};
    info->st_mode = extended.stx_mode;
    info->st_size = static_cast<off_t>(extended.stx_size);
    info->st_atim = {static_cast<time_t>(extended.stx_atime.tv_sec), extended.stx_atime.tv_nsec};
    info->st_mtim = {static_cast<time_t>(extended.stx_mtime.tv_sec), extended.stx_mtime.tv_nsec};
    // Without a birth time, the last change of the content, as for an open file.
    const statx_timestamp& birth = (extended.stx_mask & STATX_BTIME) ? extended.stx_btime : extended.stx_mtime;
    *created = UnixToFileTime(birth.tv_sec, birth.tv_nsec);
    return true;
}

// Fills `data` with the next entry that still exists; false when there is none.
bool ReportNext(FindObject& search, WIN32_FIND_DATAW* data) {
    while (search.next < search.entries.size()) {
        const FindObject::Entry& entry = search.entries[search.next++];
        struct stat info {};
        FILETIME created{};
        if (!StatEntry(search.folderFd, entry.host, &info, &created)) {
            continue;
        }
        // Field by field: clearing the whole record (most of it the name buffer) for each
        // entry costs more than reporting it.
        data->dwOID = 0;
        data->dwFileAttributes = AttributesOf(info);
        data->ftCreationTime = created;
        data->ftLastAccessTime = UnixToFileTime(info.st_atim.tv_sec, info.st_atim.tv_nsec);
        data->ftLastWriteTime = UnixToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        if (entry.wide.empty()) {
            const std::size_t length = std::min<std::size_t>(entry.host.size(), MAX_PATH - 1);
            std::copy(entry.host.begin(), entry.host.begin() + static_cast<std::ptrdiff_t>(length), data->cFileName);
            data->cFileName[length] = L'\0';
        } else {
            StringCchCopyW(data->cFileName, MAX_PATH, entry.wide.c_str());
        }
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
    search->folderFd = open(path.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int listingFd = search->folderFd >= 0 ? dup(search->folderFd) : -1;
    DIR* dir = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
    if (dir == nullptr) {
        const int error = errno;
        if (listingFd >= 0) close(listingFd);
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error, nullptr));
        return INVALID_HANDLE_VALUE;
    }
    // Sorted by the folded name. ASCII names, nearly all, compare byte by byte with the
    // fold applied on the way and cost no wide copies; the others are folded once.
    std::vector<FindObject::Entry>& found = search->entries;
    const bool matchesAll = last == L"*" || last == L"*.*";
    while (dirent* entry = readdir(dir)) {
        std::string_view hostName(entry->d_name);
        if (hostName == "." || hostName == "..") continue;
        FindObject::Entry item{std::string(hostName), {}, {}, {}};
        const bool ascii =
            std::all_of(hostName.begin(), hostName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            // Checked on the bytes, which are the CE characters; no wide copy is made.
            const bool reachable = std::all_of(hostName.begin(), hostName.end(), [](char c) {
                return IsNameCharacter(static_cast<wchar_t>(c)) && c != '*' && c != '?';
            });
            if (!reachable || (!matchesAll && !MatchesPattern(last, std::wstring(hostName.begin(), hostName.end())))) {
                continue;
            }
            item.key = item.host;
            for (char& c : item.key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        } else {
            std::wstring name = PLAT_Utf8ToWide(hostName);
            // Names a CE path could not reach (not UTF-8, or holding characters CE refuses)
            // are not reported: every reported name can be opened.
            if (PLAT_WideToUtf8(name) != hostName || !IsReachableName(name) || !MatchesPattern(last, name)) continue;
            item.folded = name;
            for (wchar_t& c : item.folded) c = Fold(c);
            item.wide = std::move(name);
        }
        found.push_back(std::move(item));
    }
    closedir(dir);
    // For ASCII characters the fold is the upper case and the wide value the byte, so the
    // folded keys of ASCII names compare as bytes, in the same order as folded wide names.
    auto foldedAt = [](const FindObject::Entry& e, std::size_t i) -> wchar_t {
        return e.wide.empty() ? static_cast<wchar_t>(e.key[i]) : e.folded[i];
    };
    auto length = [](const FindObject::Entry& e) { return e.wide.empty() ? e.key.size() : e.folded.size(); };
    std::sort(found.begin(), found.end(), [&](const FindObject::Entry& a, const FindObject::Entry& b) {
        if (a.wide.empty() && b.wide.empty()) {
            const int order = a.key.compare(b.key);
            return order != 0 ? order < 0 : a.host < b.host;
        }
        const std::size_t na = length(a), nb = length(b);
        for (std::size_t i = 0; i < na && i < nb; ++i) {
            const wchar_t ca = foldedAt(a, i), cb = foldedAt(b, i);
            if (ca != cb) return ca < cb;
        }
        return na != nb ? na < nb : a.host < b.host;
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
