// CStoreData: lock, integrity check, checksum discipline, deletion job, usage.
#include "datastore/StoreData.h"

#include <cwchar>
#include <new>

#include "config/GlobalParams.h"
#include "platform/text.h"

using namespace datastore;

namespace {

// Deliberately broken builds of this file, compiled only for the power-cut tests, which
// must catch them: one publishes the checksum before the TOC files are written, one never
// withdraws it before files change.
#if defined(DATASTORE_BROKEN_PUBLISH_FIRST)
constexpr bool kBrokenPublishFirst = true;
#else
constexpr bool kBrokenPublishFirst = false;
#endif
#if defined(DATASTORE_BROKEN_SKIP_WITHDRAW)
constexpr bool kBrokenSkipWithdraw = true;
#else
constexpr bool kBrokenSkipWithdraw = false;
#endif

}  // namespace

CStoreData::CStoreData(const wchar_t* root, const wchar_t* extension, const sSTORE_CALLBACKS* callbacks)
    : m_pToc(nullptr), m_csLock{}, m_bLockCreated(false), m_ulChecksum(0), m_bTocInvalid(true),
      m_bSlotKnownEmpty(false), m_pfnWriteChecksum(nullptr), m_pfnReadChecksum(nullptr),
      m_pfnClearChecksum(nullptr), m_wszRoot{}, m_wszExtension{} {
    InitializeCriticalSection(&m_csLock);
    m_bLockCreated = true;
    if (callbacks != nullptr) {
        m_pfnWriteChecksum = callbacks->pfnWriteChecksum;
        m_pfnReadChecksum = callbacks->pfnReadChecksum;
        m_pfnClearChecksum = callbacks->pfnClearChecksum;
    }
    Open(root, extension);
}

CStoreData::~CStoreData() {
    if (m_bLockCreated) {
        ReleaseToc(false);
        DeleteCriticalSection(&m_csLock);
        m_bLockCreated = false;
    }
}

eReturnCode CStoreData::CreateFolder() {
    wchar_t folder[MAX_PATH];
    StringCchCopyW(folder, MAX_PATH, m_wszRoot);
    std::size_t length = std::wcslen(folder);
    if (length > 1 && folder[length - 1] == L'\\') {
        folder[length - 1] = L'\0';
    }
    if (CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return RET_OK;
    }
    return RET_FAILED;
}

void CStoreData::ReleaseToc(bool save) {
    if (m_pToc == nullptr) {
        return;
    }
    if (save) {
        PublishChecksum();
    }
    delete m_pToc;
    m_pToc = nullptr;
}

eReturnCode CStoreData::Open(const wchar_t* root, const wchar_t* extension) {
    if (!m_bLockCreated) {
        InitializeCriticalSection(&m_csLock);
        m_bLockCreated = true;
    }
    CLockGuard lock(*this);
    ReleaseToc(true);
    StringCchCopyW(m_wszRoot, MAX_PATH, root != nullptr ? root : L"");
    StringCchCopyW(m_wszExtension, kMaxExtension + 1, extension != nullptr ? extension : L"");
    m_ulChecksum = 0;
    m_bSlotKnownEmpty = false;
    m_pToc = new (std::nothrow) CStoreToc(m_wszRoot, m_wszExtension);
    VerifyToc();
    return m_pToc != nullptr ? RET_OK : RET_TOO_LARGE;
}

int CStoreData::VerifyToc() {
    if (!m_bLockCreated) {
        return 1;
    }
    CLockGuard lock(*this);
    bool trusted = false;
    if (m_pToc != nullptr) {
        if (g_bSAVE_TOC_ALWAYS_DATALOGGER) {
            trusted = m_pToc->FilesPresent();
        } else if (m_pToc->FilesPresent() && m_pfnReadChecksum != nullptr) {
            ULONG stored = 0;
            eReturnCode rc = m_pfnReadChecksum(&stored);
            if (rc == RET_OK && stored == m_pToc->Checksum()) {
                trusted = true;
                m_ulChecksum = stored;
            }
            m_bSlotKnownEmpty = rc == RET_CHECKSUM;
        }
    }
    if (!trusted) {
        m_ulChecksum = 0;
        m_bTocInvalid = true;
        return 1;
    }
    m_bTocInvalid = false;
    return 0;
}

void CStoreData::WithdrawChecksum() {
    if (m_ulChecksum == 0 && m_bSlotKnownEmpty) {
        return;
    }
    m_ulChecksum = 0;
    if (m_pfnClearChecksum != nullptr && !kBrokenSkipWithdraw) {
        m_bSlotKnownEmpty = m_pfnClearChecksum() == RET_OK;
    }
}

void CStoreData::PrepareChange() {
    if (!m_bLockCreated) {
        return;
    }
    CLockGuard lock(*this);
    WithdrawChecksum();
}

eReturnCode CStoreData::PublishChecksum() {
    if (m_pToc == nullptr) {
        return RET_FAILED;
    }
    if (m_bTocInvalid) {
        // A TOC that failed its check and was not rebuilt is never blessed: its files stay
        // as they are and the slot stays empty.
        WithdrawChecksum();
        return RET_REORGANISE;
    }
    if (!m_pToc->TocDirty() && m_pToc->FilesPresent()) {
        if (m_pfnWriteChecksum != nullptr) {
            eReturnCode rc = m_pfnWriteChecksum(m_ulChecksum);
            m_bSlotKnownEmpty = m_ulChecksum == 0 && rc == RET_OK;
            if (rc != RET_OK) return RET_FAILED;
        }
        return RET_OK;
    }
    WithdrawChecksum();
    if (kBrokenPublishFirst && m_pfnWriteChecksum != nullptr) {
        m_ulChecksum = m_pToc->Checksum();
        m_pfnWriteChecksum(m_ulChecksum);
        m_bSlotKnownEmpty = false;
        return m_pToc->Save() == RET_OK ? RET_OK : RET_FAILED;
    }
    if (m_pToc->Save() != RET_OK) {
        return RET_FAILED;  // the slot stays empty: the files do not hold this TOC
    }
    m_ulChecksum = m_pToc->Checksum();
    if (m_pfnWriteChecksum != nullptr) {
        m_bSlotKnownEmpty = false;
        if (m_pfnWriteChecksum(m_ulChecksum) != RET_OK) {
            return RET_FAILED;  // the next start will not trust the TOC: say so now
        }
    }
    return RET_OK;
}

eReturnCode CStoreData::SaveToc(bool /*finishOpenSet: only the firmware opens data sets*/) {
    if (!m_bLockCreated) {
        return RET_FAILED;
    }
    CLockGuard lock(*this);
    return PublishChecksum();
}

void CStoreData::Close() {
    if (!m_bLockCreated) {
        return;
    }
    {
        CLockGuard lock(*this);
        ReleaseToc(true);
    }
    DeleteCriticalSection(&m_csLock);
    m_bLockCreated = false;
    m_pfnWriteChecksum = nullptr;
    m_pfnReadChecksum = nullptr;
    m_pfnClearChecksum = nullptr;
}

eReturnCode CStoreData::RemoveMarkedSets(const StoreRemoveProgress& progress) {
    if (!m_bLockCreated) {
        return RET_FAILED;
    }
    CLockGuard job(*this);
    if (m_pToc == nullptr) {
        return RET_FAILED;
    }
    if (m_bTocInvalid) {
        return RET_REORGANISE;
    }
    const ULONG total = m_pToc->PendingDeletions();
    if (total == 0) {
        return RET_OK;
    }
    if (progress) progress(0, total);
    ULONG remaining = total;
    do {
        {
            CLockGuard step(*this);
            bool removed = false;
            if (!m_pToc->SetOpen() && m_pToc->UsedEntries() != m_pToc->ValidSets()) {
                WithdrawChecksum();
                removed = m_pToc->RemoveMarked(1) == RET_OK;
            }
            // A TOC read from the flash can count deletions that no marked entry accounts
            // for; once no step deletes anything, the count is given up so the job ends.
            if (!removed) {
                m_pToc->DropPendingDeletions();
            }
            remaining = m_pToc->PendingDeletions();
        }
        if (progress) {
            progress(static_cast<int>(static_cast<ULONGLONG>(total - remaining) * 100 / total), remaining);
        }
    } while (remaining != 0);
    if (progress) progress(100, 0);
    if (g_bSAVE_TOC_ALWAYS_DATALOGGER) {
        PublishChecksum();
    }
    return RET_OK;
}

eReturnCode CStoreData::GetUsage(ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes,
                                 ULARGE_INTEGER* pendingBytes) {
    if (!m_bLockCreated) {
        return RET_FAILED;
    }
    CLockGuard lock(*this);
    if (m_pToc == nullptr) {
        return RET_FAILED;
    }
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(m_wszRoot, &available, &total, &totalFree)) {
        return RET_FAILED;
    }
    if (freeBytes != nullptr) *freeBytes = available;
    if (volumeBytes != nullptr) *volumeBytes = total;
    if (pendingBytes != nullptr) pendingBytes->QuadPart = m_pToc->PendingBytes();
    return RET_OK;
}

eReturnCode DL_CombineMemoryState(CStoreData* dataLogger, CStoreData* screenShots, CStoreData* demodWave,
                                  ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes) {
    ULONGLONG pending = 0;
    ULARGE_INTEGER free{}, volume{};
    for (CStoreData* store : {dataLogger, screenShots, demodWave}) {
        ULARGE_INTEGER storeFree{}, storeVolume{}, storePending{};
        bool ok = store != nullptr && store->GetUsage(&storeFree, &storeVolume, &storePending) == RET_OK;
        if (ok) {
            pending += storePending.QuadPart;
        }
        if (store == demodWave) {
            free = ok ? storeFree : ULARGE_INTEGER{};
            volume = ok ? storeVolume : ULARGE_INTEGER{};
        }
    }
    if (freeBytes != nullptr) freeBytes->QuadPart = free.QuadPart + pending;
    if (volumeBytes != nullptr) *volumeBytes = volume;
    return RET_OK;
}
