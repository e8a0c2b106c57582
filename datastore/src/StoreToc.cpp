// CStoreToc: construction, naming, loading and saving, registration and ordering.
#include "datastore/StoreToc.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

using namespace datastore;

namespace {

// The slot number indexes this table and also the abCompanion flags that are stored with each
// entry, so reordering the table would change what saved flags refer to.
const wchar_t* const kCompanionTable[kCompanionSlots] = {L"INF", L"WAV", L"DEA", L"DF", L"", L"", L"", L"", L"", L""};

// Writes exactly four upper-case digits and no terminator, so the caller provides the end of the
// string. 300 gives 012C; bits above the low 16 are dropped.
void Hex4(unsigned value, wchar_t* out) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    out[0] = kDigits[(value >> 12) & 0xF];
    out[1] = kDigits[(value >> 8) & 0xF];
    out[2] = kDigits[(value >> 4) & 0xF];
    out[3] = kDigits[value & 0xF];
}

// Larger state values come first, then older times, then lower indexes. The index settles ties, so
// equal times still give a repeatable order. Order treats valid and marked entries as the used
// front of the array, which needs both states to have larger values than kStateFree.
bool EntryBefore(const sSTORE_ENTRY& a, const sSTORE_ENTRY& b) {
    if (a.ulState != b.ulState) return a.ulState > b.ulState;
    ULONGLONG ta = FileTimeValue(a.ftNewest);
    ULONGLONG tb = FileTimeValue(b.ftNewest);
    if (ta != tb) return ta < tb;
    return a.ulIndex < b.ulIndex;
}

}  // namespace

CStoreToc::CStoreToc(const wchar_t* root, const wchar_t* extension)
    : m_wszRoot{}, m_wszTocPath{}, m_wszToc1Path{}, m_wszExtension{}, m_awszCompanion{},
      m_ulBlockSize(kDefaultBlockSize), m_sCounters{}, m_bTocDirty(true), m_bSetOpen(false) {
    for (unsigned slot = 0; slot < kCompanionSlots; ++slot) {
        StringCchCopyW(m_awszCompanion[slot], kMaxExtension + 1, kCompanionTable[slot]);
    }
    StringCchCopyW(m_wszRoot, MAX_PATH, root != nullptr ? root : L"");
    std::size_t rootLength = std::wcslen(m_wszRoot);
    if (rootLength > 0 && m_wszRoot[rootLength - 1] != L'\\' && m_wszRoot[rootLength - 1] != L'/') {
        StringCchCatW(m_wszRoot, MAX_PATH, L"\\");
    }
    StringCchCopyW(m_wszExtension, kMaxExtension + 1, extension != nullptr ? extension : L"");
    StringCchPrintfW(m_wszTocPath, MAX_PATH, L"%sTOC.dat", m_wszRoot);
    StringCchPrintfW(m_wszToc1Path, MAX_PATH, L"%sTOC1.dat", m_wszRoot);
    // Must come before Load: m_asEntries is not in the initializer list, and loading lays the file
    // contents over the current state. The result of Load is not kept, so a store without files
    // starts out empty.
    Reset();
    Load();
}

const wchar_t* CStoreToc::CompanionExtension(unsigned slot) const {
    return slot < kCompanionSlots ? m_awszCompanion[slot] : L"";
}

// Gives each entry its own position as index. AddFile, AddPartList and AddCompanion address
// entries by index and do not set ulIndex, so they need this arrangement, which a sort in Order
// can break up.
void CStoreToc::Reset() {
    std::memset(&m_sCounters, 0, sizeof(m_sCounters));
    std::memset(m_asEntries, 0, sizeof(m_asEntries));
    for (unsigned i = 0; i < kStorePositions; ++i) {
        m_asEntries[i].ulState = kStateFree;
        m_asEntries[i].ulIndex = i;
        m_asEntries[i].bIncomplete = 1;
    }
    m_bTocDirty = true;
    m_bSetOpen = false;
}

void CStoreToc::EncodeImage() { EncodeEntries(m_asEntries, kTocEntryCount, m_abImage); }

eReturnCode CStoreToc::Load() {
    return LoadWith(
        [this](BYTE* buffer, ULONG capacity) {
            return CDataFile(m_wszTocPath, buffer, capacity, kContainerTypeToc).Read(false, false);
        },
        [this](BYTE* buffer, ULONG capacity) {
            return CDataFile(m_wszToc1Path, buffer, capacity, kContainerTypeToc).Read(false, false);
        });
}

// Does the work of Load on byte sources. A null source reports RET_FILE_OPEN and leaves the buffer
// alone, so the current values survive.
eReturnCode CStoreToc::LoadFrom(IByteSource* counters, IByteSource* entries) {
    auto reader = [](IByteSource* source) {
        // The pointer is captured by value because the returned reader is used after the outer
        // lambda's parameter is gone.
        return [source](BYTE* buffer, ULONG capacity) {
            sDATAFILE_HEADER header{};
            return source == nullptr ? RET_FILE_OPEN
                                     : ReadContainer(*source, kContainerTypeToc, buffer, capacity, false, false, &header);
        };
    };
    return LoadWith(reader(counters), reader(entries));
}

eReturnCode CStoreToc::LoadWith(const ContainerReader& readCounters, const ContainerReader& readEntries) {
    // Reads go over the current state, so whatever a damaged file does not supply keeps the
    // value it had.
    BYTE counters[kCountersBytes];
    EncodeCounters(m_sCounters, counters);
    eReturnCode rcCounters = readCounters(counters, sizeof(counters));
    // Nothing has been decoded at this point, so counters, entries and the dirty flag all stay as
    // they were.
    if (rcCounters == RET_WRONG_TYPE) {
        return rcCounters;
    }
    DecodeCounters(counters, &m_sCounters);

    eReturnCode rcEntries;
    if (EntryLayoutIsNative()) {
        // Read straight into the entries: what the file does not supply keeps its value.
        rcEntries = readEntries(reinterpret_cast<BYTE*>(m_asEntries), sizeof(m_asEntries));
    } else {
        EncodeImage();
        rcEntries = readEntries(m_abImage, sizeof(m_abImage));
        DecodeEntries(m_abImage, kTocEntryCount, m_asEntries);
    }
    // Cleared after a failed read too; Save sets it again when either file's header cannot be
    // read.
    m_bTocDirty = false;
    // An error from the counters hides one from the entries, though both reads were tried.
    return rcCounters != RET_OK ? rcCounters : rcEntries;
}

// Only the headers are read, which is why no buffer is passed.
bool CStoreToc::FilesPresent() {
    CDataFile tocFile(m_wszTocPath, nullptr, 0, kContainerTypeToc);
    CDataFile entryFile(m_wszToc1Path, nullptr, 0, kContainerTypeToc);
    return tocFile.ReadHeader() == RET_OK && entryFile.ReadHeader() == RET_OK;
}

// Writes the counters first, then the entries. The dirty flag is cleared only after both succeed,
// so a failure in either makes the next call write both again.
eReturnCode CStoreToc::Save() {
    if (!FilesPresent()) {
        m_bTocDirty = true;
    }
    if (!m_bTocDirty) {
        return RET_OK;
    }
    BYTE counters[kCountersBytes];
    EncodeCounters(m_sCounters, counters);
    CDataFile tocFile(m_wszTocPath, counters, sizeof(counters), kContainerTypeToc);
    if (tocFile.WritePlain() != RET_OK) {
        return RET_FAILED;
    }
    void* image = m_asEntries;
    if (!EntryLayoutIsNative()) {
        EncodeImage();
        image = m_abImage;
    }
    // The length is that of m_abImage for both sources, so a native layout must take up the same
    // number of bytes as the encoded one.
    CDataFile entryFile(m_wszToc1Path, image, sizeof(m_abImage), kContainerTypeToc);
    if (entryFile.WritePlain() != RET_OK) {
        return RET_FAILED;
    }
    m_bTocDirty = false;
    return RET_OK;
}

ULONG CStoreToc::Checksum() {
    BYTE counters[kCountersBytes];
    // Encoding first makes the sum cover the stored byte layout and not the struct's layout in
    // memory.
    EncodeCounters(m_sCounters, counters);
    return DL_CalcChecksum(counters, sizeof(counters)) + EntriesChecksum(m_asEntries, kTocEntryCount);
}

eReturnCode CStoreToc::ParseName(const wchar_t* name, unsigned* index, unsigned* part, bool* multi) const {
    return ParseStoreName(name, index, part, multi);
}

eReturnCode CStoreToc::MakeNames(unsigned index, unsigned part, bool multi, wchar_t* folder, std::size_t cchFolder,
                                 wchar_t* file, std::size_t cchFile) const {
    return MakeNames(index, part, multi, -1, folder, cchFolder, file, cchFile);
}

// A single set must use part 1; a multi set uses parts up to kMaxPart, with part 0 naming its part
// list. For index 0x12, a single set's file is 0012___M, part 3 of a multi set is 00120003, and
// its list is 0012___S in folder 00120000. A companionSlot below 0 selects the store's main
// extension.
eReturnCode CStoreToc::MakeNames(unsigned index, unsigned part, bool multi, int companionSlot, wchar_t* folder,
                                 std::size_t cchFolder, wchar_t* file, std::size_t cchFile) const {
    if (index > kMaxIndex || (multi && part > kMaxPart) || (!multi && part != 1)) {
        return RET_OUT_OF_RANGE;
    }
    const wchar_t* extension = m_wszExtension;
    if (companionSlot >= 0) {
        if (companionSlot >= static_cast<int>(kCompanionSlots) || m_awszCompanion[companionSlot][0] == L'\0') {
            return RET_OUT_OF_RANGE;
        }
        extension = m_awszCompanion[companionSlot];
    }
    // The zero fill terminates folderName, since Hex4 and the single-character writes add no
    // terminator.
    wchar_t folderName[kFolderNameChars] = {};
    wchar_t fileName[kFileNameChars] = {};
    if (multi) {
        Hex4(index, folderName);
        Hex4(part / kFolderDivisor, folderName + 4);
        folderName[8] = L'\\';
        Hex4(index, fileName);
        if (part == 0) {
            std::wmemcpy(fileName + 4, L"___S", 4);
        } else {
            Hex4(part, fileName + 4);
        }
    } else {
        // Single sets with neighbouring indexes share a four-digit folder, while a multi set has
        // eight-digit folders that begin with its own index.
        Hex4(index / kFolderDivisor, folderName);
        folderName[4] = L'\\';
        Hex4(index, fileName);
        std::wmemcpy(fileName + 4, L"___M", 4);
    }
    fileName[8] = L'.';
    StringCchCopyW(fileName + 9, kFileNameChars - 9, extension);
    // The folder may already be written when the file name does not fit, so the outputs are usable
    // only after RET_OK.
    if (folder == nullptr || file == nullptr || FAILED(StringCchCopyW(folder, cchFolder, folderName)) ||
        FAILED(StringCchCopyW(file, cchFile, fileName))) {
        return RET_OUT_OF_RANGE;
    }
    return RET_OK;
}

eReturnCode CStoreToc::MakePath(unsigned index, unsigned part, bool multi, int companionSlot, wchar_t* path,
                                std::size_t cchPath) const {
    wchar_t folder[kFolderNameChars];
    wchar_t file[kFileNameChars];
    eReturnCode rc = MakeNames(index, part, multi, companionSlot, folder, kFolderNameChars, file, kFileNameChars);
    if (rc != RET_OK) {
        return rc;
    }
    if (FAILED(StringCchPrintfW(path, cchPath, L"%s%s%s", m_wszRoot, folder, file))) {
        return RET_OUT_OF_RANGE;
    }
    return RET_OK;
}

// Registers one found file. Part 0 of a multi set is refused here because part lists go through
// AddPartList.
eReturnCode CStoreToc::AddFile(unsigned index, unsigned part, bool multi, ULONG size, FILETIME created) {
    if ((multi && part == 0) || index >= kStorePositions) {
        return RET_OUT_OF_RANGE;
    }
    sSTORE_ENTRY& entry = m_asEntries[index];
    entry.ulState = kStateValid;
    entry.bMulti = multi ? 1 : 0;
    if (entry.ulHighestPart == 0 || FileTimeValue(created) > FileTimeValue(entry.ftNewest)) {
        entry.ftNewest = created;
    }
    entry.ulFileCount += 1;
    m_sCounters.ulTotalBytes += size;
    m_sCounters.ulFileTotal += 1;
    // Until Order recounts, this is the highest index plus one, not a number of sets: index 7
    // alone gives 8, so UsedPositions reaches its entry.
    if (index >= m_sCounters.ulUsedEntries) {
        m_sCounters.ulUsedEntries = index + 1;
    }
    // A highest part of 0 marks the first part of the set. Setting it here keeps the comparison
    // further down from counting the same part twice.
    if (entry.ulHighestPart == 0) {
        m_sCounters.ulValidSets += 1;
        entry.ulHighestPart = part;
        entry.ulPartCount += 1;
        m_sCounters.ulPartTotal += 1;
    }
    entry.ulBytes += size;
    if (!multi) {
        entry.bIncomplete = 0;
    } else {
        if (part > entry.ulHighestPart) {
            entry.ulHighestPart = part;
            entry.ulPartCount += 1;
            m_sCounters.ulPartTotal += 1;
        }
        // The extra one is the part list. Parts 1 and 2 alone give 3 against 2 files, so the set
        // stays incomplete until AddPartList counts the third file.
        entry.bIncomplete = (entry.ulHighestPart + 1 != entry.ulFileCount) ? 1 : 0;
    }
    m_bTocDirty = true;
    m_sCounters.bNeedsSort = 1;
    return RET_OK;
}

// Takes the part numbers from the list itself. The state is left alone, so a list without any part
// does not make an entry valid.
eReturnCode CStoreToc::AddPartList(unsigned index, unsigned missing, unsigned highest, bool multi, ULONG size) {
    // A list whose numbers cannot describe a data set is refused like a bad name, so the
    // rebuild removes it instead of counting negative parts.
    if (!multi || index >= kStorePositions || highest > kMaxPart || missing > highest) {
        return RET_OUT_OF_RANGE;
    }
    sSTORE_ENTRY& entry = m_asEntries[index];
    m_sCounters.ulTotalBytes += size;
    m_sCounters.ulFileTotal += 1;
    entry.ulPartCount = highest - missing;
    entry.ulHighestPart = highest;
    m_sCounters.ulPartTotal = m_sCounters.ulPartTotal - missing + highest;
    entry.ulFileCount += 1;
    entry.ulBytes += size;
    // Compares with the parts present, not the highest number, so listed gaps are accepted:
    // highest 5 with 2 missing needs 3 parts and the list, 4 files.
    entry.bIncomplete = (entry.ulPartCount + 1 != entry.ulFileCount) ? 1 : 0;
    m_bTocDirty = true;
    return RET_OK;
}

// Companions add bytes but no file count, so they do not affect completeness. The flag tells
// RemoveSetFiles which companion files to look for.
eReturnCode CStoreToc::AddCompanion(unsigned index, ULONG size, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kCompanionSlots) || index >= kStorePositions) {
        return RET_OUT_OF_RANGE;
    }
    sSTORE_ENTRY& entry = m_asEntries[index];
    entry.abCompanion[slot] = 1;
    entry.ulBytes += size;
    m_sCounters.ulTotalBytes += size;
    m_bTocDirty = true;
    return RET_OK;
}

// The counter may come from a damaged file, so it is capped before it bounds loops over
// m_asEntries.
unsigned CStoreToc::UsedPositions() const {
    return std::min<ULONG>(m_sCounters.ulUsedEntries, kStorePositions);
}

// Sorting moves entries, so a position remembered from before the call may refer to another set
// afterwards. Nothing moves while m_bSetOpen is true.
void CStoreToc::Order() {
    if ((!m_bTocDirty && m_sCounters.bNeedsSort == 0) || m_bSetOpen) {
        return;
    }
    std::sort(m_asEntries, m_asEntries + UsedPositions(), EntryBefore);
    ULONG partTotal = 0;
    ULONG valid = 0;
    ULONG used = 0;
    // Walks the whole array so the new counts do not depend on the old ulUsedEntries.
    for (unsigned i = 0; i < kStorePositions; ++i) {
        const sSTORE_ENTRY& entry = m_asEntries[i];
        if (entry.ulState == kStateValid) {
            partTotal += entry.ulPartCount;
            ++valid;
        }
        // Marked sets count as used but not valid. With 3 valid and 2 marked the counters read 3
        // and 5, and RemoveMarked takes that difference as its sign that work is waiting.
        if (entry.ulState == kStateValid || entry.ulState == kStateMarked) {
            ++used;
        }
    }
    m_sCounters.ulPartTotal = partTotal;
    m_sCounters.ulValidSets = valid;
    m_sCounters.ulUsedEntries = used;
    m_bTocDirty = true;
    m_sCounters.bNeedsSort = 0;
}
