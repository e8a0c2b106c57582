// FPGA configuration download, header scan and register checks.
#include "hardware/Fpga.h"

#include <new>

#include "DriverHandles.h"
#include "TraceLog.h"
#include "diagnostics/Log.h"
#include "driverapi/BoardDrivers.h"
#include "platform/driver.h"
#include "platform/file.h"
#include "platform/time.h"

const sFPGA_REG_DEFAULT g_asFpgaRegDefaults[FPGA_REG_DEFAULT_COUNT] = {
    {L"b0", 0x00, 0x000FFFFF, 0x000FFFFF},
    {L"a1", 0x02, 0x000FFFFF, 0x00000000},
    {L"Nb", 0x04, 0x3FFFFFFF, 0x00000008},
    {L"shift", 0x06, 0x0000001F, 0x00000003},
    {L"THR", 0x08, 0xFFFFFFFF, 0x00000400},
    {L"POS_EDGE", 0x0A, 0x00000001, 0x00000001},
    {L"ms", 0x0C, 0x00000003, 0x00000000},
    {L"TR_On", 0x10, 0x00000001, 0x00000001},
    {L"TR_Recording", 0x12, 0x00000001, 0x00000001},
    {L"TR_Auto_Stop_Trigger", 0x18, 0x00000003, 0x00000000},
    {L"TR_Auto_Stop_Counter", 0x1A, 0x7FFFFFFF, 0x00010000},
    {L"DB_On", 0x1C, 0x00000001, 0x00000000},
    {L"DB_Nw", 0x22, 0x000003FF, 0x00000004},
    {L"FPGA_DEFAULTS", 0x3E, 0x00000001, 0x00000000},
};

namespace {

constexpr const wchar_t* kCodeInfoFile = L"\\FPGAcodeInfo.txt";
constexpr int kCodeInfoFlags = LOGFLAG_NEWFILE | LOGFLAG_DATETIME;
// Status taken when the download call itself fails.
constexpr WORD kStatusCallFailed = 0xFFFF;

DWORD ReadOrZero(WORD reg) {
    DWORD value = 0;
    if (FPGA_RegRead(reg, &value) != RET_OK) value = 0;
    return value;
}

// The file handle and the image of one download, released on every way out.
class DownloadFile {
public:
    ~DownloadFile() {
        delete[] m_pImage;
        if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    }
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    BYTE* m_pImage = nullptr;
};

}  // namespace

eReturnCode FPGA_RegWrite(WORD reg, DWORD value) {
    if (!HWD_IsOpen(g_hFpga)) return RET_FAILED;
    sFPGA_REG_IN in{};
    in.usRegister = reg;
    in.ulValue = value;
    sFPGA_OUT out{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(g_hFpga, IOCTL_FPGA_REG_WRITE, &in, sizeof in, &out, sizeof out, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

eReturnCode FPGA_RegRead(WORD reg, DWORD* value) {
    if (value == nullptr) return RET_OUT_OF_RANGE;
    if (!HWD_IsOpen(g_hFpga)) return RET_FAILED;
    sFPGA_REG_IN in{};
    in.usRegister = reg;
    sFPGA_OUT out{};
    DWORD returned = 0;
    if (!DeviceIoControl(g_hFpga, IOCTL_FPGA_REG_READ, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
        return RET_FAILED;
    }
    *value = out.ulValue;
    return RET_OK;
}

eReturnCode FPGA_ParseBitHeader(const BYTE* image, DWORD imageSize, sFPGA_BIT_INFO* info) {
    if (info != nullptr) *info = sFPGA_BIT_INFO{};
    if (image == nullptr || info == nullptr) return RET_CHECK_FAILED;

    // The walk goes byte by byte; a key letter moves it to the first character of its text,
    // which is walked as well, so key letters inside a text count as keys too and the
    // field's stored length is never used. The first 'e' ends the walk.
    sFPGA_BIT_INFO found{};
    const BYTE** slots[4] = {&found.pDesign, &found.pPart, &found.pDate, &found.pTime};
    bool seen[4] = {false, false, false, false};
    DWORD skipped = 0;
    DWORD pos = 0;
    for (;;) {
        // An image that ends before its 'e' key holds no configuration data.
        if (pos >= imageSize) return RET_CHECK_FAILED;
        const BYTE b = image[pos];
        if (b == 'e') break;
        if (b >= 'a' && b <= 'd') {
            if (imageSize - pos < 3) return RET_CHECK_FAILED;
            *slots[b - 'a'] = image + pos + 3;
            seen[b - 'a'] = true;
            pos += 3;
            continue;
        }
        if (skipped > FPGA_HEADER_SCAN_LIMIT) return RET_OUT_OF_RANGE;
        ++skipped;
        ++pos;
    }
    for (bool key : seen) {
        if (!key) return RET_CHECK_FAILED;
    }
    // The 'e' key is followed by the 32-bit length, most significant byte first, and the
    // data. A length beyond the end of the image would have the driver read past it.
    const DWORD after = imageSize - pos - 1;
    if (after < 4) return RET_CHECK_FAILED;
    const BYTE* length = image + pos + 1;
    const DWORD dataLength = (static_cast<DWORD>(length[0]) << 24) | (static_cast<DWORD>(length[1]) << 16) |
                             (static_cast<DWORD>(length[2]) << 8) | static_cast<DWORD>(length[3]);
    if (dataLength > after - 4) return RET_CHECK_FAILED;
    found.pData = length + 4;
    found.ulDataLength = dataLength;
    *info = found;

    // The information file of the configuration starts empty at every download: creating
    // the log object with the new-file flag empties it, and nothing is written to it.
    CLog* codeInfo = new (std::nothrow) CLog(kCodeInfoFile, nullptr, kCodeInfoFlags);
    delete codeInfo;
    return RET_OK;
}

eReturnCode FPGA_Download(const wchar_t* path) {
    DownloadFile file;
    file.m_hFile = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
    if (file.m_hFile == INVALID_HANDLE_VALUE) {
        HWD_TraceLine(L"File open error %s", path);
        return RET_FAILED;
    }
    const DWORD size = GetFileSize(file.m_hFile, nullptr);
    if (size == INVALID_FILE_SIZE) {
        HWD_TraceLine(L"FPGA Read file size error %s", path);
        return RET_FAILED;
    }
    // The file is held in memory once; the driver gets the address of the data in it.
    file.m_pImage = new (std::nothrow) BYTE[size == 0 ? 1 : size];
    if (file.m_pImage == nullptr) {
        HWD_TraceLine(L"FPGA Memory allocation error %s", path);
        return RET_TOO_LARGE;
    }
    DWORD read = 0;
    if (!ReadFile(file.m_hFile, file.m_pImage, size, &read, nullptr) || read != size) {
        HWD_TraceLine(L"FPGA Read file error %s", path);
        return RET_FAILED;
    }

    sFPGA_BIT_INFO info{};
    const eReturnCode scan = FPGA_ParseBitHeader(file.m_pImage, size, &info);
    if (scan != RET_OK) {
        // Without a usable header there is no data address or length to give the driver.
        HWD_TraceLine(L"FPGA header error %s", path);
        return scan;
    }
    if (!HWD_IsOpen(g_hFpga)) return RET_CHECK_FAILED;

    sFPGA_DOWNLOAD_IN in{};
    in.pData = info.pData;
    in.ulLength = info.ulDataLength;
    sFPGA_OUT out{};
    DWORD returned = 0;
    WORD status = kStatusCallFailed;
    if (DeviceIoControl(g_hFpga, IOCTL_FPGA_DOWNLOAD, &in, sizeof in, &out, sizeof out, &returned, nullptr)) {
        status = out.usStatus;
    }
    switch (status) {
        case FPGA_STATUS_PROGRAMMED:
            return RET_OK;
        case FPGA_STATUS_CLEAR_TIMEOUT:
            HWD_TraceLine(L"FPGA clear mem error (timeout) %s", path);
            return RET_TIMEOUT;
        case FPGA_STATUS_CHECKSUM_ERROR:
            HWD_TraceLine(L"FPGA checksum error %s", path);
            return RET_CHECKSUM;
        case FPGA_STATUS_STARTUP_TIMEOUT:
            HWD_TraceLine(L"FPGA startup error (timeout) %s", path);
            return RET_STARTUP_TIMEOUT;
        default:
            HWD_TraceLine(L"FPGA programming failed %s", path);
            return RET_FAILED;
    }
}

eReturnCode FPGA_SetParaDefault(bool extra) {
    FPGA_RegWrite(FPGA_REG_DEFAULTS, 1);
    FPGA_RegWrite(FPGA_REG_DEFAULTS, 0);
    if (extra) {
        FPGA_RegWrite(FPGA_REG_TR_ON, 0);
        FPGA_RegWrite(FPGA_REG_DB_ON, 1);
    }
    return RET_OK;
}

eReturnCode FPGA_CheckDefaultValues() {
    eReturnCode result = RET_OK;
    for (const sFPGA_REG_DEFAULT& entry : g_asFpgaRegDefaults) {
        const DWORD masked = ReadOrZero(entry.ucRegister) & entry.ulMask;
        if (masked != entry.ulDefault) {
            HWD_TraceLine(L"Reg[0x%X] %s = 0x%X default = 0x%X", static_cast<unsigned>(entry.ucRegister),
                          entry.wszName, masked, entry.ulDefault);
            result = RET_CHECK_FAILED;
        }
    }
    const DWORD first = ReadOrZero(FPGA_REG_TRACE_ADDRESS);
    Sleep(10);
    const DWORD second = ReadOrZero(FPGA_REG_TRACE_ADDRESS);
    if (first == second) {
        HWD_TraceLine(L"FPGA not running (same Tr Address after a while)%d == %d", static_cast<int>(first),
                      static_cast<int>(second));
        result = RET_CHECK_FAILED;
    }
    return result;
}
