#include "config/DeviceInfo.h"
#include "hardware/DriverAccess.h"

eReturnCode DL_SetDevSettings(const sDEVICE_SETTINGS* settings) {
    if (settings == nullptr) return RET_OUT_OF_RANGE;
    BYTE bytes[DL_DEVICE_SETTINGS_BYTES];
    DL_EncodeDeviceSettings(*settings, bytes);
    BYTE header[DL_RECORD_HEADER_BYTES];
    DL_EncodeRecordHeader({DL_RECORD_PRESENT, DL_CalcChecksum(bytes, sizeof(bytes)), DL_DEVICE_SETTINGS_BYTES},
                          header);
    // Header first, as with the product record: a write cut after it leaves a checksum that
    // does not match, and the readers fall back to the default battery.
    const eReturnCode headerResult = EEPROM_Write(sCpuModulEeprom, DL_EEPROM_SETTINGS_HEADER, header, sizeof(header));
    const eReturnCode recordResult = EEPROM_Write(sCpuModulEeprom, DL_EEPROM_SETTINGS, bytes, sizeof(bytes));
    return headerResult != RET_OK ? headerResult : recordResult;
}
