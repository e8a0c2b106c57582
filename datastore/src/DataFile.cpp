#include "datastore/DataFile.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/text.h"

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

class CFileSource : public IByteSource {
public:
    explicit CFileSource(HANDLE file) : m_hFile(file) {}
    bool Read(void* buffer, DWORD bytes, DWORD* got) override {
        *got = 0;
        return ReadFile(m_hFile, buffer, bytes, got, nullptr) != FALSE;
    }

private:
    HANDLE m_hFile;
};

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

CDataFile::CDataFile() : m_wszPath{}, m_sHeader{}, m_pbData(nullptr), m_ulCapacity(0), m_ftCreated{} {}

CDataFile::CDataFile(const wchar_t* path, void* buffer, ULONG capacity, ULONG type) : CDataFile() {
    SetPath(path);
    SetBuffer(buffer, capacity);
    m_sHeader.ulType = type;
}

eReturnCode CDataFile::SetPath(const wchar_t* path) {
    if (path == nullptr || FAILED(StringCchCopyW(m_wszPath, MAX_PATH, path))) {
        m_wszPath[0] = L'\0';
        return RET_OUT_OF_RANGE;
    }
    return RET_OK;
}

void CDataFile::SetBuffer(void* buffer, ULONG capacity) {
    m_pbData = static_cast<BYTE*>(buffer);
    m_ulCapacity = buffer != nullptr ? capacity : 0;
}

eReturnCode CDataFile::Read(bool skipChecksum, bool allowShort) {
    HANDLE file = CreateFileW(m_wszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return RET_FILE_OPEN;
    }
    GetFileTime(file, &m_ftCreated, nullptr, nullptr);
    datastore::CFileSource source(file);
    const ULONG expected = m_sHeader.ulType;
    eReturnCode rc = datastore::ReadContainer(source, expected, m_pbData, m_ulCapacity, skipChecksum, allowShort,
                                              &m_sHeader);
    CloseHandle(file);
    return rc;
}

eReturnCode CDataFile::ReadHeader() {
    HANDLE file = CreateFileW(m_wszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return RET_FILE_OPEN;
    }
    GetFileTime(file, &m_ftCreated, nullptr, nullptr);
    datastore::CFileSource source(file);
    const ULONG expected = m_sHeader.ulType;
    eReturnCode rc = datastore::ReadContainerHeader(source, expected, &m_sHeader);
    CloseHandle(file);
    return rc;
}

eReturnCode CDataFile::WritePlain() {
    m_sHeader.ulCompression = datastore::kCompressionPlain;
    return Write(nullptr);
}

eReturnCode CDataFile::WriteCompressed(unsigned literalPrefix, unsigned minRun) {
    std::vector<BYTE> body;
    eReturnCode rc = datastore::EncodeCompressed(m_pbData, m_ulCapacity, literalPrefix, minRun, &body);
    if (rc != RET_OK) {
        return rc;
    }
    m_sHeader.ulCompression = datastore::kCompressionComp;
    return Write(&body);
}

eReturnCode CDataFile::Write(const std::vector<BYTE>* compressedBody) {
    m_sHeader.ulLength = m_ulCapacity;
    m_sHeader.ulChecksum = DL_CalcChecksum(m_pbData, m_ulCapacity);
    std::memset(m_sHeader.abReserved, 0, sizeof(m_sHeader.abReserved));

    HANDLE file = CreateFileW(m_wszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_PATH_NOT_FOUND ? RET_FOLDER_MISSING : RET_FAILED;
    }
    GetFileTime(file, &m_ftCreated, nullptr, nullptr);

    BYTE header[datastore::kContainerHeaderBytes];
    datastore::EncodeHeader(m_sHeader, header);
    DWORD written = 0;
    eReturnCode rc = RET_OK;
    if (!WriteFile(file, header, sizeof(header), &written, nullptr)) {
        rc = RET_FAILED;
    } else if (written < sizeof(header)) {
        rc = RET_CHECK_FAILED;
    } else {
        const BYTE* body = compressedBody != nullptr ? compressedBody->data() : m_pbData;
        const DWORD bodyBytes = compressedBody != nullptr ? static_cast<DWORD>(compressedBody->size()) : m_ulCapacity;
        if (bodyBytes > 0 && (!WriteFile(file, body, bodyBytes, &written, nullptr) || written < bodyBytes)) {
            rc = RET_FAILED;
        }
    }
    CloseHandle(file);
    if (rc != RET_OK) {
        // A partial container would read back as damaged; remove it so the reader finds it
        // missing instead.
        DeleteFileW(m_wszPath);
    }
    return rc;
}
