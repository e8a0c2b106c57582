/*
 * Reads the RF board's temperature and the compass heading over the driver layer, writing the
 * caller's float only after the whole reading has succeeded, so a value set beforehand survives a
 * failure.
 */
#include "hardware/Sensors.h"

#include "hardware/DriverAccess.h"
#include "hardware/RfBoard.h"

eReturnCode RF_TempGet(float* celsius) {
    float value = 0.0f;
    if (celsius == nullptr) return RET_OUT_OF_RANGE;
    if (DS1631_TempGet(RF_TEMP_SENSOR, &value) != RET_OK) return RET_FAILED;
    *celsius = value;
    return RET_OK;
}

eReturnCode HMC6352_Data(float* degrees) {
    if (degrees == nullptr) return RET_OUT_OF_RANGE;
    const BYTE command = 'A';
    BYTE bytes[2] = {};
    LONG results[2] = {-1, -1};
    const eReturnCode r = I2C_WriteRead(sCompass.sDevice.ucBus, sCompass.sDevice.ucAddress, 1, &command, &results[0],
                                        sizeof bytes, bytes, &results[1]);
    if (r != RET_OK || results[0] != 0 || results[1] != 0) return RET_FAILED;
    // Tenths of a degree, high byte first: 0x0E 0x0F is 3599, a heading of 359.9 degrees.
    const unsigned tenths = static_cast<unsigned>(bytes[0] << 8 | bytes[1]);
    if (tenths >= 3600) return RET_FAILED;  // no heading a working chip gives
    *degrees = static_cast<float>(tenths) / 10.0f;
    return RET_OK;
}
