/*
 * Reads the checksums from four accessory EEPROMs and queries the antenna handle's controller on
 * I2C bus 1. Both handle queries go through one command exchange that leaves a result word per
 * message, and they accept the answer only when the call and both words report success. Outputs
 * are written after that check, so a failed query leaves the caller's data as it was.
 */
#include "hardware/Accessories.h"

#include "driverapi/BoardDrivers.h"
#include "hardware/DriverAccess.h"

namespace {

constexpr BYTE kCommandIdButtons = 0x01;
constexpr BYTE kCommandCompass = 0x02;

// The lowest address holds the least significant byte: 78 56 34 12 hex gives 0x12345678. A failed
// read returns 0, which a caller cannot tell from a stored 0.
ULONG ReadChecksum(const sI2C_DEVICES_DEF& eeprom) {
    BYTE bytes[4] = {};
    if (EEPROM_Read(eeprom, 0, sizeof bytes, bytes, sizeof bytes) != RET_OK) return 0;
    return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
           static_cast<ULONG>(bytes[3]) << 24;
}

// One command byte, then `length` bytes back, in one transfer. The result words of the two
// messages tell a silent controller from a failing bus.
eReturnCode Ask(BYTE command, BYTE* answer, unsigned short length, LONG* results) {
    // Preset to nonzero, so a message counts as successful only if the transfer stores 0 for it.
    results[0] = results[1] = -1;
    return I2C_WriteRead(1, ANTHANDLE_ADDRESS, 1, &command, &results[0], length, answer, &results[1]);
}

float Tenths(const BYTE* bytes) {
    // High byte first. The cast to short restores the sign: FF F6 hex becomes -10 and gives -1.0.
    const auto value = static_cast<short>(static_cast<unsigned short>(bytes[0] << 8 | bytes[1]));
    return static_cast<float>(value) / 10.0f;
}

}  // namespace

ULONG NDEV_GetAutoAntennaChecksum() { return ReadChecksum(sAntennaEeprom); }
ULONG NDEV_GetAutoCableChecksum() { return ReadChecksum(sCableEeprom); }
ULONG NDEV_GetAutoActiveAntennaHandleChecksum() { return ReadChecksum(sActiveAntHandleEeprom); }
ULONG NDEV_GetAutoExtDeviceChecksum() { return ReadChecksum(sExtDeviceEeprom); }

eReturnCode ANTHANDLE_GetAntID_ButtonData(BYTE* id, BYTE* buttons) {
    BYTE answer[3] = {};
    LONG results[2];
    if (Ask(kCommandIdButtons, answer, sizeof answer, results) != RET_OK || results[0] != 0 || results[1] != 0) {
        return RET_FAILED;
    }
    if (id != nullptr) {
        id[0] = answer[0];
        id[1] = answer[1];
    }
    if (buttons != nullptr) {
        // Bit i is button i, so an answer byte of 0x05 sets entries 0 and 2 to 1 and the others to
        // 0.
        for (unsigned i = 0; i < ANTHANDLE_BUTTONS; ++i) buttons[i] = (answer[2] >> i) & 1;
    }
    return RET_OK;
}

eReturnCode ANTHANDLE_GetCompassData(sANTHANDLE_COMPASS* data) {
    if (data == nullptr) return RET_OUT_OF_RANGE;
    BYTE answer[6] = {};
    LONG results[2];
    const eReturnCode call = Ask(kCommandCompass, answer, sizeof answer, results);
    // Tested before the call's own result, so a missing acknowledge gives its own code even when
    // the call as a whole failed.
    if (results[0] == I2C_RESULT_NO_ACK || results[1] == I2C_RESULT_NO_ACK) return RET_CHECK_FAILED;
    if (call != RET_OK || results[0] != 0 || results[1] != 0) return RET_FAILED;
    data->fHeading = Tenths(answer);
    data->fPitch = Tenths(answer + 2);
    data->fRoll = Tenths(answer + 4);
    return RET_OK;
}
