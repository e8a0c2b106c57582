// CStoreToc: deletion of marked data sets, part lists and their repair, marking.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "config/GlobalParams.h"
#include "datastore/StoreToc.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"

using namespace datastore;

namespace {

void SubtractFloor(ULONG* value, ULONG amount) { *value = *value >= amount ? *value - amount : 0; }

}  // namespace

bool CStoreToc::DeleteIfPresent(const wchar_t* path, ULONG* size) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD bytes = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (bytes == INVALID_FILE_SIZE) {
        return false;
    }
    *size = bytes;
    return DeleteFileW(path) != FALSE;
}

void CStoreToc::RemoveFolderOf(const wchar_t* path) {
    wchar_t folder[MAX_PATH];
    if (FAILED(StringCchCopyW(folder, MAX_PATH, path))) {
        return;
    }
    wchar_t* separator = std::wcsrchr(folder, L'\\');
    if (separator == nullptr) {
        return;
    }
    *separator = L'\0';
    RemoveDirectoryW(folder);  // only an empty folder goes
}

eReturnCode CStoreToc::RemoveSetFiles(unsigned position, unsigned part) {
    if (position >= kStorePositions) {
        return RET_OUT_OF_RANGE;
    }
    sSTORE_ENTRY& entry = m_asEntries[position];
    if (part > entry.ulHighestPart) {
        return RET_OUT_OF_RANGE;
    }
    m_bTocDirty = true;
    const bool multi = entry.bMulti != 0;
    wchar_t mainPath[MAX_PATH];
    // An entry whose numbers cannot name a file (a damaged TOC) is left to the caller.
    if (MakePath(entry.ulIndex, part, multi, -1, mainPath, MAX_PATH) != RET_OK) {
        return RET_OUT_OF_RANGE;
    }
    auto removed = [&](ULONG size) {
        if (entry.ulBytes >= size) entry.ulBytes -= size;
        if (m_sCounters.ulPendingBytes >= size) m_sCounters.ulPendingBytes -= size;
        // The bytes leave the store's total with their file, so the counters keep matching
        // what a rebuild would count.
        if (m_sCounters.ulTotalBytes >= size) m_sCounters.ulTotalBytes -= size;
    };
    for (unsigned slot = 0; slot < kCompanionSlots; ++slot) {
        wchar_t companionPath[MAX_PATH];
        ULONG size = 0;
        if (entry.abCompanion[slot] != 0 &&
            MakePath(entry.ulIndex, part, multi, static_cast<int>(slot), companionPath, MAX_PATH) == RET_OK &&
            DeleteIfPresent(companionPath, &size)) {
            removed(size);
        }
    }
    ULONG size = 0;
    if (DeleteIfPresent(mainPath, &size)) {
        removed(size);
    }
    if (m_sCounters.ulFileTotal != 0) m_sCounters.ulFileTotal -= 1;
    if (m_sCounters.ulPendingDeletions != 0) m_sCounters.ulPendingDeletions -= 1;

    if (entry.ulPartCount % kFolderDivisor == 0) {
        RemoveFolderOf(mainPath);
    }
    if (entry.ulPartCount == 0 || !multi) {
        if (multi) {
            wchar_t listPath[MAX_PATH];
            if (MakePath(entry.ulIndex, 0, true, -1, listPath, MAX_PATH) == RET_OK) {
                RemoveFolderOf(listPath);
            }
        }
        if (entry.ulState == kStateValid && m_sCounters.ulPartTotal != 0) {
            m_sCounters.ulPartTotal -= 1;
        }
        entry.ulState = kStateFree;
        SubtractFloor(&m_sCounters.ulPendingBytes, entry.ulBytes);
        SubtractFloor(&m_sCounters.ulTotalBytes, entry.ulBytes);
        entry.ulBytes = 0;
        entry.ftNewest = FILETIME{};
        entry.bMulti = 0;
        entry.ulFileCount = 0;
        entry.ulHighestPart = 0;
        entry.ulPartCount = 0;
        std::memset(entry.abCompanion, 0, sizeof(entry.abCompanion));
        entry.bIncomplete = 1;
        m_sCounters.bNeedsSort = 1;
    } else {
        entry.ulPartCount -= 1;
        if (entry.ulState == kStateValid && m_sCounters.ulPartTotal != 0) {
            m_sCounters.ulPartTotal -= 1;
        }
    }
    return RET_OK;
}

eReturnCode CStoreToc::RemoveMarked(ULONG maxCount) {
    if (m_sCounters.ulUsedEntries <= m_sCounters.ulValidSets) {
        return RET_NOTHING_TO_DELETE;
    }
    if (maxCount == 0) {
        maxCount = kDefaultDeleteBatch;
    }
    ULONG removals = 0;
    const unsigned positions = UsedPositions();
    for (unsigned position = 0; position < positions; ++position) {
        while (m_asEntries[position].ulState == kStateMarked) {
            const sSTORE_ENTRY& entry = m_asEntries[position];
            unsigned part = entry.ulPartCount;
            // A set with missing parts is walked past its gaps also without the parameter:
            // deleting a number that has no file would leave a real part behind once the
            // set counts as gone.
            if (entry.bMulti != 0 && (g_bDELETE_SUB_DATALOGGER || entry.ulHighestPart != entry.ulPartCount) &&
                ReadPartList(position, m_abPartList) == RET_OK) {
                const ULONG missing = std::min<ULONG>(LoadLE32(m_abPartList + 4), kMaxPart);
                for (ULONG i = 0; i < missing; ++i) {
                    if (LoadLE32(m_abPartList + 8 + 4 * i) <= part) {
                        ++part;
                    }
                }
            }
            if (RemoveSetFiles(position, part) != RET_OK) {
                break;  // an entry that cannot be worked on is passed over, so the walk ends
            }
            Sleep(10);
            if (++removals >= maxCount) {
                return RET_OK;
            }
        }
    }
    return removals > 0 ? RET_OK : RET_NOTHING_TO_DELETE;
}

eReturnCode CStoreToc::PartListPath(unsigned position, wchar_t* path) const {
    if (position >= kStorePositions || m_asEntries[position].ulIndex > kMaxIndex) {
        return RET_OUT_OF_RANGE;
    }
    return MakePath(m_asEntries[position].ulIndex, 0, true, -1, path, MAX_PATH);
}

eReturnCode CStoreToc::ReadPartList(unsigned position, void* buffer) {
    wchar_t path[MAX_PATH];
    eReturnCode rc = PartListPath(position, path);
    if (rc != RET_OK) {
        return rc;
    }
    CDataFile file(path, buffer, kPartListBytes, kContainerTypePartList);
    return file.Read(false, false);
}

eReturnCode CStoreToc::WritePartList(unsigned position, void* buffer) {
    wchar_t path[MAX_PATH];
    eReturnCode rc = PartListPath(position, path);
    if (rc != RET_OK) {
        return rc;
    }
    CDataFile file(path, buffer, kPartListBytes, kContainerTypePartList);
    rc = file.WriteCompressed(32, 64);
    if (rc == RET_OK) {
        // Counted with its data size, as a rebuild counts a part list it finds.
        m_asEntries[position].ulBytes += kPartListBytes;
        m_sCounters.ulTotalBytes += kPartListBytes;
        m_bTocDirty = true;
    }
    return rc;
}

void CStoreToc::RepairPartLists(const SetScanMap& scanned, bool writeFiles) {
    static const sSET_SCAN kNothingFound;
    const unsigned positions = UsedPositions();
    for (unsigned position = 0; position < positions; ++position) {
        sSTORE_ENTRY& entry = m_asEntries[position];
        auto found = scanned.find(entry.ulIndex);
        const sSET_SCAN& scan = found != scanned.end() ? found->second : kNothingFound;
        if (entry.ulState != kStateValid || entry.bMulti == 0) {
            continue;
        }
        std::vector<unsigned> parts = scan.parts;
        std::sort(parts.begin(), parts.end());
        parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
        parts.erase(std::remove_if(parts.begin(), parts.end(), [](unsigned p) { return p == 0 || p > kMaxPart; }),
                    parts.end());
        // The list is made from the parts alone. A part number above the highest part found
        // is not kept from an old list: that list may be the one being replaced, and a
        // rebuild interrupted while writing it must end where an uninterrupted one does.
        const ULONG highest = parts.empty() ? 0 : parts.back();
        std::vector<ULONG> missing;
        for (unsigned p = 1, next = 0; p <= highest; ++p) {
            if (next < parts.size() && parts[next] == p) {
                ++next;
            } else {
                missing.push_back(p);
            }
        }
        // A list is kept only when it says what the parts say. Counts alone do not show it: a
        // deletion cut after the highest part leaves a list that still claims that part,
        // with as many parts registered as it claims.
        const bool unchanged = scan.bPartListRegistered && scan.ulListHighest == highest && scan.listMissing == missing;
        if (unchanged) {
            continue;
        }

        std::memset(m_abPartList, 0, sizeof(m_abPartList));
        StoreLE32(m_abPartList + 0, highest);
        StoreLE32(m_abPartList + 4, static_cast<ULONG>(missing.size()));
        for (std::size_t i = 0; i < missing.size(); ++i) StoreLE32(m_abPartList + 8 + 4 * i, missing[i]);

        eReturnCode rc = RET_OK;
        if (!unchanged) {
            // The list being replaced is counted again by WritePartList.
            if (scan.bPartListRegistered) {
                SubtractFloor(&entry.ulBytes, kPartListBytes);
                SubtractFloor(&m_sCounters.ulTotalBytes, kPartListBytes);
            }
            if (writeFiles) {
                rc = WritePartList(position, m_abPartList);
                if (rc == RET_FOLDER_MISSING) {
                    // Only parts of a later folder survived; the list still belongs in the first.
                    wchar_t path[MAX_PATH];
                    if (MakePath(entry.ulIndex, 0, true, -1, path, MAX_PATH) == RET_OK) {
                        *std::wcsrchr(path, L'\\') = L'\0';
                        CreateDirectoryW(path, nullptr);
                        rc = WritePartList(position, m_abPartList);
                    }
                }
            } else {
                entry.ulBytes += kPartListBytes;
                m_sCounters.ulTotalBytes += kPartListBytes;
            }
        }
        if (rc != RET_OK) {
            // A failed write removes the file it replaced: count what is left on the flash.
            wchar_t path[MAX_PATH];
            bool stillThere = MakePath(entry.ulIndex, 0, true, -1, path, MAX_PATH) == RET_OK &&
                              GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
            if (scan.bPartListRegistered && stillThere) {
                entry.ulBytes += kPartListBytes;
                m_sCounters.ulTotalBytes += kPartListBytes;
            } else if (scan.bPartListRegistered) {
                if (entry.ulFileCount != 0) entry.ulFileCount -= 1;
                if (m_sCounters.ulFileTotal != 0) m_sCounters.ulFileTotal -= 1;
            }
            m_bTocDirty = true;
            continue;
        }
        if (!scan.bPartListRegistered) {
            entry.ulFileCount += 1;
            m_sCounters.ulFileTotal += 1;
        }
        const ULONG present = static_cast<ULONG>(parts.size());
        m_sCounters.ulPartTotal = m_sCounters.ulPartTotal - entry.ulPartCount + present;
        entry.ulPartCount = present;
        entry.ulHighestPart = highest;
        entry.bIncomplete = (entry.ulPartCount + 1 != entry.ulFileCount) ? 1 : 0;
        m_bTocDirty = true;
    }
}

eReturnCode CStoreToc::MarkForDeletion(unsigned position) {
    if (position >= kStorePositions || m_asEntries[position].ulState != kStateValid) {
        return RET_OUT_OF_RANGE;
    }
    sSTORE_ENTRY& entry = m_asEntries[position];
    entry.ulState = kStateMarked;
    if (m_sCounters.ulValidSets != 0) m_sCounters.ulValidSets -= 1;
    SubtractFloor(&m_sCounters.ulPartTotal, entry.ulPartCount);
    // One deletion step per part and one for the part list; one for a single set.
    m_sCounters.ulPendingDeletions += entry.bMulti != 0 ? entry.ulPartCount + 1 : 1;
    m_sCounters.ulPendingBytes += entry.ulBytes;
    m_sCounters.bNeedsSort = 1;
    m_bTocDirty = true;
    return RET_OK;
}

void CStoreToc::DropPendingDeletions() {
    m_sCounters.ulPendingDeletions = 0;
    m_bTocDirty = true;
}
