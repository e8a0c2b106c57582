// Background clean-up of a store: files that interrupted writes left empty.
#include <cwchar>
#include <string>
#include <vector>

#include "datastore/StoreData.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

bool IsEmptyMainFile(const WIN32_FIND_DATAW& data, const wchar_t* extension) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    if (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0) return false;
    const std::size_t length = std::wcslen(data.cFileName);
    const std::size_t extensionLength = std::wcslen(extension);
    if (length <= extensionLength + 1) return false;
    const wchar_t* dot = data.cFileName + length - extensionLength - 1;
    return *dot == L'.' && wcsicmp(dot + 1, extension) == 0;
}

// The folders to search: the root, and with subfolders the folders directly below it.
std::vector<std::wstring> SearchFolders(const wchar_t* root, bool includeSubfolders) {
    std::vector<std::wstring> folders{root};
    if (!includeSubfolders) return folders;
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = std::wstring(root) + L"*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return folders;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        folders.push_back(std::wstring(root) + data.cFileName + L"\\");
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return folders;
}

}  // namespace

eReturnCode CStoreData::RemoveInvalidFiles(unsigned maxFiles, bool includeSubfolders) {
    if (!m_bLockCreated) return RET_CHECK_FAILED;
    CLockGuard lock(*this);
    if (m_pToc == nullptr || m_wszRoot[0] == L'\0') return RET_CHECK_FAILED;
    unsigned removed = 0;
    for (const std::wstring& folder : SearchFolders(m_wszRoot, includeSubfolders)) {
        if (removed >= maxFiles) break;
        std::vector<std::wstring> victims;
        WIN32_FIND_DATAW data{};
        const std::wstring pattern = folder + L"*";
        HANDLE search = FindFirstFileW(pattern.c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (IsEmptyMainFile(data, m_wszExtension)) victims.push_back(folder + data.cFileName);
        } while (FindNextFileW(search, &data));
        FindClose(search);
        for (const std::wstring& path : victims) {
            if (removed >= maxFiles) break;
            if (path.size() >= MAX_PATH) continue;
            if (removed == 0) WithdrawChecksum();
            if (DeleteFileW(path.c_str())) ++removed;
        }
    }
    return removed > 0 ? RET_OK : RET_NOTHING_TO_DELETE;
}
