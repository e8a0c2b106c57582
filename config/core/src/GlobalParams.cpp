// The global device parameters: their definitions, the table that reads them, and the paths
// the reading depends on.
#include "config/GlobalParams.h"

#include <cwchar>

#include "IniConvert.h"
#include "config/Variants.h"
#include "platform/device.h"
#include "platform/text.h"

// The parameter list is expanded twice: here each entry becomes a variable with its default,
// further down a table row pointing at that variable, so a new list entry gets both at once.
#define VELTO_DEFINE_BOOL(name, value) bool name = value;
#define VELTO_DEFINE_LONG(name, value) LONG name = value;
#define VELTO_DEFINE_FLOAT(name, value) float name = value;
#define VELTO_DEFINE_DOUBLE(name, value) double name = value;
#define VELTO_DEFINE_STRING(name, size, value) wchar_t name[size] = value;
#define VELTO_DEFINE_VERSION(name, a, b, c) sINI_TRIPLE name = {{a, b, c}};
VELTO_GLOBAL_PARAMETERS(VELTO_DEFINE_BOOL, VELTO_DEFINE_LONG, VELTO_DEFINE_FLOAT, VELTO_DEFINE_DOUBLE,
                        VELTO_DEFINE_STRING, VELTO_DEFINE_VERSION)

eDeviceType g_eDeviceType = DEVICE_TYPE_UNKNOWN;
// These two limits stand outside the parameter list, so the table has no row for them and reading
// a parameter file leaves them alone.
WORD g_usLowBatLimit_startup = 10;
WORD g_usLowBatLimit_running = 5;

namespace {

// The variable's own name, turned into a wide string, is the key looked up in the file, so
// renaming a variable also renames its key.
#define VELTO_ROW_BOOL(name, value) {INI_BOOL, &name, L"" #name, 0},
#define VELTO_ROW_LONG(name, value) {INI_LONG, &name, L"" #name, 0},
#define VELTO_ROW_FLOAT(name, value) {INI_FLOAT, &name, L"" #name, 0},
#define VELTO_ROW_DOUBLE(name, value) {INI_DOUBLE, &name, L"" #name, 0},
// The array decays to a pointer without "&", and its size in characters goes along as the limit
// for CopyWhole.
#define VELTO_ROW_STRING(name, size, value) {INI_STRING, name, L"" #name, size},
#define VELTO_ROW_VERSION(name, a, b, c) {INI_VERSION, &name, L"" #name, 0},
const sGLOBAL_PARAM_DESC kGlobalParams[] = {
    VELTO_GLOBAL_PARAMETERS(VELTO_ROW_BOOL, VELTO_ROW_LONG, VELTO_ROW_FLOAT, VELTO_ROW_DOUBLE, VELTO_ROW_STRING,
                            VELTO_ROW_VERSION)};

constexpr size_t kNameChars = 15;

// Copies the whole of `text` or, when it does not fit, leaves the buffer empty.
void CopyWhole(wchar_t* buffer, size_t size, const wchar_t* text) {
    if (buffer == nullptr || size == 0) return;
    // StringCchCopyW stores a cut text when it reports failure, so the buffer is cleared to keep
    // half a path from being used.
    if (FAILED(StringCchCopyW(buffer, size, text))) buffer[0] = L'\0';
}

// Reads one parameter file named by the variant table, when the name is given and the
// path fits.
void ReadNamedParameterFile(const wchar_t* name) {
    if (name[0] == L'\0') return;
    wchar_t path[MAX_PATH];
    COMMON_GetApplicationPath(path, MAX_PATH);
    // With an empty folder the bare name would be opened relative to the current directory, so the
    // read is given up instead.
    if (path[0] == L'\0' || FAILED(StringCchCatW(path, MAX_PATH, name))) return;
    ReadGlobalParameterFile(path);
}

}  // namespace

const sGLOBAL_PARAM_DESC* COMMON_GetGlobalParamTable(size_t* count) {
    if (count != nullptr) *count = sizeof(kGlobalParams) / sizeof(kGlobalParams[0]);
    return kGlobalParams;
}

// Overwrites only the parameters whose keys the file contains, so files read in turn are layered
// and the last one to name a key wins. The defaults passed to the getters never take effect,
// because HasKey has already skipped absent keys.
void ReadGlobalParameterFile(const wchar_t* path) {
    std::unique_ptr<CIniFile> doc = CIniFile::Load(path, INI_DEFAULT_LINE_SIZE);
    if (doc == nullptr) return;
    for (const sGLOBAL_PARAM_DESC& row : kGlobalParams) {
        // Parameters are read from the unnamed section only.
        if (!doc->HasKey(L"", row.wszKey)) continue;
        switch (row.eType) {
            case INI_BOOL:
                *static_cast<bool*>(row.pVariable) = doc->GetBool(L"", row.wszKey, false);
                break;
            case INI_LONG:
                *static_cast<LONG*>(row.pVariable) = doc->GetInt(L"", row.wszKey, 0);
                break;
            case INI_FLOAT:
                *static_cast<float*>(row.pVariable) = doc->GetFloat(L"", row.wszKey, 0.0f);
                break;
            case INI_DOUBLE:
                *static_cast<double*>(row.pVariable) = doc->GetDouble(L"", row.wszKey, 0.0);
                break;
            case INI_STRING: {
                std::wstring text;
                doc->GetString(L"", row.wszKey, text, L"");
                CopyWhole(static_cast<wchar_t*>(row.pVariable), row.ulSize, text.c_str());
                break;
            }
            case INI_VERSION: {
                std::wstring text;
                doc->GetString(L"", row.wszKey, text, L"");
                // At most two characters are read per number, and numbers not reached keep their
                // old value: "1.234.5" stores 1 and 23, then stops at the 4 because it is not a
                // point.
                config_detail::ScanTriple(text.c_str(), L'.', 2, static_cast<sINI_TRIPLE*>(row.pVariable)->aus);
                break;
            }
            default:
                break;
        }
    }
}

void COMMON_ReadInDeviceGlobalParameters(const wchar_t* productName) {
    const wchar_t* product = productName != nullptr ? productName : L"";
    wchar_t name[MAX_PATH];
    // The common file is read before the device file so that the device file can override it. Each
    // lookup falls back to VARIANT_UNKNOWN when the one for the product fails.
    if (GetVariantCommonIni(product, name, MAX_PATH) || GetVariantCommonIni(VARIANT_UNKNOWN, name, MAX_PATH)) {
        ReadNamedParameterFile(name);
    }
    if (GetVariantDeviceIni(product, name, MAX_PATH) || GetVariantDeviceIni(VARIANT_UNKNOWN, name, MAX_PATH)) {
        ReadNamedParameterFile(name);
    }
    wchar_t prefix[kNameChars];
    GetVariantPrefix(product, prefix, kNameChars);
    if (std::wcscmp(prefix, L"QRT") == 0) {
        g_eDeviceType = DEVICE_TYPE_QRT;
    } else if (std::wcscmp(prefix, L"VMX") == 0) {
        g_eDeviceType = DEVICE_TYPE_VMX;
    } else if (std::wcscmp(prefix, L"KLB") == 0) {
        g_eDeviceType = DEVICE_TYPE_KLB;
    } else {
        g_eDeviceType = DEVICE_TYPE_UNKNOWN;
    }
}

void COMMON_GetApplicationPath(wchar_t* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Cleared first, so that the early returns below leave an empty path, which
    // ReadNamedParameterFile tests for.
    buffer[0] = L'\0';
    wchar_t program[MAX_PATH];
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) return;
    // A path cut to MAX_PATH characters may come back without a terminator, which wcsrchr needs.
    program[MAX_PATH - 1] = L'\0';
    wchar_t* last = std::wcsrchr(program, L'\\');
    if (last == nullptr) return;
    // The cut comes after the backslash, so a file name can be appended directly: "C:\app\run.exe"
    // becomes "C:\app\".
    last[1] = L'\0';
    CopyWhole(buffer, size, program);
}

void COMMON_GetRootPath(wchar_t* buffer, size_t size) { CopyWhole(buffer, size, g_wstrDL_VOLUME_NAME); }

void COMMON_GetInternalRootPath(wchar_t* buffer, size_t size) {
    CopyWhole(buffer, size, g_wstrDL_INTERNAL_ROOT_PATH);
}
