// The user's device setup, "DeviceSetup.ini" in the configuration directory: one key of
// section "Device" per field, enumerated fields written by their name in the parameter
// name table. The shell uses only the colour scheme; the rest is the firmware's.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

struct sDEVICE_SETUP {
    bool bHelplineVisible;
    bool bTopStatuslineVisible;
    bool bHideTopStatuslineAtMagnifier;
    bool bBottomStatuslineVisible;
    bool bHideBottomStatuslineAtMagnifier;
    wchar_t wstrLanguage[36];
    LONG eGPSLatLongFormat;
    LONG eDateFormat;
    LONG eTimeFormat;
    short nTimeZone;
    short nTimeZoneMinutes;
    bool bDaylightSavingTimeOn;
    bool bTextInputUpperCase;
    bool bMRSearchOnSetupRecallOn;
    LONG eMRSearchType;
    LONG ePowerOnSetup;
    wchar_t wstrPowerOnSetupUserLongName[36];
    bool bBeepOnNewMaxOn;
    LONG eCommentMode;
    wchar_t wstrStandardComment[41];
    LONG eCommentModeScreenshot;
    wchar_t wstrStandardCommentScreenshot[41];
    WORD unBacklightLevel;
    ULONG ulBacklightTimeout;
    LONG eSetupsSortTableBy;
    LONG eMeasRoutinesSortTableBy;
    LONG eAntennaSortTableBy;
    LONG eCableSortTableBy;
    LONG eStandardSortTableBy;
    LONG eServiceTableSortTableBy;
    LONG eRemoteInterface;
    ULONG ulRemoteBaudrate;
    LONG nPlaybackLevel;
    wchar_t wstrColorScheme[36];
    LONG eExtDeviceSortTableBy;
    double rdMagneticDeclination;
    LONG eTransmitterTableSortTableBy;
    LONG eViewTransmTableSortTableBy;
    LONG eCommentModeDemodRecord;
    wchar_t wstrStandardCommentDemodRecord[41];
    wchar_t wstrMapPath[261];
    bool bMapOutdoorSectionAuto;
    double rdMapOutdoorBoundBoxLeft;
    double rdMapOutdoorBoundBoxTop;
    double rdMapOutdoorBoundBoxRight;
    double rdMapOutdoorBoundBoxBottom;
    bool bMapIndoorSectionAuto;
    double rdMapIndoorBoundBoxLeft;
    double rdMapIndoorBoundBoxTop;
    double rdMapIndoorBoundBoxRight;
    double rdMapIndoorBoundBoxBottom;
    bool bMapShowPointOfView;
    LONG eUnitOfLength;
    LONG eDataloggerLocation;
    LONG eUnitWorldA;
    LONG eUnitWorldB;
    LONG eUnitWorldB_H;
    LONG eUnitWorldC;
    LONG eUnitWorldD;
    LONG eUnitWorldA_IQ;
    LONG eUnitWorldB_IQ;
    LONG eUnitWorldD_IQ;
    LONG nCSVDecimalSeparator;  // character code: 46 is "."
    LONG nCSVColumnSeparator;   // 59 is ";"
    wchar_t LastUserAntLName[36];
};

// The built-in defaults of every field.
sDEVICE_SETUP DL_DefaultDeviceSetup();
// The defaults, then every key "DeviceSetup.ini" holds. 407 when the file cannot be loaded
// or its table not read; the record is usable either way. A key missing from the file
// keeps its default; an enumerated key whose name is not in the name table reads as 0.
eReturnCode DL_ReadDeviceSetup(sDEVICE_SETUP* record);
// Delete "DeviceSetup.ini" / "LastPowerDown.ini" from the configuration directory, so the
// firmware starts with its defaults (return to factory settings); a missing file is no
// error. Always 0.
eReturnCode DL_DeleteDeviceSetup();
eReturnCode DL_DeleteLastPowerDown();
