// Fuzz target: the decoder of the CPU module EEPROM's image, which the technicians' tool runs
// on whatever a device's chip holds, and the record checks the programs run on it.
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "config/DeviceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sDL_EEPROM_CONTENTS contents;
    DL_DecodeEepromImage(data, size, &contents);

    // Every decoded text is terminated inside its field.
    const sPRODUCT_INFO& p = contents.sProduct;
    if (std::wcslen(p.wszProductName) >= 16 || std::wcslen(p.wszDisplayText) >= 31 ||
        std::wcslen(p.wszFirmwareVersion) >= 21 || std::wcslen(p.wszPrefix) >= 16 ||
        std::wcslen(contents.sSettings.wszBatteryId) >= 32 || std::wcslen(contents.wszStoredBatteryId) >= 32) {
        __builtin_trap();
    }
    // What decodes must encode to bytes that decode the same and pass the same check.
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(p, bytes);
    sPRODUCT_INFO again;
    DL_DecodeProductInfo(bytes, &again);
    BYTE twice[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(again, twice);
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        if (bytes[i] != twice[i]) __builtin_trap();
    }
    for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) {
        const bool valid = contents.aulSlotCheck[slot] == static_cast<ULONG>(~contents.aulSlotValue[slot]);
        if (valid != (contents.aeSlot[slot] == RET_OK)) __builtin_trap();
    }
    return 0;
}
