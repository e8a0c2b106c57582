// The user's device setup "DeviceSetup.ini".
#include <cstddef>
#include <cstring>
#include <memory>

#include "config/ConfigPaths.h"
#include "config/DeviceSetup.h"
#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "config/ParamNames.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

// Loads the device setup in two layers: built-in defaults first, then the values an ini file
// holds. The path runs through DL_ReadDeviceSetup, which takes the defaults from
// DL_DefaultDeviceSetup, has CIniFile parse the file and lets ReadSections store the values
// through the kSetupKeys table. That table ties a key to a byte offset and a type in
// sDEVICE_SETUP, so no code per key is needed. Defaults of enumerated fields are looked up by name
// in the parameter name table. The two delete functions work on files below the same root,
// g_wstrDL_ROOT_PATHNAME.
#define SETUP_FIELD(name, type) {L## #name, offsetof(sDEVICE_SETUP, name), type, 0, 0}
// The size counts characters, not bytes, and follows the member's array when that is resized. As
// in SETUP_FIELD, the key is the member's own name: renaming a member also renames its key, and
// files written with the old name no longer match.
#define SETUP_TEXT(name) \
    {L## #name, offsetof(sDEVICE_SETUP, name), INI_STRING, sizeof(sDEVICE_SETUP::name) / sizeof(wchar_t), 0}

// The keys of section "Device", in the record's order.
const sINI_PARAM_DESC kSetupKeys[] = {
    SETUP_FIELD(bHelplineVisible, INI_BOOL),
    SETUP_FIELD(bTopStatuslineVisible, INI_BOOL),
    SETUP_FIELD(bHideTopStatuslineAtMagnifier, INI_BOOL),
    SETUP_FIELD(bBottomStatuslineVisible, INI_BOOL),
    SETUP_FIELD(bHideBottomStatuslineAtMagnifier, INI_BOOL),
    SETUP_TEXT(wstrLanguage),
    SETUP_FIELD(eGPSLatLongFormat, INI_ENUM),
    SETUP_FIELD(eDateFormat, INI_ENUM),
    SETUP_FIELD(eTimeFormat, INI_ENUM),
    SETUP_FIELD(nTimeZone, INI_SHORT),
    SETUP_FIELD(nTimeZoneMinutes, INI_SHORT),
    SETUP_FIELD(bDaylightSavingTimeOn, INI_BOOL),
    SETUP_FIELD(bTextInputUpperCase, INI_BOOL),
    SETUP_FIELD(bMRSearchOnSetupRecallOn, INI_BOOL),
    SETUP_FIELD(eMRSearchType, INI_ENUM),
    SETUP_FIELD(ePowerOnSetup, INI_ENUM),
    SETUP_TEXT(wstrPowerOnSetupUserLongName),
    SETUP_FIELD(bBeepOnNewMaxOn, INI_BOOL),
    SETUP_FIELD(eCommentMode, INI_ENUM),
    SETUP_TEXT(wstrStandardComment),
    SETUP_FIELD(eCommentModeScreenshot, INI_ENUM),
    SETUP_TEXT(wstrStandardCommentScreenshot),
    SETUP_FIELD(unBacklightLevel, INI_USHORT),
    SETUP_FIELD(ulBacklightTimeout, INI_ULONG),
    SETUP_FIELD(eSetupsSortTableBy, INI_ENUM),
    SETUP_FIELD(eMeasRoutinesSortTableBy, INI_ENUM),
    SETUP_FIELD(eAntennaSortTableBy, INI_ENUM),
    SETUP_FIELD(eCableSortTableBy, INI_ENUM),
    SETUP_FIELD(eStandardSortTableBy, INI_ENUM),
    SETUP_FIELD(eServiceTableSortTableBy, INI_ENUM),
    SETUP_FIELD(eRemoteInterface, INI_ENUM),
    SETUP_FIELD(ulRemoteBaudrate, INI_ULONG),
    SETUP_FIELD(nPlaybackLevel, INI_LONG),
    SETUP_TEXT(wstrColorScheme),
    SETUP_FIELD(eExtDeviceSortTableBy, INI_ENUM),
    SETUP_FIELD(rdMagneticDeclination, INI_DOUBLE),
    SETUP_FIELD(eTransmitterTableSortTableBy, INI_ENUM),
    SETUP_FIELD(eViewTransmTableSortTableBy, INI_ENUM),
    SETUP_FIELD(eCommentModeDemodRecord, INI_ENUM),
    SETUP_TEXT(wstrStandardCommentDemodRecord),
    SETUP_TEXT(wstrMapPath),
    SETUP_FIELD(bMapOutdoorSectionAuto, INI_BOOL),
    SETUP_FIELD(rdMapOutdoorBoundBoxLeft, INI_DOUBLE),
    SETUP_FIELD(rdMapOutdoorBoundBoxTop, INI_DOUBLE),
    SETUP_FIELD(rdMapOutdoorBoundBoxRight, INI_DOUBLE),
    SETUP_FIELD(rdMapOutdoorBoundBoxBottom, INI_DOUBLE),
    SETUP_FIELD(bMapIndoorSectionAuto, INI_BOOL),
    SETUP_FIELD(rdMapIndoorBoundBoxLeft, INI_DOUBLE),
    SETUP_FIELD(rdMapIndoorBoundBoxTop, INI_DOUBLE),
    SETUP_FIELD(rdMapIndoorBoundBoxRight, INI_DOUBLE),
    SETUP_FIELD(rdMapIndoorBoundBoxBottom, INI_DOUBLE),
    SETUP_FIELD(bMapShowPointOfView, INI_BOOL),
    SETUP_FIELD(eUnitOfLength, INI_ENUM),
    SETUP_FIELD(eDataloggerLocation, INI_ENUM),
    SETUP_FIELD(eUnitWorldA, INI_ENUM),
    SETUP_FIELD(eUnitWorldB, INI_ENUM),
    SETUP_FIELD(eUnitWorldB_H, INI_ENUM),
    SETUP_FIELD(eUnitWorldC, INI_ENUM),
    SETUP_FIELD(eUnitWorldD, INI_ENUM),
    SETUP_FIELD(eUnitWorldA_IQ, INI_ENUM),
    SETUP_FIELD(eUnitWorldB_IQ, INI_ENUM),
    SETUP_FIELD(eUnitWorldD_IQ, INI_ENUM),
    SETUP_FIELD(nCSVDecimalSeparator, INI_LONG),
    SETUP_FIELD(nCSVColumnSeparator, INI_LONG),
    SETUP_TEXT(LastUserAntLName),
};
// Stops the build when an entry is added or dropped without this number being changed. It checks
// the count alone: a wrong type for a member still compiles.
static_assert(sizeof(kSetupKeys) / sizeof(kSetupKeys[0]) == 65);

#undef SETUP_FIELD
#undef SETUP_TEXT

// The value of a name of the parameter name table (0 for a name that is not listed).
LONG Named(const char* name) {
    // Set beforehand because the result of the lookup is ignored: a misspelled name raises no
    // error here and shows up merely as a 0 in the record.
    LONG value = 0;
    PARAM_GetValue(name, &value);
    return value;
}

// Takes no buffer size, so path must have the room DL_BuildFilePath expects; both callers pass
// MAX_PATH characters. On false neither caller goes on to use the path.
bool ConfigFilePath(wchar_t* path, const wchar_t* name) {
    return DL_BuildFilePath(path, g_wstrDL_ROOT_PATHNAME, nullptr, name, nullptr);
}

// Best effort: RET_OK comes back whether the file was removed, was not there or had no path that
// could be built. The result therefore does not tell whether a file was deleted.
eReturnCode DeleteConfigFile(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    if (ConfigFilePath(path, name)) DeleteFileW(path);
    return RET_OK;
}

}  // namespace

// Fields without an assignment below, such as bDaylightSavingTimeOn, rdMagneticDeclination or
// wstrMapPath, keep the zero of the memset and so default to false, 0 or an empty text.
sDEVICE_SETUP DL_DefaultDeviceSetup() {
    sDEVICE_SETUP r;
    // Covers the padding between the fields too, which matters where whole records are compared
    // byte by byte.
    std::memset(&r, 0, sizeof(r));
    r.bHelplineVisible = true;
    r.bTopStatuslineVisible = true;
    r.bHideTopStatuslineAtMagnifier = true;
    r.bBottomStatuslineVisible = true;
    r.bHideBottomStatuslineAtMagnifier = false;
    // The 36 here and the 41 further down are destination sizes in characters, terminator
    // included. They are literals, unlike the sizes in kSetupKeys, so a resized array has to be
    // followed here by hand.
    StringCchCopyW(r.wstrLanguage, 36, L"English");
    r.eGPSLatLongFormat = Named("DMS");
    r.eDateFormat = Named("YMD");
    r.eTimeFormat = Named("24H");
    r.nTimeZone = 1;
    r.nTimeZoneMinutes = 0;
    r.eMRSearchType = Named("NORMAL");
    r.ePowerOnSetup = Named("POWER_ON_LAST");
    r.eCommentMode = Named("NO_COMMENT");
    StringCchCopyW(r.wstrStandardComment, 41, L"DL_DATA");
    r.eCommentModeScreenshot = Named("NO_COMMENT");
    StringCchCopyW(r.wstrStandardCommentScreenshot, 41, L"DL_SCREEN");
    r.unBacklightLevel = 100;
    r.ulBacklightTimeout = 600;
    r.eSetupsSortTableBy = Named("SORT_LONG_NAME");
    r.eMeasRoutinesSortTableBy = Named("SORT_LONG_NAME");
    r.eAntennaSortTableBy = Named("SORT_SHORT_NAME");
    r.eCableSortTableBy = Named("SORT_SHORT_NAME");
    r.eStandardSortTableBy = Named("SORT_SHORT_NAME");
    r.eServiceTableSortTableBy = Named("SORT_SHORT_NAME");
    r.eRemoteInterface = Named("REMOTE_USB");
    r.ulRemoteBaudrate = 115200;
    r.nPlaybackLevel = -18;
    StringCchCopyW(r.wstrColorScheme, 36, L"Default");
    r.eExtDeviceSortTableBy = Named("SORT_SHORT_NAME");
    r.eTransmitterTableSortTableBy = Named("SORT_SHORT_NAME");
    r.eViewTransmTableSortTableBy = Named("SORT_FREQUENCY");
    r.eCommentModeDemodRecord = Named("NO_COMMENT");
    StringCchCopyW(r.wstrStandardCommentDemodRecord, 41, L"DL_DEMOD");
    r.bMapOutdoorSectionAuto = true;
    r.bMapIndoorSectionAuto = true;
    r.bMapShowPointOfView = true;
    r.eUnitOfLength = Named("METER");
    r.eDataloggerLocation = Named("DL_INTERNAL");
    r.eUnitWorldA = Named("dBm");
    r.eUnitWorldB = Named("V/m");
    r.eUnitWorldB_H = Named("A/m");
    r.eUnitWorldC = Named("%");
    r.eUnitWorldD = Named("A");
    r.eUnitWorldA_IQ = Named("V");
    r.eUnitWorldB_IQ = Named("V/m");
    r.eUnitWorldD_IQ = Named("A");
    r.nCSVDecimalSeparator = 46;
    r.nCSVColumnSeparator = 59;
    return r;
}

// Writes the defaults before touching the file, so a key the file lacks keeps its default: a file
// with just unBacklightLevel=80 gives 80 there and leaves ulBacklightTimeout at 600. A missing
// file ends in RET_CHECK_FAILED with the full defaults in the record, which a caller can still
// use. The same code stands for a path that cannot be built and for a failed ReadSections.
eReturnCode DL_ReadDeviceSetup(sDEVICE_SETUP* record) {
    if (record == nullptr) return RET_OUT_OF_RANGE;
    *record = DL_DefaultDeviceSetup();
    wchar_t path[MAX_PATH];
    if (!ConfigFilePath(path, DL_DEVICE_SETUP_FILE)) return RET_CHECK_FAILED;
    std::unique_ptr<CIniFile> document = CIniFile::Load(path, INI_DEFAULT_LINE_SIZE);
    if (document == nullptr) return RET_CHECK_FAILED;
    // The offsets in kSetupKeys count from the start of sDEVICE_SETUP, so this section fits a
    // record of that type and no other.
    const sINI_SECTION_DESC section = {L"Device", kSetupKeys, sizeof(kSetupKeys) / sizeof(kSetupKeys[0]), 0};
    return document->ReadSections(record, &section, 1) ? RET_OK : RET_CHECK_FAILED;
}

eReturnCode DL_DeleteDeviceSetup() { return DeleteConfigFile(DL_DEVICE_SETUP_FILE); }

eReturnCode DL_DeleteLastPowerDown() { return DeleteConfigFile(DL_LAST_POWER_DOWN_FILE); }
