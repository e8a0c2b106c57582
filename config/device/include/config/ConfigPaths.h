// The configuration paths of the internal flash. Every path starts at the root
// COMMON_GetRootPath (g_wstrDL_VOLUME_NAME, "\NAND Flash\" by default, ending with a
// separator); below it lie the configuration directory g_wstrDL_ROOT_PATHNAME ("ConfigFiles")
// and the device directory g_wstrDL_DEVICE_PATHNAME ("Device").
//
// `out` holds MAX_PATH (260) characters. A path that does not fit is not cut, as a cut path
// names another place: `out` is then empty and the result false.
#pragma once

#include "platform/windef.h"

inline constexpr const wchar_t* DL_DEVCONFIG_FILE = L"DevConfig.ini";
inline constexpr const wchar_t* DL_DEVICE_SETUP_FILE = L"DeviceSetup.ini";
inline constexpr const wchar_t* DL_LAST_POWER_DOWN_FILE = L"LastPowerDown.ini";

// root, then the directory and "\" if one is given, then the subdirectory and "\" if one is
// given, then the name followed by the extension (which brings its own point: ".ini") if
// one is given. Null and empty parts count as not given.
bool DL_BuildFilePath(wchar_t* out, const wchar_t* directory, const wchar_t* subdirectory, const wchar_t* name,
                      const wchar_t* extension);
// root, the directory and "\", and, if given, the subdirectory and "\": a directory path
// ending with a separator.
bool DL_BuildDirPath(wchar_t* out, const wchar_t* directory, const wchar_t* subdirectory);
