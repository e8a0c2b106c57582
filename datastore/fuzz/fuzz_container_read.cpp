// CDataFile::Read's decoder on arbitrary bytes, both encodings, and the writer's encoding
// read back. Input: one byte of options, then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datastore/DataFile.h"

using namespace datastore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const BYTE* file = data + 1;
    const std::size_t fileSize = size - 1;

    static const ULONG kTypes[] = {0, kContainerTypePartList, kContainerTypeToc, 7};
    static const ULONG kCapacities[] = {0, 32, 100, 4096, kPartListBytes, kEntryArrayBytes, 1, 8};
    const ULONG capacity = kCapacities[(options >> 3) & 7];
    std::vector<BYTE> buffer(capacity + 1, 0xA5);  // one guard byte past the capacity
    CMemorySource source(file, fileSize);
    sDATAFILE_HEADER header{};
    ReadContainer(source, kTypes[options & 3], buffer.data(), capacity, (options & 4) != 0, (options & 64) != 0,
                  &header);
    if (buffer[capacity] != 0xA5) std::abort();  // written beyond the capacity

    // The writer's encoding of these bytes must read back exactly.
    const unsigned literalPrefix = fileSize > 0 ? file[0] : 0;
    const unsigned minRun = 4 + (fileSize > 1 ? file[1] % 64 : 0);
    std::vector<BYTE> body;
    if (EncodeCompressed(file, static_cast<ULONG>(fileSize), literalPrefix, minRun, &body) != RET_OK) std::abort();
    sDATAFILE_HEADER written{1, DL_CalcChecksum(file, fileSize), static_cast<ULONG>(fileSize), kCompressionComp, {}};
    std::vector<BYTE> container(kContainerHeaderBytes);
    EncodeHeader(written, container.data());
    container.insert(container.end(), body.begin(), body.end());
    std::vector<BYTE> back(fileSize);
    CMemorySource again(container.data(), container.size());
    if (ReadContainer(again, 1, back.data(), static_cast<ULONG>(fileSize), false, false, &header) != RET_OK) std::abort();
    if (fileSize > 0 && std::memcmp(back.data(), file, fileSize) != 0) std::abort();
    return 0;
}
