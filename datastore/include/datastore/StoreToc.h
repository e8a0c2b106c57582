// The table of contents of one data store: the counter block and 9999 entry positions, the
// naming of the store's folders and files, registration of files during a rebuild, ordering,
// and the deletion of data sets marked for deletion.
//
// Before Order runs, a data set's entry sits at the position equal to its index; afterwards
// positions address entries and ulIndex names the files.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/ReturnCode.h"
#include "datastore/DataFile.h"
#include "datastore/StoreTypes.h"
#include "platform/time.h"
#include "platform/windef.h"

namespace datastore {

constexpr std::size_t kFolderNameChars = 16;  // "XXXXXXXX\" and terminator fit
constexpr std::size_t kFileNameChars = 24;    // "XXXXXXXX." + extension and terminator fit

// What a rebuild found of one multi-part data set: the parts it registered and the part
// list it registered, if any. The part-list repair works from this.
struct sSET_SCAN {
    std::vector<unsigned> parts;
    bool bPartListRegistered = false;
    ULONG ulListHighest = 0;
    std::vector<ULONG> listMissing;
    // A readable part list found on the flash, registered only once the whole store was
    // walked and parts of its data set were found.
    bool bPartListFound = false;
    ULONG listMissingCount = 0;  // as the list says, unbounded
    std::wstring listPath;  // full path, for deleting a list that belongs to no data set
    ULONG aulListCompanion[kCompanionSlots] = {};
    bool abListCompanion[kCompanionSlots] = {};
};
using SetScanMap = std::map<unsigned, sSET_SCAN>;

// Reading of file names (the inverse of MakeNames): 404 outside the limits (part above 16384,
// index above 16000). Reads at most the characters the name has.
eReturnCode ParseStoreName(const wchar_t* name, unsigned* index, unsigned* part, bool* multi);

}  // namespace datastore

class CStoreToc {
public:
    CStoreToc(const wchar_t* root, const wchar_t* extension);
    CStoreToc(const CStoreToc&) = delete;
    CStoreToc& operator=(const CStoreToc&) = delete;

    void Reset();
    eReturnCode Load();
    // Load from two byte sources instead of the TOC files (null: the file is missing), for
    // the fuzz target, which cannot afford a file system per input.
    eReturnCode LoadFrom(datastore::IByteSource* counters, datastore::IByteSource* entries);
    eReturnCode Save();
    bool FilesPresent();
    ULONG Checksum();

    eReturnCode ParseName(const wchar_t* name, unsigned* index, unsigned* part, bool* multi) const;
    // Folder relative to the root (ending with a backslash) and file name of a main file,
    // part list (multi, part 0) or part; with a companion slot, the companion's name.
    eReturnCode MakeNames(unsigned index, unsigned part, bool multi, wchar_t* folder, std::size_t cchFolder,
                          wchar_t* file, std::size_t cchFile) const;
    eReturnCode MakeNames(unsigned index, unsigned part, bool multi, int companionSlot, wchar_t* folder,
                          std::size_t cchFolder, wchar_t* file, std::size_t cchFile) const;
    // The full path (root, folder, file); 404 outside the limits or when it does not fit.
    eReturnCode MakePath(unsigned index, unsigned part, bool multi, int companionSlot, wchar_t* path,
                         std::size_t cchPath) const;

    eReturnCode AddFile(unsigned index, unsigned part, bool multi, ULONG size, FILETIME created);
    eReturnCode AddPartList(unsigned index, unsigned missing, unsigned highest, bool multi, ULONG size);
    eReturnCode AddCompanion(unsigned index, ULONG size, int slot);

    void Order();

    eReturnCode RemoveSetFiles(unsigned position, unsigned part);
    // 0 after at least one removal; 426 when nothing is marked or no marked entry could be
    // worked on.
    eReturnCode RemoveMarked(ULONG maxCount);

    // `buffer` holds kPartListBytes bytes of part-list data (little-endian).
    eReturnCode ReadPartList(unsigned position, void* buffer);
    eReturnCode WritePartList(unsigned position, void* buffer);
    // After Order: gives every valid multi-part entry whose part list is missing or does not
    // say what the parts the rebuild found say (highest part, missing parts) a part list
    // made from those parts, and counts them. Without `writeFiles` only the TOC is brought to the
    // state the written lists would give.
    void RepairPartLists(const datastore::SetScanMap& scanned, bool writeFiles = true);

    // Changes the firmware makes, used by the technicians' tools: marking a valid data set
    // for deletion (404 when the position holds none), a data set open for writing, and
    // giving up deletions that no entry accounts for.
    eReturnCode MarkForDeletion(unsigned position);
    void SetOpenForWriting(bool open) { m_bSetOpen = open; }
    void DropPendingDeletions();

    const sSTORE_COUNTERS& Counters() const { return m_sCounters; }
    ULONG PartTotal() const { return m_sCounters.ulPartTotal; }
    ULONG FileTotal() const { return m_sCounters.ulFileTotal; }
    ULONG PendingDeletions() const { return m_sCounters.ulPendingDeletions; }
    ULONG ValidSets() const { return m_sCounters.ulValidSets; }
    ULONG UsedEntries() const { return m_sCounters.ulUsedEntries; }
    ULONG TotalBytes() const { return m_sCounters.ulTotalBytes; }
    ULONG PendingBytes() const { return m_sCounters.ulPendingBytes; }
    bool NeedsSort() const { return m_sCounters.bNeedsSort != 0; }
    bool TocDirty() const { return m_bTocDirty; }
    bool SetOpen() const { return m_bSetOpen; }
    const wchar_t* Root() const { return m_wszRoot; }
    const wchar_t* Extension() const { return m_wszExtension; }
    const wchar_t* CompanionExtension(unsigned slot) const;
    ULONG BlockSize() const { return m_ulBlockSize; }
    // position < kTocEntryCount
    const sSTORE_ENTRY& Entry(unsigned position) const { return m_asEntries[position]; }

private:
    using ContainerReader = std::function<eReturnCode(BYTE* buffer, ULONG capacity)>;
    eReturnCode LoadWith(const ContainerReader& readCounters, const ContainerReader& readEntries);
    // Positions below the used count, bounded by the array whatever the loaded TOC says.
    unsigned UsedPositions() const;
    // The part-list file of the entry at `position` (MAX_PATH characters); 404 outside the
    // positions or the indexes.
    eReturnCode PartListPath(unsigned position, wchar_t* path) const;
    void EncodeImage();
    bool DeleteIfPresent(const wchar_t* path, ULONG* size);
    void RemoveFolderOf(const wchar_t* path);

    wchar_t m_wszRoot[MAX_PATH];
    wchar_t m_wszTocPath[MAX_PATH];
    wchar_t m_wszToc1Path[MAX_PATH];
    wchar_t m_wszExtension[datastore::kMaxExtension + 1];
    wchar_t m_awszCompanion[datastore::kCompanionSlots][datastore::kMaxExtension + 1];
    ULONG m_ulBlockSize;
    sSTORE_COUNTERS m_sCounters;
    sSTORE_ENTRY m_asEntries[datastore::kTocEntryCount];
    bool m_bTocDirty;
    bool m_bSetOpen;
    // Scratch for the TOC image and the part list. Each store has its own, so that stores
    // used from different threads never share a buffer; the store's lock serialises the rest.
    BYTE m_abImage[datastore::kEntryArrayBytes];
    BYTE m_abPartList[datastore::kPartListBytes];
};
