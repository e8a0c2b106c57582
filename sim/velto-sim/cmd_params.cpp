// velto-sim params DIR [--product NAME]: the effective global parameters of a device.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/text.h"

namespace velto_sim {
namespace {

// Loads a device's parameters by the same route its shell takes and prints the values now in
// effect. Loading writes them into global variables; the parameter table then gives for each a
// key, a type and a pointer to its variable, which ValueText reads. The steps in Run depend on
// their order: attach the device, set the program path, load, then print.
const char* const kUsage =
    "usage: velto-sim params DIR [--product NAME]\n"
    "\n"
    "Prints the global parameters the programs of the device in DIR run with: the built-in\n"
    "defaults, overridden by the common and then the device parameter file that the variant\n"
    "table \"Variants.ini\" names for the product (falling back to the product \"unknown\"),\n"
    "both read from the shell's directory \"\\NAND Flash\\\". One line per parameter, name=value,\n"
    "in table order, then g_eDeviceType=N (0 unknown, 1 QRT, 2 VMX, 3 KLB).\n"
    "\n"
    "  --product NAME   the product name to look up (default: empty, which reads \"unknown\")\n"
    "\n"
    "Example: velto-sim params build/demo-device --product VMX3000\n";

int Run(const std::vector<std::string>& args);

const Command kParams = {"params", "print a device's effective global parameters", kUsage, &Run};
VELTO_SIM_COMMAND(kParams);

// The type in the row decides how the untyped pVariable is read, so each case must cast to the
// type that the variable really has.
std::string ValueText(const sGLOBAL_PARAM_DESC& row) {
    char text[64];
    switch (row.eType) {
        case INI_BOOL:
            return *static_cast<const bool*>(row.pVariable) ? "true" : "false";
        case INI_LONG:
            return std::to_string(*static_cast<const LONG*>(row.pVariable));
        case INI_FLOAT:
            // Nine significant digits are enough to read the same float back; a double needs the
            // 17 used below.
            std::snprintf(text, sizeof(text), "%.9g", *static_cast<const float*>(row.pVariable));
            return text;
        case INI_DOUBLE:
            std::snprintf(text, sizeof(text), "%.17g", *static_cast<const double*>(row.pVariable));
            return text;
        case INI_STRING:
            return PLAT_WideToUtf8(static_cast<const wchar_t*>(row.pVariable));
        case INI_VERSION: {
            // The three parts are joined with dots: 2, 5 and 1 print as "2.5.1".
            const sINI_TRIPLE& t = *static_cast<const sINI_TRIPLE*>(row.pVariable);
            return std::to_string(t.aus[0]) + "." + std::to_string(t.aus[1]) + "." + std::to_string(t.aus[2]);
        }
        default:
            // Keeps the line in the output when a type has no case here; a new type needs one to
            // show its value.
            return "?";
    }
}

int Run(const std::vector<std::string>& args) {
    std::string dir;
    std::string product;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--product") {
            if (i + 1 >= args.size()) return UsageError(kParams, "--product needs a NAME");
            product = args[++i];
        } else if (dir.empty() && args[i].rfind("--", 0) != 0) {
            // The first word without a leading "--" is the folder; a second one ends in the error
            // branch, as do unknown options.
            dir = args[i];
        } else {
            return UsageError(kParams, "unexpected argument '" + args[i] + "'");
        }
    }
    if (dir.empty()) {
        return UsageError(kParams, "expected DIR");
    }
    std::string error;
    if (!platform::AttachDevice(dir, &error)) {
        return Fail("params", error);
    }
    // The parameters are looked up from the shell's directory, as the shell does at boot.
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    // An empty product is passed on as it is; choosing the fallback is left to the lookup.
    COMMON_ReadInDeviceGlobalParameters(PLAT_Utf8ToWide(product).c_str());

    size_t count = 0;
    const sGLOBAL_PARAM_DESC* table = COMMON_GetGlobalParamTable(&count);
    for (size_t i = 0; i < count; ++i) {
        std::printf("%s=%s\n", PLAT_WideToUtf8(table[i].wszKey).c_str(), ValueText(table[i]).c_str());
    }
    // Not taken from the table, so it is printed separately after the rows.
    std::printf("g_eDeviceType=%d\n", static_cast<int>(g_eDeviceType));
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
