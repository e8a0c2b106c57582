// CStoreData: the rebuild of the TOC from the files on the flash.
#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "datastore/StoreData.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"

using namespace datastore;

namespace {

// A deliberately broken build for the power-cut tests, which must catch it: part lists are
// registered whether or not their data set has a part.
#if defined(DATASTORE_BROKEN_KEEP_ORPHAN_LISTS)
constexpr bool kBrokenKeepOrphanLists = true;
#else
constexpr bool kBrokenKeepOrphanLists = false;
#endif

struct FoundEntry {
    std::wstring name;
    ULONG size;
    FILETIME created;
    bool directory;
};

std::wstring Folded(const std::wstring& text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = PLAT_FoldCase(c);
    return folded;
}

// One folder's entries in name order (case-insensitive), as the platform's search reports
// them, so a rebuild registers the files of a folder in the same order on every run: parts
// by number, the part list after them.
std::vector<FoundEntry> ListFolder(const std::wstring& pattern) {
    std::vector<FoundEntry> found;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        found.push_back({data.cFileName, data.nFileSizeLow, data.ftCreationTime,
                         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

bool HasExtension(const std::wstring& name, const wchar_t* extension) {
    std::size_t extensionLength = std::wcslen(extension);
    if (name.size() <= extensionLength + 1) {
        return false;
    }
    std::size_t dot = name.size() - extensionLength - 1;
    return name[dot] == L'.' && wcsicmp(name.c_str() + dot + 1, extension) == 0;
}

using FolderListing = std::unordered_map<std::wstring, ULONG>;  // folded name -> size

// Registers one file found in `folder` (relative to the root, ending with its separator).
eReturnCode ScanFile(CStoreToc* toc, const std::wstring& root, const std::wstring& folder, const FoundEntry& file,
                     const FolderListing& listing, BYTE* partList, SetScanMap* scanned) {
    unsigned index = 0;
    unsigned part = 0;
    bool multi = false;
    eReturnCode rc = toc->ParseName(file.name.c_str(), &index, &part, &multi);
    if (rc != RET_OK) {
        return rc;
    }
    wchar_t expectedFolder[kFolderNameChars];
    wchar_t expectedFile[kFileNameChars];
    rc = toc->MakeNames(index, part, multi, expectedFolder, kFolderNameChars, expectedFile, kFileNameChars);
    if (rc != RET_OK) {
        return rc;
    }
    // Only the file its name calls for, where its name calls for it, is registered: a copy
    // in another folder, or a name that merely reads as the same numbers, would count that
    // data set twice.
    if (wcsicmp(folder.c_str(), expectedFolder) != 0 || wcsicmp(file.name.c_str(), expectedFile) != 0) {
        return RET_CHECK_FAILED;
    }
    // A data set is single or multi-part. Once one kind is registered at an index, files of
    // the other kind there belong to no data set: parts and lists a cut deletion left
    // behind when a new single set took the index (the walk meets the single set's folder
    // first). Merged, the entry would name files that are not there and miss one that is.
    const sSTORE_ENTRY& registered = toc->Entry(index);
    if (registered.ulState == kStateValid && (registered.bMulti != 0) != multi) {
        return RET_CHECK_FAILED;
    }
    const std::wstring base = listing.empty() ? std::wstring() : Folded(file.name.substr(0, 8)) + L".";
    if (multi && part == 0) {
        // Read now, registered after the walk: only then is it known whether any part of
        // its data set exists.
        rc = toc->ReadPartList(index, partList);
        if (rc != RET_OK) {
            return rc;
        }
        sSET_SCAN& scan = (*scanned)[index];
        scan.bPartListFound = true;
        scan.listPath = root + folder + file.name;
        scan.ulListHighest = LoadLE32(partList);
        const ULONG missing = std::min<ULONG>(LoadLE32(partList + 4), kMaxPart);
        scan.listMissing.clear();
        for (ULONG i = 0; i < missing; ++i) scan.listMissing.push_back(LoadLE32(partList + 8 + 4 * i));
        scan.listMissingCount = LoadLE32(partList + 4);
        for (unsigned slot = 0; slot < kCompanionSlots && !listing.empty(); ++slot) {
            const wchar_t* extension = toc->CompanionExtension(slot);
            if (extension[0] == L'\0') continue;
            auto companion = listing.find(base + Folded(extension));
            if (companion != listing.end()) {
                scan.abListCompanion[slot] = true;
                scan.aulListCompanion[slot] = companion->second;
            }
        }
        return RET_OK;
    }
    rc = toc->AddFile(index, part, multi, file.size, file.created);
    if (rc != RET_OK) {
        return rc;
    }
    if (multi) {
        (*scanned)[index].parts.push_back(part);
    }
    // Companions count only with a main file that was registered, so no bytes are counted
    // for a data set whose file the rebuild removes.
    for (unsigned slot = 0; slot < kCompanionSlots && !listing.empty(); ++slot) {
        const wchar_t* extension = toc->CompanionExtension(slot);
        if (extension[0] == L'\0') continue;
        auto companion = listing.find(base + Folded(extension));
        if (companion != listing.end()) {
            toc->AddCompanion(index, companion->second, static_cast<int>(slot));
        }
    }
    return RET_OK;
}

// A part list counts only with a multi-part data set of which at least one part was found.
// One left by a deletion cut before the list (or one whose index a single data set took
// since) belongs to no data set: it is deleted like any file the rebuild cannot register,
// never counted into a free entry or merged into the single set.
void RegisterPartLists(CStoreToc* toc, SetScanMap* scanned, bool changeFiles) {
    for (auto& [index, scan] : *scanned) {
        if (!scan.bPartListFound) continue;
        const sSTORE_ENTRY& entry = toc->Entry(index);
        bool registered = false;
        if (!kBrokenKeepOrphanLists) {
            registered = !scan.parts.empty() && entry.ulState == kStateValid && entry.bMulti != 0 &&
                         toc->AddPartList(index, scan.listMissingCount, scan.ulListHighest, true, kPartListBytes) ==
                             RET_OK;
        } else {
            registered = toc->AddPartList(index, scan.listMissingCount, scan.ulListHighest, true, kPartListBytes) ==
                         RET_OK;
        }
        if (!registered) {
            if (changeFiles) DeleteFileW(scan.listPath.c_str());
            continue;
        }
        scan.bPartListRegistered = true;
        for (unsigned slot = 0; slot < kCompanionSlots; ++slot) {
            if (scan.abListCompanion[slot]) toc->AddCompanion(index, scan.aulListCompanion[slot], static_cast<int>(slot));
        }
    }
}

}  // namespace

eReturnCode CStoreData::ScanStore(CStoreToc* toc, bool changeFiles, const StoreRebuildProgress& progress) {
    toc->Reset();
    ULONGLONG used = 0;
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (GetDiskFreeSpaceExW(m_wszRoot, &available, &total, &totalFree)) {
        ULONGLONG occupied = total.QuadPart >= available.QuadPart ? total.QuadPart - available.QuadPart : 0;
        const ULONGLONG block = toc->BlockSize();
        used = (occupied + 64 + block - 1) / block * block;
    }
    int reported = 0;
    if (progress) progress(0);

    const std::wstring root = m_wszRoot;
    const wchar_t* extension = toc->Extension();
    const std::size_t longestName = 9 + std::wcslen(extension);
    std::vector<BYTE> partList(kPartListBytes);
    SetScanMap scanned;

    for (const FoundEntry& folder : ListFolder(root + L"*")) {
        if (!folder.directory || folder.name.empty() || folder.name[0] < L'0' || folder.name[0] > L'9') {
            continue;
        }
        const std::wstring folderPath = folder.name + L"\\";
        std::vector<FoundEntry> files = ListFolder(root + folderPath + L"*");
        // Only files of other extensions can be companions; a folder without any (the usual
        // case) costs no lookups.
        FolderListing listing;
        for (const FoundEntry& file : files) {
            if (!file.directory && !HasExtension(file.name, extension)) listing.emplace(Folded(file.name), file.size);
        }
        for (const FoundEntry& file : files) {
            if (file.directory || file.name[0] == L'.' || !HasExtension(file.name, extension)) {
                continue;
            }
            bool registered = file.name.size() <= longestName &&
                              ScanFile(toc, root, folderPath, file, listing, partList.data(), &scanned) == RET_OK;
            if (!registered && changeFiles) {
                DeleteFileW((root + folder.name + L"\\" + file.name).c_str());
            }
            if (changeFiles) Sleep(5);
            int percent = 100;
            if (used != 0) {
                percent = static_cast<int>(static_cast<float>(toc->TotalBytes()) * 100.0f / static_cast<float>(used));
                percent = std::clamp(percent, 0, 100);
            }
            if (percent != reported) {
                reported = percent;
                if (progress) progress(percent);
            }
        }
        if (changeFiles) Sleep(10);
    }
    RegisterPartLists(toc, &scanned, changeFiles);
    toc->Order();
    toc->RepairPartLists(scanned, changeFiles);
    if (progress) progress(100);
    return RET_OK;
}

eReturnCode CStoreData::Rebuild(const StoreRebuildProgress& progress) {
    if (!m_bLockCreated) {
        return RET_FAILED;
    }
    CLockGuard lock(*this);
    if (m_pToc == nullptr) {
        return RET_FAILED;
    }
    WithdrawChecksum();
    ScanStore(m_pToc, true, progress);
    m_bTocInvalid = false;
    // The rebuilt TOC is only of use once its files are written and its checksum stored;
    // otherwise the next start distrusts the store again, and the caller must hear it.
    return PublishChecksum();
}

std::unique_ptr<CStoreToc> CStoreData::ComputeToc() {
    if (!m_bLockCreated) {
        return nullptr;
    }
    CLockGuard lock(*this);
    if (m_pToc == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CStoreToc> toc(new (std::nothrow) CStoreToc(m_wszRoot, m_wszExtension));
    if (toc != nullptr) {
        ScanStore(toc.get(), false, {});
    }
    return toc;
}
