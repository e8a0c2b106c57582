/*
 * Builds TOC content in memory and writes it to a test device without going through CStoreToc, so
 * a test can store counters and entries that the store itself would not produce.
 */
#include "TocFiles.h"

#include "datastore/DataFile.h"

using namespace datastore;

namespace datastore_testing {

std::vector<sSTORE_ENTRY> FreeEntries() {
    std::vector<sSTORE_ENTRY> entries(kTocEntryCount, sSTORE_ENTRY{});
    for (unsigned i = 0; i < kStorePositions; ++i) {
        // The loop stops at kStorePositions, so the entry after it stays all zero.
        entries[i].ulState = kStateFree;
        entries[i].ulIndex = i;
        entries[i].bIncomplete = 1;
    }
    return entries;
}

std::string ContainerBytes(ULONG type, const std::vector<BYTE>& data) {
    sDATAFILE_HEADER header{};
    header.ulType = type;
    // Covers the data alone, not the header. The header fields not set here stay zero.
    header.ulChecksum = DL_CalcChecksum(data.data(), data.size());
    header.ulLength = static_cast<ULONG>(data.size());
    BYTE bytes[kContainerHeaderBytes];
    EncodeHeader(header, bytes);
    std::string out(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    return out;
}

ULONG WriteTocFiles(const platform_testing::TempDevice& device, const std::wstring& root,
                    const sSTORE_COUNTERS& counters, const std::vector<sSTORE_ENTRY>& entries) {
    std::vector<BYTE> counterBytes(kCountersBytes);
    EncodeCounters(counters, counterBytes.data());
    std::vector<BYTE> entryBytes(kEntryArrayBytes);
    // Needs kTocEntryCount entries; a shorter vector would be read past its end.
    for (unsigned i = 0; i < kTocEntryCount; ++i) EncodeEntry(entries[i], entryBytes.data() + i * kEntryBytes);
    device.WriteFile(root + L"TOC.dat", ContainerBytes(kContainerTypeToc, counterBytes));
    device.WriteFile(root + L"TOC1.dat", ContainerBytes(kContainerTypeToc, entryBytes));
    // The sum of both data checksums, headers left out, as CStoreToc computes it.
    return DL_CalcChecksum(counterBytes.data(), counterBytes.size()) +
           DL_CalcChecksum(entryBytes.data(), entryBytes.size());
}

}  // namespace datastore_testing
