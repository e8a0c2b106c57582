// The container codec on byte sources (no file access).
#include "datastore/DataFile.h"

#include <algorithm>
#include <cstring>

namespace datastore {

namespace {

constexpr BYTE kRecordLiteral = 'B';
constexpr BYTE kRecordRun = 'C';
constexpr std::size_t kRecordHeaderBytes = 8;

void AppendRecord(std::vector<BYTE>* body, BYTE kind, BYTE value, ULONG count) {
    BYTE record[kRecordHeaderBytes] = {kind, value, 0, 0, 0, 0, 0, 0};
    StoreLE32(record + 4, count);
    body->insert(body->end(), record, record + kRecordHeaderBytes);
}

}  // namespace

void EncodeHeader(const sDATAFILE_HEADER& header, BYTE* bytes) {
    StoreLE32(bytes + 0, header.ulType);
    StoreLE32(bytes + 4, header.ulChecksum);
    StoreLE32(bytes + 8, header.ulLength);
    StoreLE32(bytes + 12, header.ulCompression);
    std::memcpy(bytes + 16, header.abReserved, sizeof(header.abReserved));
}

void DecodeHeader(const BYTE* bytes, sDATAFILE_HEADER* header) {
    header->ulType = LoadLE32(bytes + 0);
    header->ulChecksum = LoadLE32(bytes + 4);
    header->ulLength = LoadLE32(bytes + 8);
    header->ulCompression = LoadLE32(bytes + 12);
    std::memcpy(header->abReserved, bytes + 16, sizeof(header->abReserved));
}

bool CMemorySource::Read(void* buffer, DWORD bytes, DWORD* got) {
    std::size_t n = std::min<std::size_t>(bytes, m_size - m_offset);
    if (n > 0) {
        std::memcpy(buffer, m_pData + m_offset, n);
    }
    m_offset += n;
    *got = static_cast<DWORD>(n);
    return true;
}

eReturnCode ReadContainerHeader(IByteSource& source, ULONG expectedType, sDATAFILE_HEADER* header) {
    BYTE bytes[kContainerHeaderBytes] = {};
    DWORD got = 0;
    if (!source.Read(bytes, sizeof(bytes), &got)) {
        return RET_FAILED;
    }
    // The type is judged first when it arrived at all, so a short file of another type
    // still reads as the wrong type.
    DecodeHeader(bytes, header);
    if (expectedType != 0 && got >= 4 && header->ulType != expectedType) {
        return RET_WRONG_TYPE;
    }
    if (got < kContainerHeaderBytes) {
        return RET_CHECK_FAILED;
    }
    return RET_OK;
}

eReturnCode ReadContainer(IByteSource& source, ULONG expectedType, BYTE* buffer, ULONG capacity,
                          bool skipChecksum, bool allowShort, sDATAFILE_HEADER* header) {
    eReturnCode rc = ReadContainerHeader(source, expectedType, header);
    if (rc != RET_OK) {
        return rc;
    }
    const ULONG length = header->ulLength;
    if (capacity < length) {
        return RET_OUT_OF_RANGE;
    }
    if (header->ulCompression == kCompressionComp) {
        ULONG produced = 0;
        while (produced < length) {
            BYTE record[kRecordHeaderBytes];
            DWORD got = 0;
            if (!source.Read(record, sizeof(record), &got)) {
                return RET_FAILED;
            }
            if (got < sizeof(record) || (record[0] != kRecordLiteral && record[0] != kRecordRun)) {
                return RET_CHECK_FAILED;
            }
            const ULONG count = LoadLE32(record + 4);
            if (count > capacity - produced) {
                return RET_TOO_LARGE;
            }
            if (record[0] == kRecordLiteral) {
                if (!source.Read(buffer + produced, count, &got)) {
                    return RET_FAILED;
                }
                if (got < count) {
                    return RET_OUT_OF_RANGE;
                }
            } else {
                std::memset(buffer + produced, record[1], count);
            }
            produced += count;
        }
    } else {
        DWORD got = 0;
        if (!source.Read(buffer, length, &got)) {
            return RET_FAILED;
        }
        if (got < length && !allowShort) {
            return RET_OUT_OF_RANGE;
        }
    }
    if (!skipChecksum && DL_CalcChecksum(buffer, length) != header->ulChecksum) {
        return RET_CHECKSUM;
    }
    return RET_OK;
}

eReturnCode EncodeCompressed(const BYTE* data, ULONG length, unsigned literalPrefix, unsigned minRun,
                             std::vector<BYTE>* body) {
    if (minRun < 4) {
        return RET_OUT_OF_RANGE;
    }
    body->clear();
    ULONG literalStart = 0;
    ULONG i = (literalPrefix == 0 || literalPrefix > length) ? 0 : literalPrefix;
    while (i < length) {
        ULONG j = i + 1;
        while (j < length && data[j] == data[i]) {
            ++j;
        }
        if (j - i >= minRun) {
            if (i > literalStart) {
                AppendRecord(body, kRecordLiteral, 0, i - literalStart);
                body->insert(body->end(), data + literalStart, data + i);
            }
            AppendRecord(body, kRecordRun, data[i], j - i);
            literalStart = j;
        }
        i = j;
    }
    if (literalStart < length) {
        AppendRecord(body, kRecordLiteral, 0, length - literalStart);
        body->insert(body->end(), data + literalStart, data + length);
    }
    return RET_OK;
}

}  // namespace datastore

