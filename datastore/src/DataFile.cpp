#include "datastore/DataFile.h"

#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"

namespace {

class CFileSource : public datastore::IByteSource {
public:
    explicit CFileSource(HANDLE file) : m_hFile(file) {}
    bool Read(void* buffer, DWORD bytes, DWORD* got) override {
        *got = 0;
        return ReadFile(m_hFile, buffer, bytes, got, nullptr) != FALSE;
    }

private:
    HANDLE m_hFile;
};

// Opens the file for reading, notes its creation time and hands it to `read`.
template <class Read>
eReturnCode ReadOpenedFile(const wchar_t* path, FILETIME* created, Read read) {
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return RET_FILE_OPEN;
    }
    GetFileTime(file, created, nullptr, nullptr);
    CFileSource source(file);
    eReturnCode rc = read(source);
    CloseHandle(file);
    return rc;
}

}  // namespace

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
    const ULONG expected = m_sHeader.ulType;
    return ReadOpenedFile(m_wszPath, &m_ftCreated, [&](CFileSource& source) {
        return datastore::ReadContainer(source, expected, m_pbData, m_ulCapacity, skipChecksum, allowShort, &m_sHeader);
    });
}

eReturnCode CDataFile::ReadHeader() {
    const ULONG expected = m_sHeader.ulType;
    return ReadOpenedFile(m_wszPath, &m_ftCreated, [&](CFileSource& source) {
        return datastore::ReadContainerHeader(source, expected, &m_sHeader);
    });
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

    // Header and data in one write: with write-through each write waits for the flash.
    const BYTE* body = compressedBody != nullptr ? compressedBody->data() : m_pbData;
    const DWORD bodyBytes = compressedBody != nullptr ? static_cast<DWORD>(compressedBody->size()) : m_ulCapacity;
    std::vector<BYTE> image(datastore::kContainerHeaderBytes + bodyBytes);
    datastore::EncodeHeader(m_sHeader, image.data());
    if (bodyBytes > 0) std::memcpy(image.data() + datastore::kContainerHeaderBytes, body, bodyBytes);
    DWORD written = 0;
    eReturnCode rc = RET_OK;
    if (!WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr)) {
        rc = RET_FAILED;
    } else if (written < datastore::kContainerHeaderBytes) {
        rc = RET_CHECK_FAILED;
    } else if (written < image.size()) {
        rc = RET_FAILED;
    }
    CloseHandle(file);
    if (rc != RET_OK) {
        // A partial container would read back as damaged; remove it so the reader finds it
        // missing instead.
        DeleteFileW(m_wszPath);
    }
    return rc;
}
