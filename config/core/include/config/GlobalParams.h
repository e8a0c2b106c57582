// The global device parameters: process-wide switches, sizes, directory and file names of
// both programs, with built-in defaults that the product's parameter files may override.
// They are written once at start-up by COMMON_ReadInDeviceGlobalParameters, before any
// other thread runs, and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/GlobalParamList.h"
#include "config/IniFile.h"
#include "platform/windef.h"

#define VELTO_DECLARE_BOOL(name, value) extern bool name;
#define VELTO_DECLARE_LONG(name, value) extern LONG name;
#define VELTO_DECLARE_FLOAT(name, value) extern float name;
#define VELTO_DECLARE_DOUBLE(name, value) extern double name;
#define VELTO_DECLARE_STRING(name, size, value) extern wchar_t name[size];
#define VELTO_DECLARE_VERSION(name, a, b, c) extern sINI_TRIPLE name;
VELTO_GLOBAL_PARAMETERS(VELTO_DECLARE_BOOL, VELTO_DECLARE_LONG, VELTO_DECLARE_FLOAT, VELTO_DECLARE_DOUBLE,
                        VELTO_DECLARE_STRING, VELTO_DECLARE_VERSION)
#undef VELTO_DECLARE_BOOL
#undef VELTO_DECLARE_LONG
#undef VELTO_DECLARE_FLOAT
#undef VELTO_DECLARE_DOUBLE
#undef VELTO_DECLARE_STRING
#undef VELTO_DECLARE_VERSION

// The device family, from the product's "prefix" in the variant table.
enum eDeviceType : std::int32_t {
    DEVICE_TYPE_UNKNOWN = 0,
    DEVICE_TYPE_QRT = 1,
    DEVICE_TYPE_VMX = 2,
    DEVICE_TYPE_KLB = 3,
};
extern eDeviceType g_eDeviceType;

// Low-battery limits in per cent, replaced by the battery characteristic file when it gives
// them: at or below the start-up limit the shell skips its clean-up, at or below the running
// limit the firmware host reports a low battery.
extern WORD g_usLowBatLimit_startup;
extern WORD g_usLowBatLimit_running;

// One row of the parameter table: type code, variable, key (the variable's name) and, for
// strings, the capacity of the variable in wide characters.
struct sGLOBAL_PARAM_DESC {
    ULONG eType;
    void* pVariable;
    wchar_t wszKey[50];
    ULONG ulSize;
};

// The parameter table in its fixed order; *count receives the number of rows.
const sGLOBAL_PARAM_DESC* COMMON_GetGlobalParamTable(size_t* count);

// Applies the product's common and then its device parameter file (named by the variant
// table, falling back to the product "unknown") and sets g_eDeviceType. Anything missing
// leaves the defaults silently.
void COMMON_ReadInDeviceGlobalParameters(const wchar_t* productName);
// Applies the keys of the unnamed section of one parameter file; a missing file or key
// leaves the variables as they are.
void ReadGlobalParameterFile(const wchar_t* path);

// Directory of the running program with its trailing backslash ("\NAND Flash\").
// Like every path copy here, a path that does not fit `size` leaves the buffer empty
// rather than cut, as a cut path would name another place.
void COMMON_GetApplicationPath(wchar_t* buffer, size_t size);
// g_wstrDL_VOLUME_NAME: the root of the configuration paths.
void COMMON_GetRootPath(wchar_t* buffer, size_t size);
// g_wstrDL_INTERNAL_ROOT_PATH: the root of the data store folders.
void COMMON_GetInternalRootPath(wchar_t* buffer, size_t size);
