// One data store: its table of contents under a lock, the integrity check against the
// checksum kept in the CPU module's EEPROM, and the maintenance jobs of the boot shell
// (rebuild of the TOC from the files, deletion of the data sets marked for deletion).
//
// The EEPROM slot holds a valid checksum only while the TOC files on the flash match it and
// the TOC matches the files: a job withdraws the checksum before it changes any file, and
// a checksum is published only after both TOC files were written. A job interrupted by a
// power cut therefore leaves the slot empty, and the next start finds the TOC untrustworthy.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "config/ReturnCode.h"
#include "datastore/StoreToc.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/windef.h"

// The three functions of the store's EEPROM checksum slot.
struct sSTORE_CALLBACKS {
    eReturnCode (*pfnWriteChecksum)(ULONG checksum);
    eReturnCode (*pfnReadChecksum)(ULONG* checksum);  // 418 when the slot holds no valid value
    eReturnCode (*pfnClearChecksum)();
};

using StoreRebuildProgress = std::function<void(int percent)>;
using StoreRemoveProgress = std::function<void(int percent, unsigned remaining)>;

class CStoreData {
public:
    // A null record leaves all three callbacks empty.
    CStoreData(const wchar_t* root, const wchar_t* extension, const sSTORE_CALLBACKS* callbacks);
    // Releases the store without writing anything (as a power-off would); Close saves.
    ~CStoreData();
    CStoreData(const CStoreData&) = delete;
    CStoreData& operator=(const CStoreData&) = delete;

    eReturnCode CreateFolder();
    // 412 when the table of contents cannot be allocated; the store's operations then fail.
    eReturnCode Open(const wchar_t* root, const wchar_t* extension);
    int VerifyToc();
    // 408 when the rebuilt TOC could not be written or its checksum not stored: the TOC in
    // memory is right, but the next start will not trust the store.
    eReturnCode Rebuild(const StoreRebuildProgress& progress);
    // 431 when the last check did not trust the TOC: marks read from such a TOC may name
    // files that are not marked, so nothing is deleted until the store is rebuilt.
    eReturnCode RemoveMarkedSets(const StoreRemoveProgress& progress);
    eReturnCode SaveToc(bool finishOpenSet);
    void Close();
    eReturnCode GetUsage(ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes, ULARGE_INTEGER* pendingBytes);

    // Withdraws the published checksum before a writer (the firmware, or a tool acting as
    // it) changes the store's files; the next SaveToc publishes again.
    void PrepareChange();

    // Whether a writer holds a data set of the store open (the firmware's data logger from
    // the first to the last write of a set, MarkSetOpen). Background clean-up leaves the
    // store alone meanwhile.
    bool IsOpen() const { return m_bSetOpen.load(); }
    void MarkSetOpen(bool open) { m_bSetOpen.store(open); }

    // Removes what interrupted writes leave behind: files of the store's main extension that
    // hold no byte (a data set created but never written). maxFiles bounds the deletions of
    // one call, so that a background caller never blocks the store for long; with
    // includeSubfolders the folders one level below the root are searched too, otherwise
    // the root folder alone. Before the first deletion the published checksum is withdrawn,
    // so the next start checks the TOC against the files. 0 when files were removed, 426
    // when there was nothing to remove, 407 when the store is not open.
    eReturnCode RemoveInvalidFiles(unsigned maxFiles, bool includeSubfolders);

    // What a rebuild would register from the files now on the flash, without changing
    // anything: a TOC that is trusted should equal it. Null when the store is not open or
    // memory is short.
    std::unique_ptr<CStoreToc> ComputeToc();

    // For the technicians' tools and tests, on the calling thread: the open TOC (null when
    // the store failed or was closed), the checksum last confirmed or published, and the
    // verdict of the last check.
    CStoreToc* Toc() { return m_pToc; }
    ULONG ConfirmedChecksum() const { return m_ulChecksum; }
    bool TocInvalid() const { return m_bTocInvalid; }
    const wchar_t* Root() const { return m_wszRoot; }

private:
    class CLockGuard {
    public:
        explicit CLockGuard(CStoreData& store) : m_store(store) { EnterCriticalSection(&m_store.m_csLock); }
        ~CLockGuard() { LeaveCriticalSection(&m_store.m_csLock); }
        CLockGuard(const CLockGuard&) = delete;
        CLockGuard& operator=(const CLockGuard&) = delete;

    private:
        CStoreData& m_store;
    };

    void WithdrawChecksum();
    eReturnCode PublishChecksum();
    void ReleaseToc(bool save);
    eReturnCode ScanStore(CStoreToc* toc, bool changeFiles, const StoreRebuildProgress& progress);

    CStoreToc* m_pToc;
    CRITICAL_SECTION m_csLock;
    bool m_bLockCreated;
    ULONG m_ulChecksum;
    bool m_bTocInvalid;
    // Whether the slot is known to hold no valid value; a slot that might hold one is
    // cleared before files change even when no checksum was confirmed.
    bool m_bSlotKnownEmpty;
    std::atomic<bool> m_bSetOpen{false};
    eReturnCode (*m_pfnWriteChecksum)(ULONG checksum);
    eReturnCode (*m_pfnReadChecksum)(ULONG* checksum);
    eReturnCode (*m_pfnClearChecksum)();
    wchar_t m_wszRoot[MAX_PATH];
    wchar_t m_wszExtension[datastore::kMaxExtension + 1];
};

// The memory figures of the self-test's memory check from the three stores: free bytes are
// the volume's free bytes plus the bytes held by marked data sets of all three stores, the
// volume bytes the volume's size; both figures come from the query on the demodulated-audio
// store (0 when it fails), and a store whose query fails adds no pending bytes. A null
// store counts as failed. Always 0.
eReturnCode DL_CombineMemoryState(CStoreData* dataLogger, CStoreData* screenShots, CStoreData* demodWave,
                                  ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes);
