// Container files: the TOC files and the part lists of a store.
//
// A container is a 32-byte header (type, checksum of the uncompressed data, data length,
// compression) followed by the data, either plain or as a sequence of 8-byte records: 'B'
// (literal bytes follow) or 'C' (a run of one byte value). The codec works on any byte
// source, so the file reader and the fuzz targets share one implementation.
#pragma once

#include <vector>

#include "config/ReturnCode.h"
#include "datastore/StoreTypes.h"
#include "platform/time.h"
#include "platform/windef.h"

struct sDATAFILE_HEADER {
    ULONG ulType;         // 0: 4 TOC files, 1 part lists
    ULONG ulChecksum;     // 4: DL_CalcChecksum over the uncompressed data
    ULONG ulLength;       // 8: data length, uncompressed
    ULONG ulCompression;  // 12: 0 plain, 'COMP' compressed
    BYTE abReserved[16];  // 16: zero
};

namespace datastore {

void EncodeHeader(const sDATAFILE_HEADER& header, BYTE* bytes);  // kContainerHeaderBytes
void DecodeHeader(const BYTE* bytes, sDATAFILE_HEADER* header);

// Sequential reads with ReadFile's contract: false on an I/O failure; fewer bytes than asked
// for at the end of the data.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual bool Read(void* buffer, DWORD bytes, DWORD* got) = 0;
};

class CMemorySource : public IByteSource {
public:
    CMemorySource(const BYTE* data, std::size_t size) : m_pData(data), m_size(size) {}
    bool Read(void* buffer, DWORD bytes, DWORD* got) override;

private:
    const BYTE* m_pData;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// Reads the header; `expectedType` 0 accepts any type. 408 read failure, 414 other type,
// 407 fewer than 32 bytes.
eReturnCode ReadContainerHeader(IByteSource& source, ULONG expectedType, sDATAFILE_HEADER* header);

// Reads a whole container into `buffer` (capacity bytes). Codes as CDataFile::Read. Bytes
// of the buffer beyond what was read keep their previous contents.
eReturnCode ReadContainer(IByteSource& source, ULONG expectedType, BYTE* buffer, ULONG capacity,
                          bool skipChecksum, bool allowShort, sDATAFILE_HEADER* header);

// The compressed body of `data`: runs of at least `minRun` equal bytes, looked for from byte
// `literalPrefix` on (from byte 0 when it is 0 or beyond the data), become 'C' records, the
// bytes between them 'B' records. 404 when minRun is below 4.
eReturnCode EncodeCompressed(const BYTE* data, ULONG length, unsigned literalPrefix, unsigned minRun,
                             std::vector<BYTE>* body);

}  // namespace datastore

// One container file on the device: path, header, the caller's data buffer and the file's
// creation time. Before Read the header's type field is the type the caller expects (0 any);
// before a write it is the type to write.
class CDataFile {
public:
    CDataFile();
    CDataFile(const wchar_t* path, void* buffer, ULONG capacity, ULONG type);

    // 404 when the path does not fit the 259 characters.
    eReturnCode SetPath(const wchar_t* path);
    const wchar_t* Path() const { return m_wszPath; }
    void SetBuffer(void* buffer, ULONG capacity);
    sDATAFILE_HEADER& Header() { return m_sHeader; }
    const sDATAFILE_HEADER& Header() const { return m_sHeader; }
    const FILETIME& Created() const { return m_ftCreated; }

    // 423 cannot open, 408 read failure, 414 wrong type, 407 short header or malformed
    // record, 404 capacity too small or data short, 412 record beyond the capacity, 418
    // checksum. The file is closed on every path.
    eReturnCode Read(bool skipChecksum, bool allowShort);
    eReturnCode ReadHeader();
    // Write the whole buffer (its capacity is the data length). 420 folder missing, 408
    // creation or write failure (a partly written file is deleted), 407 header written short,
    // 404 (compressed) minimum run below 4.
    eReturnCode WritePlain();
    eReturnCode WriteCompressed(unsigned literalPrefix, unsigned minRun);

private:
    eReturnCode Write(const std::vector<BYTE>* compressedBody);

    wchar_t m_wszPath[MAX_PATH];
    sDATAFILE_HEADER m_sHeader;
    BYTE* m_pbData;
    ULONG m_ulCapacity;
    FILETIME m_ftCreated;
};
