// The byte forms of the CPU module EEPROM's records. Nothing here touches the chip, so the
// tool that decodes a device's EEPROM and the fuzz target use the same code as the programs.
#include <algorithm>
#include <cstring>

#include "config/DeviceInfo.h"
#include "platform/text.h"

namespace {

// Byte offsets inside the product information record.
constexpr std::size_t kProductName = 0;
// Each text takes two bytes per unit, so a field's width gives the next offset: 21 units from 130
// end at 172, and 31 units from there end at 234.
constexpr std::size_t kProductId = 32;
constexpr std::size_t kSerialNo = 64;
constexpr std::size_t kReserved1 = 96;
constexpr std::size_t kFirmwareVersion = 130;
constexpr std::size_t kDisplayText = 172;
constexpr std::size_t kReserved2 = 234;
constexpr std::size_t kDisplayName = 236;
constexpr std::size_t kPrefix = 268;
constexpr std::size_t kFirmwareDate = 300;
constexpr std::size_t kCalDate = 306;
constexpr std::size_t kCalDueDate = 312;
static_assert(kCalDueDate + 6 == DL_PRODUCT_INFO_BYTES);
// The reserved arrays must fill their gaps exactly, 34 and 2 bytes, because they are copied by
// their own size and would otherwise run into the next field.
static_assert(sizeof(sPRODUCT_INFO::abReserved1) == kFirmwareVersion - kReserved1);
static_assert(sizeof(sPRODUCT_INFO::abReserved2) == kDisplayName - kReserved2);

// Built from single bytes, so neither the host's byte order nor the alignment of p matters. The
// casts come before the shifts because a byte promoted to int could overflow when shifted by 24.
ULONG Load32(const BYTE* p) {
    return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
           (static_cast<ULONG>(p[3]) << 24);
}

// Lowest byte first: 318 (0x13E) is written as 3E 01 00 00.
void Store32(BYTE* p, ULONG value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

WORD Load16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

void Store16(BYTE* p, WORD value) {
    p[0] = static_cast<BYTE>(value & 0xFF);
    p[1] = static_cast<BYTE>(value >> 8);
}

// A text field of `N` UTF-16 units; the last unit always stays the terminator.
template <std::size_t N>
void EncodeText(const wchar_t (&text)[N], BYTE* bytes) {
    wchar_t bounded[N];
    // Reads at most N - 1 units and adds a terminator, so a field filled to its last unit is not
    // read past its end.
    StringCchCopyNW(bounded, N, text, N - 1);
    PLAT_WideToUtf16LE(bounded, bytes, N - 1);
    // The conversion gets only N - 1 units, so the last one is written here: bytes 30 and 31 of a
    // 16-unit field.
    bytes[2 * (N - 1)] = 0;
    bytes[2 * (N - 1) + 1] = 0;
}

template <std::size_t N>
void DecodeText(const BYTE* bytes, wchar_t (&text)[N]) {
    PLAT_Utf16LEToWide(bytes, N, text, N);
}

void EncodeDate(const WORD (&date)[3], BYTE* bytes) {
    for (int i = 0; i < 3; ++i) Store16(bytes + 2 * i, date[i]);
}

void DecodeDate(const BYTE* bytes, WORD (&date)[3]) {
    for (int i = 0; i < 3; ++i) date[i] = Load16(bytes + 2 * i);
}

}  // namespace

void DL_EncodeRecordHeader(const sDL_RECORD_HEADER& header, BYTE* bytes) {
    // The three words take 12 of the 32 bytes; this sets the other 20 to zero.
    std::memset(bytes, 0, DL_RECORD_HEADER_BYTES);
    Store32(bytes, header.ulMarker);
    Store32(bytes + 4, header.ulChecksum);
    Store32(bytes + 8, header.ulLength);
}

void DL_DecodeRecordHeader(const BYTE* bytes, sDL_RECORD_HEADER* header) {
    header->ulMarker = Load32(bytes);
    header->ulChecksum = Load32(bytes + 4);
    header->ulLength = Load32(bytes + 8);
}

void DL_EncodeProductInfo(const sPRODUCT_INFO& record, BYTE* bytes) {
    // The fields cover the record without gaps, so clearing matters at most behind short texts.
    // Those bytes count in the checksum and must not hold what the buffer held before.
    std::memset(bytes, 0, DL_PRODUCT_INFO_BYTES);
    EncodeText(record.wszProductName, bytes + kProductName);
    EncodeText(record.wszProductId, bytes + kProductId);
    EncodeText(record.wszSerialNo, bytes + kSerialNo);
    std::memcpy(bytes + kReserved1, record.abReserved1, sizeof(record.abReserved1));
    EncodeText(record.wszFirmwareVersion, bytes + kFirmwareVersion);
    EncodeText(record.wszDisplayText, bytes + kDisplayText);
    std::memcpy(bytes + kReserved2, record.abReserved2, sizeof(record.abReserved2));
    EncodeText(record.wszDisplayName, bytes + kDisplayName);
    EncodeText(record.wszPrefix, bytes + kPrefix);
    EncodeDate(record.ausFirmwareDate, bytes + kFirmwareDate);
    EncodeDate(record.ausCalDate, bytes + kCalDate);
    EncodeDate(record.ausCalDueDate, bytes + kCalDueDate);
}

void DL_DecodeProductInfo(const BYTE* bytes, sPRODUCT_INFO* record) {
    DecodeText(bytes + kProductName, record->wszProductName);
    DecodeText(bytes + kProductId, record->wszProductId);
    DecodeText(bytes + kSerialNo, record->wszSerialNo);
    // Carried over byte for byte, so that decoding and encoding a record leaves these bytes as
    // they were on the chip.
    std::memcpy(record->abReserved1, bytes + kReserved1, sizeof(record->abReserved1));
    DecodeText(bytes + kFirmwareVersion, record->wszFirmwareVersion);
    DecodeText(bytes + kDisplayText, record->wszDisplayText);
    std::memcpy(record->abReserved2, bytes + kReserved2, sizeof(record->abReserved2));
    DecodeText(bytes + kDisplayName, record->wszDisplayName);
    DecodeText(bytes + kPrefix, record->wszPrefix);
    DecodeDate(bytes + kFirmwareDate, record->ausFirmwareDate);
    DecodeDate(bytes + kCalDate, record->ausCalDate);
    DecodeDate(bytes + kCalDueDate, record->ausCalDueDate);
}

void DL_ClearProductInfo(sPRODUCT_INFO* record) {
    std::memset(record, 0, sizeof(*record));
    record->ausCalDate[0] = 1;
    record->ausCalDate[1] = 1;
    record->ausCalDueDate[0] = 1;
    record->ausCalDueDate[1] = 1;
}

// Works on the chip's bytes, not the decoded record, as decoding may drop what follows a
// terminator. The 318 bytes hold 79 whole 32-bit words, so the last two, the third word of the due
// date, do not count.
eReturnCode DL_CheckProductInfo(const sDL_RECORD_HEADER& header, const BYTE* record) {
    if (header.ulMarker != DL_RECORD_PRESENT) return RET_WRONG_TYPE;
    // The length field is not part of the check: the record has one size.
    return DL_CalcChecksum(record, DL_PRODUCT_INFO_BYTES) == header.ulChecksum ? RET_OK : RET_CHECKSUM;
}

eReturnCode DL_DecodeDeviceSettings(const sDL_RECORD_HEADER& header, const BYTE* record,
                                    sDEVICE_SETTINGS* settings) {
    eReturnCode result = RET_OK;
    // The order matters: the length is tested before the checksum is computed, because the sum
    // runs over the stored length. An erased header's 0xFFFFFFFF would lead it far beyond the 64
    // record bytes.
    if (header.ulMarker != DL_RECORD_PRESENT) {
        result = RET_WRONG_TYPE;
    } else if (header.ulLength > DL_DEVICE_SETTINGS_BYTES ||
               DL_CalcChecksum(record, header.ulLength) != header.ulChecksum) {
        result = RET_CHECKSUM;
    }
    if (result == RET_OK) {
        DecodeText(record, settings->wszBatteryId);
    } else {
        // The caller gets a usable identifier on failure too, so the result only tells where it
        // came from.
        StringCchCopyW(settings->wszBatteryId, DL_DEVICE_SETTINGS_BYTES / 2, DL_DEFAULT_BATTERY_ID);
    }
    return result;
}

void DL_EncodeDeviceSettings(const sDEVICE_SETTINGS& settings, BYTE* bytes) {
    std::memset(bytes, 0, DL_DEVICE_SETTINGS_BYTES);
    // The 32 units fill the 64 bytes exactly, leaving no room for another field in this record.
    EncodeText(settings.wszBatteryId, bytes);
}

void DL_EncodeChecksumSlot(ULONG value, BYTE* bytes) {
    Store32(bytes, value);
    // The value 5 is stored with the check word 0xFFFFFFFA. A value of 0 gives the same bytes as a
    // cleared slot, so it reads back as RET_CHECKSUM and not as a stored 0.
    Store32(bytes + 4, value == 0 ? 0 : ~value);
}

eReturnCode DL_DecodeChecksumSlot(const BYTE* bytes, ULONG* value) {
    const ULONG stored = Load32(bytes);
    const ULONG check = Load32(bytes + 4);
    if (check != static_cast<ULONG>(~stored)) {
        *value = 0;
        return RET_CHECKSUM;
    }
    *value = stored;
    return RET_OK;
}

// Works on a full-size copy, so the fixed offsets below stay inside the buffer however short the
// image is. Bytes beyond 4096 are ignored, and a null image decodes like an erased chip.
void DL_DecodeEepromImage(const BYTE* image, std::size_t size, sDL_EEPROM_CONTENTS* contents) {
    BYTE chip[DL_EEPROM_BYTES];
    std::memset(chip, 0xFF, sizeof(chip));
    if (image != nullptr) std::memcpy(chip, image, std::min<std::size_t>(size, sizeof(chip)));

    sDL_EEPROM_CONTENTS& c = *contents;
    const BYTE* product = chip + DL_EEPROM_PRODUCT_INFO;
    DL_DecodeRecordHeader(chip + DL_EEPROM_PRODUCT_HEADER, &c.sProductHeader);
    // Computed whatever the marker says, so it can be compared with the stored checksum even when
    // the check stops at the marker.
    c.ulProductChecksum = DL_CalcChecksum(product, DL_PRODUCT_INFO_BYTES);
    c.eProduct = DL_CheckProductInfo(c.sProductHeader, product);
    DL_DecodeProductInfo(product, &c.sProduct);

    const BYTE* settings = chip + DL_EEPROM_SETTINGS;
    DL_DecodeRecordHeader(chip + DL_EEPROM_SETTINGS_HEADER, &c.sSettingsHeader);
    // The same length limit as in DL_DecodeDeviceSettings, needed again because this sum is made
    // before that check.
    c.ulSettingsChecksum = c.sSettingsHeader.ulLength <= DL_DEVICE_SETTINGS_BYTES
                               ? DL_CalcChecksum(settings, c.sSettingsHeader.ulLength)
                               : 0;
    c.eSettings = DL_DecodeDeviceSettings(c.sSettingsHeader, settings, &c.sSettings);
    // Decoded a second time because DL_DecodeDeviceSettings puts the default in place of a text
    // that fails the check.
    DecodeText(settings, c.wszStoredBatteryId);

    for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) {
        const BYTE* bytes = chip + DL_SlotOffset(static_cast<eDL_STORE_SLOT>(slot));
        // Both words are kept raw, since DL_DecodeChecksumSlot returns 0 for a slot that is not
        // valid; its value is dropped and only the result used.
        c.aulSlotValue[slot] = Load32(bytes);
        c.aulSlotCheck[slot] = Load32(bytes + 4);
        ULONG value = 0;
        c.aeSlot[slot] = DL_DecodeChecksumSlot(bytes, &value);
    }
}
