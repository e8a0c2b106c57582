// positionlib: the satellite positioning receiver. On the simulated device the receiver is
// the [Positioning] section of board.ini; it is fitted when the pin GPS_DETECT reads 1 and
// gives a position only while its supply (pin GPS_PWR) is on and it was started.
#pragma once

#include "config/ReturnCode.h"
#include "platform/time.h"
#include "platform/windef.h"

constexpr int GPS_CHIP_NAME_CHARS = 40;

// The location record. bValid first: the checker clears it before it knows the receiver.
struct sDL_GPS {
    bool bValid;  // the receiver has a position
    double rdLatitude;   // degrees, north positive
    double rdLongitude;  // degrees, east positive
    double rdAltitude;   // metres
    ULONG ulSatellites;
    SYSTEMTIME sTime;  // UTC of the position
};

// Whether the file `name` exists in the root of the configuration paths (COMMON_GetRootPath, "\NAND Flash\"): its
// presence asks for a log of every position read, appended to that file.
bool GPS_LogGpsFileCheck(const wchar_t* name);
void GPS_LogGpsStateSet(bool on);
bool GPS_LogGpsState();
// Stops the log (the file stays).
void GPS_LogGpsDeinit();

// GPS_DETECT: a receiver is fitted.
bool GPS_DetectPin();
// The supply pin GPS_PWR.
bool GPS_IsPowerOn();
void GPS_PowerOn(bool on);

// Starts and stops the receiver's reading. 0; GPS_Start gives 408 without a fitted,
// powered receiver.
eReturnCode GPS_Start();
eReturnCode GPS_Stop();
// The receiver's name (bounded to size characters): 0, or 408 (text emptied) when it is not
// fitted, powered and started.
eReturnCode GPS_DetectChip(wchar_t* text, int size);
// The current position into *record (flags: 0, no other value is defined): 0 with bValid
// telling whether there is a fix; 408 with bValid false when the receiver is not running.
eReturnCode GPS_GetLocationData(sDL_GPS* record, int flags);
