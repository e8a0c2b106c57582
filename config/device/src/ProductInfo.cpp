// The product information record in the CPU module EEPROM and its backup "DevConfig.ini".
#include <cstring>
#include <cwchar>

#include "IniConvert.h"
#include "config/ConfigPaths.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "config/Variants.h"
#include "hardware/DriverAccess.h"
#include "platform/file.h"
#include "platform/text.h"

sPRODUCT_INFO g_sProductInfo = {};

namespace {

// The variant table's texts are taken with this bound, so at most 14 characters.
constexpr std::size_t kVariantTextBound = 15;
constexpr std::size_t kDisplayTextChars = 31;

// Reads `length` bytes of the chip into `bytes`; a failed read leaves them zero, so that
// nothing of an earlier content or of a torn transfer is taken for the record.
eReturnCode ReadArea(unsigned address, BYTE* bytes, unsigned length) {
    std::memset(bytes, 0, length);
    const eReturnCode result = EEPROM_Read(sCpuModulEeprom, address, length, bytes, length);
    if (result != RET_OK) std::memset(bytes, 0, length);
    return result;
}

// A bounded copy of a whole text into a field of N characters: a text of N or more
// characters is not copied and leaves the field empty.
template <std::size_t N>
void SetField(wchar_t (&field)[N], const wchar_t* text) {
    if (FAILED(StringCchCopyW(field, N, text))) field[0] = L'\0';
}

// "%hu.%hu.%hu" into the date; numbers the text does not reach keep their values.
void ScanDate(const wchar_t* text, WORD (&date)[3]) { config_detail::ScanTriple(text, L'.', 0, date); }

void RefreshFromParameters(sPRODUCT_INFO* record) {
    StringCchCopyNW(record->wszFirmwareVersion, 21, g_wstrFIRMWARE_VERSION, 20);
    for (int i = 0; i < 3; ++i) record->ausFirmwareDate[i] = g_sFIRMWARE_DATE.aus[i];
    DL_RefreshProductTexts(record);
}

int DevConfigEntry(const wchar_t* section, const wchar_t* key, const wchar_t* value, void* context) {
    sPRODUCT_INFO* record = static_cast<sPRODUCT_INFO*>(context);
    if (std::wcscmp(section, L"Product") == 0) {
        if (std::wcscmp(key, L"ID") == 0) SetField(record->wszProductId, value);
        return 0;
    }
    if (std::wcscmp(section, L"Device") != 0) return 0;
    if (std::wcscmp(key, L"ProductName") == 0) {
        SetField(record->wszProductName, value);
    } else if (std::wcscmp(key, L"SerialNo") == 0) {
        SetField(record->wszSerialNo, value);
    } else if (std::wcscmp(key, L"CalDate") == 0) {
        WORD* date = record->ausCalDate;
        ScanDate(value, record->ausCalDate);
        if (date[0] == 0 || date[1] == 0) {
            date[0] = 1;
            date[1] = 1;
        }
    } else if (std::wcscmp(key, L"CalDueDate") == 0) {
        WORD* date = record->ausCalDueDate;
        ScanDate(value, record->ausCalDueDate);
        if (date[0] == 0 || date[1] == 0) {
            date[0] = 1;
            date[1] = 1;
            date[2] = 0;
        }
    }
    return 0;
}

bool DevConfigPath(wchar_t* path) {
    return DL_BuildFilePath(path, g_wstrDL_DEVICE_PATHNAME, nullptr, DL_DEVCONFIG_FILE, nullptr);
}

}  // namespace

eReturnCode DL_ReadProductInfo(sPRODUCT_INFO* record) {
    if (record == nullptr) return RET_OUT_OF_RANGE;
    BYTE header[DL_RECORD_HEADER_BYTES];
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    // A header that cannot be read is a record marked absent.
    ReadArea(DL_EEPROM_PRODUCT_HEADER, header, sizeof(header));
    eReturnCode result = ReadArea(DL_EEPROM_PRODUCT_INFO, bytes, sizeof(bytes));

    sDL_RECORD_HEADER decoded{};
    DL_DecodeRecordHeader(header, &decoded);
    const eReturnCode check = DL_CheckProductInfo(decoded, bytes);
    if (check == RET_WRONG_TYPE || (result == RET_OK && check != RET_OK)) result = check;
    if (result == RET_OK) {
        DL_DecodeProductInfo(bytes, record);
    } else {
        DL_ClearProductInfo(record);
    }
    RefreshFromParameters(record);
    return result;
}

eReturnCode DL_WriteProductInfo(sPRODUCT_INFO* record) {
    if (record == nullptr) return RET_OUT_OF_RANGE;
    RefreshFromParameters(record);
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(*record, bytes);
    BYTE header[DL_RECORD_HEADER_BYTES];
    DL_EncodeRecordHeader({DL_RECORD_PRESENT, DL_CalcChecksum(bytes, sizeof(bytes)), DL_PRODUCT_INFO_BYTES}, header);
    // The header goes first: a write cut after it leaves a checksum that does not match the
    // record, which the next start restores from "DevConfig.ini".
    const eReturnCode headerResult = EEPROM_Write(sCpuModulEeprom, DL_EEPROM_PRODUCT_HEADER, header, sizeof(header));
    const eReturnCode recordResult = EEPROM_Write(sCpuModulEeprom, DL_EEPROM_PRODUCT_INFO, bytes, sizeof(bytes));
    return headerResult != RET_OK ? headerResult : recordResult;
}

void DL_RefreshProductTexts(sPRODUCT_INFO* record) {
    if (record == nullptr) return;
    const wchar_t* product = record->wszProductName;
    wchar_t text[kVariantTextBound];
    GetVariantPrefix(product, text, kVariantTextBound);
    StringCchCopyW(record->wszPrefix, 16, text);
    GetVariantName(product, text, kVariantTextBound);
    StringCchCopyW(record->wszDisplayName, 16, text);

    if (product[0] == L'\0') {
        // A record that failed to read names no product: there is nothing to display.
        record->wszDisplayText[0] = L'\0';
    } else if (record->wszDisplayName[0] == L'\0' || g_eDeviceType == DEVICE_TYPE_QRT) {
        StringCchPrintfW(record->wszDisplayText, kDisplayTextChars, L"%s", product);
    } else {
        StringCchPrintfW(record->wszDisplayText, kDisplayTextChars, L"%s (%s)", record->wszDisplayName, product);
    }
}

eReturnCode DL_ImportDevConfigIni(sPRODUCT_INFO* record) {
    if (record == nullptr) return RET_OUT_OF_RANGE;
    const WORD unset[3] = {1, 1, 0};
    std::memcpy(record->ausCalDate, unset, sizeof(unset));
    std::memcpy(record->ausCalDueDate, unset, sizeof(unset));
    wchar_t path[MAX_PATH];
    if (!DevConfigPath(path) ||
        !ParseIniFile(path, static_cast<INI_PARSE_CALLBACK>(&DevConfigEntry), INI_DEFAULT_LINE_SIZE, record)) {
        return RET_CHECK_FAILED;
    }
    DL_RefreshProductTexts(record);
    return RET_OK;
}

void DL_UpdateDevConfIniFilesToEEprom(bool deleteFile, sDL_DEVCONFIG_UPDATE* outcome) {
    sDL_DEVCONFIG_UPDATE done{DEVCONFIG_RECORD_VALID, RET_OK, RET_OK};
    sPRODUCT_INFO record;
    done.eStoredRecord = DL_ReadProductInfo(&record);
    if (done.eStoredRecord != RET_OK) {
        done.eResult = DL_ImportDevConfigIni(&record);
        if (done.eResult != RET_OK) {
            done.eOutcome = DEVCONFIG_FILE_UNREADABLE;
        } else {
            // The file names the product by its display name; the record holds its section.
            wchar_t displayName[16];
            StringCchCopyW(displayName, 16, record.wszProductName);
            if (!FindVariantByName(record.wszProductName, displayName, 16)) {
                done.eOutcome = DEVCONFIG_UNKNOWN_PRODUCT;
            } else {
                done.eResult = DL_WriteProductInfo(&record);
                done.eOutcome = done.eResult == RET_OK ? DEVCONFIG_RESTORED : DEVCONFIG_WRITE_FAILED;
                if (deleteFile && done.eResult == RET_OK) DL_DeleteDevConfigIni();
            }
        }
    }
    if (outcome != nullptr) *outcome = done;
}

void DL_UpdateDevConfIniFilesToEEprom(bool deleteFile) { DL_UpdateDevConfIniFilesToEEprom(deleteFile, nullptr); }

eReturnCode DL_DeleteDevConfigIni() {
    wchar_t path[MAX_PATH];
    if (DevConfigPath(path)) DeleteFileW(path);
    return RET_OK;
}

eReturnCode DL_GetProductName(wchar_t* buffer, int size) {
    const eReturnCode result = DL_ReadProductInfo(&g_sProductInfo);
    if (buffer != nullptr && size > 0 &&
        FAILED(StringCchCopyW(buffer, static_cast<std::size_t>(size), g_sProductInfo.wszProductName))) {
        buffer[0] = L'\0';
    }
    return result;
}

eReturnCode DL_ReadDeviceSettings(sDEVICE_SETTINGS* settings) {
    if (settings == nullptr) return RET_OUT_OF_RANGE;
    BYTE header[DL_RECORD_HEADER_BYTES];
    BYTE bytes[DL_DEVICE_SETTINGS_BYTES];
    ReadArea(DL_EEPROM_SETTINGS_HEADER, header, sizeof(header));
    const eReturnCode read = ReadArea(DL_EEPROM_SETTINGS, bytes, sizeof(bytes));
    sDL_RECORD_HEADER decoded{};
    DL_DecodeRecordHeader(header, &decoded);
    const eReturnCode check = DL_DecodeDeviceSettings(decoded, bytes, settings);
    if (check != RET_OK) return check;
    if (read != RET_OK) {
        // Zeroed bytes can pass the check (a record of length 0): the identifier read is not
        // the stored one, so the default stays.
        StringCchCopyW(settings->wszBatteryId, DL_DEVICE_SETTINGS_BYTES / 2, DL_DEFAULT_BATTERY_ID);
    }
    return read;
}
