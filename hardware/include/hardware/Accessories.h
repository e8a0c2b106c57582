// Accessories on bus 1: antennas, cables, the active antenna handle and external devices
// identify themselves through an EEPROM whose first four bytes hold the accessory's
// checksum (little-endian); the active antenna handle also has a controller at 0x38 that
// answers its identification, its buttons and its compass.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// The checksum of the accessory attached now; 0 when none is attached (its EEPROM does not
// answer).
ULONG NDEV_GetAutoAntennaChecksum();
ULONG NDEV_GetAutoCableChecksum();
ULONG NDEV_GetAutoActiveAntennaHandleChecksum();
ULONG NDEV_GetAutoExtDeviceChecksum();

constexpr unsigned char ANTHANDLE_ADDRESS = 0x38;
constexpr unsigned ANTHANDLE_BUTTONS = 3;

// The handle's identification (2 bytes, high byte first) and its three button states (1
// pressed, 0 not). 0, or 408 when no handle answers; the buffers are then left as they were.
eReturnCode ANTHANDLE_GetAntID_ButtonData(BYTE* id, BYTE* buttons);

// The handle's compass: heading and two further values (pitch, roll), degrees.
struct sANTHANDLE_COMPASS {
    float fHeading;
    float fPitch;
    float fRoll;
};
// 0; 407 when the handle does not answer its compass read; 408 when the bus fails; 404 for
// a null record.
eReturnCode ANTHANDLE_GetCompassData(sANTHANDLE_COMPASS* data);
