// The records of the CPU module's serial EEPROM ("CPU-Modul EEPROM", 4096 bytes): the
// product information, the device settings and the checksum slots of the three data stores.
//
// Layout (all integers little-endian, texts zero-terminated UTF-16LE whose width includes the
// terminator; the other areas of the chip are not used here):
//
//   offset  length  content
//        0       8  checksum slot of the data logger store
//       16       8  checksum slot of the demodulation recording store
//       32       8  checksum slot of the screenshot store
//      160      32  product information header
//      192     318  product information record
//     1312      32  device settings header
//     1344      64  device settings record
//
// In memory the records are host structures with wchar_t texts; the Encode / Decode
// functions convert to and from the chip's bytes. Results: 0, 414 record marked absent,
// 418 checksum or length wrong, or the EEPROM access error of the driver layer. A header or
// record whose read fails counts as absent (zeroed), never as whatever the buffer held.
#pragma once

#include <cstddef>

#include "config/ReturnCode.h"
#include "platform/windef.h"

// ---- Areas ---------------------------------------------------------------------------------

constexpr unsigned DL_EEPROM_BYTES = 4096;
constexpr unsigned DL_EEPROM_PRODUCT_HEADER = 160;
constexpr unsigned DL_EEPROM_PRODUCT_INFO = 192;
constexpr unsigned DL_EEPROM_SETTINGS_HEADER = 1312;
constexpr unsigned DL_EEPROM_SETTINGS = 1344;

constexpr unsigned DL_RECORD_HEADER_BYTES = 32;
constexpr unsigned DL_PRODUCT_INFO_BYTES = 318;
constexpr unsigned DL_DEVICE_SETTINGS_BYTES = 64;
constexpr unsigned DL_CHECKSUM_SLOT_BYTES = 8;

// The marker of a record that is present.
constexpr ULONG DL_RECORD_PRESENT = 1;

// The three checksum slots, in the order of the chip.
enum eDL_STORE_SLOT : int {
    DL_SLOT_DATALOGGER = 0,   // offset 0
    DL_SLOT_DEMODWAVE = 1,    // offset 16
    DL_SLOT_SCREENSHOTS = 2,  // offset 32
};
constexpr int DL_STORE_SLOT_COUNT = 3;
// Offset of a slot on the chip.
constexpr unsigned DL_SlotOffset(eDL_STORE_SLOT slot) { return 16u * static_cast<unsigned>(slot); }

// ---- Records -------------------------------------------------------------------------------

// The 32-byte header in front of both records; 12 reserved bytes are written as zero and
// never read.
struct sDL_RECORD_HEADER {
    ULONG ulMarker;    // 1 when the record is present
    ULONG ulChecksum;  // DL_CalcChecksum of the record
    ULONG ulLength;    // 318 for the product information, at most 64 for the device settings
};

// The product information record (318 bytes on the chip; byte offsets in the comments).
struct sPRODUCT_INFO {
    wchar_t wszProductName[16];      // 0: section name of the product in "Variants.ini"
    wchar_t wszProductId[16];        // 32: "ID" of "Product" in "DevConfig.ini"
    wchar_t wszSerialNo[16];         // 64
    BYTE abReserved1[34];            // 96: kept as it was read
    wchar_t wszFirmwareVersion[21];  // 130: g_wstrFIRMWARE_VERSION
    wchar_t wszDisplayText[31];      // 172: derived by DL_RefreshProductTexts
    BYTE abReserved2[2];             // 234
    wchar_t wszDisplayName[16];      // 236: "name" of the product (at most 14 characters)
    wchar_t wszPrefix[16];           // 268: "prefix" of the product (at most 14 characters)
    WORD ausFirmwareDate[3];         // 300: g_sFIRMWARE_DATE
    WORD ausCalDate[3];              // 306: "CalDate"
    WORD ausCalDueDate[3];           // 312: "CalDueDate"; outside the checksum
};

// The device settings record (at most 64 bytes on the chip): it begins with the battery
// identifier, after which the battery description file "<identifier>.bci" is named.
struct sDEVICE_SETTINGS {
    wchar_t wszBatteryId[DL_DEVICE_SETTINGS_BYTES / 2];
};
inline constexpr const wchar_t* DL_DEFAULT_BATTERY_ID = L"4410_62_07";

// The sum, modulo 2^32, of the first floor(length / 4) little-endian 32-bit words of
// `data`; the last length mod 4 bytes do not count. Defined with the store layouts
// (datastore), whose containers and TOC checksums are built from it too.
ULONG DL_CalcChecksum(const void* data, std::size_t length);

// ---- Byte forms ----------------------------------------------------------------------------

void DL_EncodeRecordHeader(const sDL_RECORD_HEADER& header, BYTE* bytes);  // 32 bytes
void DL_DecodeRecordHeader(const BYTE* bytes, sDL_RECORD_HEADER* header);
// Texts are written with a terminator inside their width (a longer text is cut at a
// character boundary); the bytes after a text's terminator are zero.
void DL_EncodeProductInfo(const sPRODUCT_INFO& record, BYTE* bytes);  // 318 bytes
// A text without terminator inside its width keeps what fits the field with one.
void DL_DecodeProductInfo(const BYTE* bytes, sPRODUCT_INFO* record);
// All zero except the calibration date 1, 1, 0 and the calibration due date 1, 1, 0.
void DL_ClearProductInfo(sPRODUCT_INFO* record);
// 0 when the header marks the 318 record bytes present with their checksum; 414 when the
// marker is not 1, 418 when the checksum differs.
eReturnCode DL_CheckProductInfo(const sDL_RECORD_HEADER& header, const BYTE* record);
// The battery identifier of the 64 record bytes when the header is valid for them (marker
// 1, length at most 64, checksum over that length): 0. Otherwise the default identifier and
// 414 (marker not 1) or 418 (length or checksum wrong).
eReturnCode DL_DecodeDeviceSettings(const sDL_RECORD_HEADER& header, const BYTE* record,
                                    sDEVICE_SETTINGS* settings);
void DL_EncodeDeviceSettings(const sDEVICE_SETTINGS& settings, BYTE* bytes);  // 64 bytes

// A slot holds the value and its check word: the complement of the value, or 0 for the
// value 0. It is valid only when the check word is the complement, so a cleared slot (two
// zero words) and an erased one (all 0xFF) never are.
void DL_EncodeChecksumSlot(ULONG value, BYTE* bytes);  // 8 bytes
// 0 and the value when valid; 418 and 0 otherwise.
eReturnCode DL_DecodeChecksumSlot(const BYTE* bytes, ULONG* value);

// Everything the chip's image says, for the technicians' tool: each area as stored, and
// whether it is valid. Bytes beyond `size` read as an erased chip (0xFF).
struct sDL_EEPROM_CONTENTS {
    sDL_RECORD_HEADER sProductHeader;
    ULONG ulProductChecksum;   // computed over the stored record
    eReturnCode eProduct;      // DL_CheckProductInfo
    sPRODUCT_INFO sProduct;    // as stored, also when not valid
    sDL_RECORD_HEADER sSettingsHeader;
    ULONG ulSettingsChecksum;  // computed over the stored length (0 when it exceeds 64)
    eReturnCode eSettings;     // DL_DecodeDeviceSettings
    sDEVICE_SETTINGS sSettings;      // what the programs use: the default when not valid
    wchar_t wszStoredBatteryId[DL_DEVICE_SETTINGS_BYTES / 2];  // as stored
    ULONG aulSlotValue[DL_STORE_SLOT_COUNT];
    ULONG aulSlotCheck[DL_STORE_SLOT_COUNT];
    eReturnCode aeSlot[DL_STORE_SLOT_COUNT];
};
void DL_DecodeEepromImage(const BYTE* image, std::size_t size, sDL_EEPROM_CONTENTS* contents);

// ---- Product information -------------------------------------------------------------------
// Every function needs I2C bus 2 opened (I2C_Init(2)); before that the EEPROM accesses fail.

// 0 when the stored record is valid; otherwise the record is cleared and the result is 414
// (marker not 1), 418 (checksum wrong) or the EEPROM error of the record read. The firmware
// version, firmware date and the derived texts are refreshed in every case.
eReturnCode DL_ReadProductInfo(sPRODUCT_INFO* record);
// Refreshes the derived fields as the read does, then writes the header (marker 1, checksum,
// length 318) and the record. The first failure of the two writes, otherwise 0.
eReturnCode DL_WriteProductInfo(sPRODUCT_INFO* record);
// Prefix and display name from the variant table (each at most 14 characters; the variant
// "unknown" when the product is not listed, empty without a table) and the display text:
// the product name for a QRT device or without display name, else "<display name> (<product
// name>)", at most 30 characters. An empty product name (a record that failed to read) gives
// an empty display text.
void DL_RefreshProductTexts(sPRODUCT_INFO* record);
// Sets both calibration dates to 1, 1, 0, then fills the fields that "DevConfig.ini" in the
// device directory names and refreshes the texts. 407 when the file cannot be opened.
eReturnCode DL_ImportDevConfigIni(sPRODUCT_INFO* record);

// What DL_UpdateDevConfIniFilesToEEprom did.
enum eDL_DEVCONFIG_OUTCOME : int {
    DEVCONFIG_RECORD_VALID = 0,     // the stored record was valid and stays
    DEVCONFIG_RESTORED = 1,         // the record was written from "DevConfig.ini"
    DEVCONFIG_FILE_UNREADABLE = 2,  // no "DevConfig.ini" to restore from
    DEVCONFIG_UNKNOWN_PRODUCT = 3,  // its "ProductName" is the "name" of no product
    DEVCONFIG_WRITE_FAILED = 4,     // the EEPROM write failed
};
struct sDL_DEVCONFIG_UPDATE {
    eDL_DEVCONFIG_OUTCOME eOutcome;
    eReturnCode eStoredRecord;  // what DL_ReadProductInfo found
    eReturnCode eResult;        // of the import or the write; 0 otherwise
};
// Restores an invalid product record from "DevConfig.ini": a valid stored record is never
// replaced. The file's "ProductName" is the product's display name, which the variant table
// turns into the product's section name; a name without product, or whose section name does
// not fit the field, leaves the EEPROM untouched. With deleteFile the file is deleted after a
// successful write. The second form reports what happened (for the start-up log, which is
// not open yet when the programs call this).
void DL_UpdateDevConfIniFilesToEEprom(bool deleteFile);
void DL_UpdateDevConfIniFilesToEEprom(bool deleteFile, sDL_DEVCONFIG_UPDATE* outcome);
// Deletes "DevConfig.ini" from the device directory; always 0.
eReturnCode DL_DeleteDevConfigIni();

// The calling program's own product information record, filled by DL_GetProductName.
extern sPRODUCT_INFO g_sProductInfo;
// DL_ReadProductInfo into g_sProductInfo, then its product name into `buffer` (empty after a
// failed read, and when the name does not fit `size`). The read's result.
eReturnCode DL_GetProductName(wchar_t* buffer, int size);

// ---- Device settings -----------------------------------------------------------------------

// The stored battery identifier: 0, or the default identifier with 414 / 418 (as
// DL_DecodeDeviceSettings) or with the EEPROM error of a failed read.
eReturnCode DL_ReadDeviceSettings(sDEVICE_SETTINGS* settings);
// Writes the record (header with marker, checksum and length 64 first, then the record), as
// the firmware does when the user chose another battery. The first failure of the two
// writes, otherwise 0; 404 for a null record.
eReturnCode DL_SetDevSettings(const sDEVICE_SETTINGS* settings);

// ---- Store checksum slots ------------------------------------------------------------------
// The stores receive these as their checksum callbacks. Failures are written to the trace
// log ("EEPROM write datalogger checksum failed", "EEPROM read demod wave checksum failed",
// ...) when it is open.

// Stores value and check word with one 8-byte write.
eReturnCode DL_WriteStoreChecksum(eDL_STORE_SLOT slot, ULONG value);
// 0 with the stored value; 418 with 0 when the slot is not valid; the EEPROM error with 0.
eReturnCode DL_ReadStoreChecksum(eDL_STORE_SLOT slot, ULONG* value);
// Writes two zero words, so that the slot reads as not valid.
eReturnCode DL_ClearStoreChecksum(eDL_STORE_SLOT slot);
