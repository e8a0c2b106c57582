// velto-sim hw DIR OPERATION [ARGS] [--product NAME]: one hardware operation on the
// simulated board of a device, as the shell runs it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Command.h"
#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "hardware/Battery.h"
#include "hardware/Ddc.h"
#include "hardware/DriverAccess.h"
#include "hardware/Fpga.h"
#include "hardware/RfBoard.h"
#include "hardware/Voltage.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "sim_board/SimulatedBoard.h"

namespace velto_sim {
namespace {

// Looks an operation up by name in a table, checks its arguments, brings up the simulated board in
// the shell's order and runs the one handler. Handlers print their values as they go and return a
// result code, which Run prints and turns into the exit status. The two battery handlers can also
// leave a text in g_verdict, which fails the command even though the reading succeeded. Argument
// checks all come before the device is attached, and handlers rely on them: they index and convert
// their arguments without checking again.
const char* const kUsage =
    "usage: velto-sim hw DIR OPERATION [ARGS] [--product NAME]\n"
    "\n"
    "Runs one hardware operation on the simulated board of the device in DIR as the shell\n"
    "does: the global parameters of the product are read (default: the product \"unknown\"),\n"
    "the logs are opened and HWD_Init brings the board up first. Prints the result code and\n"
    "the values the operation produced, one name=value per line; the trace-log lines it\n"
    "causes go to the device's trace log. Exit status 1 when the operation failed, and for\n"
    "battery and li-battery also when the charge or voltage would fail the self-test\n"
    "(low_battery=true).\n"
    "\n"
    "Operations:\n"
    "  fpga-download [CE-PATH]   configuration download (default: the application directory\n"
    "                            and g_wstrFPGA_CODE_FILE_NAME); the FPGA keeps it across runs\n"
    "  fpga-check                defaults pulse, 10 ms, register and trace-counter check\n"
    "  ddc-test [CE-DIR]         the five DDC test scripts (default \"\\windows\\\")\n"
    "  ddc-script NAME [CE-DIR]  one DDC script and all six fields of its result\n"
    "  ddc-setup N               DDC base setup with configuration N\n"
    "  voltage-test              supply voltages against g_wstrHWTestVoltage_Limits\n"
    "  battery [CE-PATH]         loads the battery characteristic file (default: the\n"
    "                            application directory, \"4410_62_07\", \".bci\"), then one\n"
    "                            battery reading: volts, celsius, percent\n"
    "  li-battery                buffer battery voltage\n"
    "  power-line                whether external power is connected\n"
    "  rf-init                   RF board initialisation\n"
    "  rf-set BAND HZ            selects band and frequency, then reads band, frequency and\n"
    "                            PLL state back\n"
    "  rf-pll                    PLL lock state\n"
    "\n"
    "Example: velto-sim hw build/demo-device rf-set 2 3040000000\n";

int Run(const std::vector<std::string>& args);

const Command kHw = {"hw", "run one hardware operation on a device's simulated board", kUsage, &Run};
VELTO_SIM_COMMAND(kHw);

// The battery type of a device whose settings record holds none.
constexpr const wchar_t* kDefaultBatteryId = L"4410_62_07";
// The self-test's verdict on the buffer battery.
constexpr float kBufferBatteryMinVolts = 2.3f;

// A verdict the self-test draws from values of an operation that itself succeeded (a flat
// battery reads fine); it fails the command like a failed operation.
std::string g_verdict;

// There is no overload for bool: it would convert to long long and print 0 or 1, which is why
// callers pass the texts "true" and "false".
void Value(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }
// Result codes, words and counts all widen to this overload, so codes print as plain numbers.
void Value(const char* name, long long value) { std::printf("%s=%lld\n", name, value); }
// Rounds to the given number of decimals: 3.14159 with 3 gives "3.142", and with 0 there is no
// decimal point.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}
// digits is a minimum width filled with zeros: 0x1F with 4 gives "0x001F", and a larger value is
// not cut off.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}
std::string Utf8(const std::wstring& text) { return PLAT_WideToUtf8(text); }

std::wstring ApplicationPath() {
    wchar_t path[MAX_PATH];
    COMMON_GetApplicationPath(path, MAX_PATH);
    return path;
}

// A text of the configuration file header: up to its terminator or the end of the image.
std::string HeaderText(const BYTE* text, const std::vector<BYTE>& image) {
    std::string out;
    // The header fields point into the image and need not be terminated within it, so the end of
    // the image is tested before each byte is read. A null field gives an empty text, and 80
    // characters are the most that is taken.
    for (const BYTE* p = text; p != nullptr && p < image.data() + image.size() && *p != 0 && out.size() < 80; ++p) {
        out.push_back(static_cast<char>(*p));
    }
    return out;
}

// Extra information only: a file that cannot be opened or parsed prints nothing and leaves the
// result of the download as it is. The image must live until the last Value call, because the
// parsed header holds pointers into it.
void PrintBitHeader(const std::wstring& path) {
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return;
    std::vector<BYTE> image;
    BYTE chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) image.insert(image.end(), chunk, chunk + n);
    std::fclose(file);
    sFPGA_BIT_INFO info{};
    if (FPGA_ParseBitHeader(image.data(), static_cast<DWORD>(image.size()), &info) != RET_OK) return;
    Value("design", HeaderText(info.pDesign, image));
    Value("part", HeaderText(info.pPart, image));
    Value("date", HeaderText(info.pDate, image));
    Value("time", HeaderText(info.pTime, image));
    Value("data_length", info.ulDataLength);
}

// One row of the operation table. Run compares the argument count with minArgs and maxArgs before
// calling run, so a handler with a minimum of 1 may use a[0] directly.
struct Operation {
    std::size_t minArgs;
    std::size_t maxArgs;
    std::function<eReturnCode(const std::vector<std::wstring>&)> run;
};

eReturnCode FpgaDownload(const std::vector<std::wstring>& a) {
    const std::wstring path = a.empty() ? ApplicationPath() + g_wstrFPGA_CODE_FILE_NAME : a[0];
    Value("path", Utf8(path));
    const eReturnCode r = FPGA_Download(path.c_str());
    // Printed whatever the download returned, so the design and part of a refused file can still
    // be seen.
    PrintBitHeader(path);
    return r;
}

eReturnCode FpgaCheck(const std::vector<std::wstring>&) {
    // The order matters: defaults are set, get 10 ms to take effect and only then are checked.
    FPGA_SetParaDefault(false);
    Sleep(10);
    const eReturnCode r = FPGA_CheckDefaultValues();
    // These reads are for display and come after the check; the result code is that of
    // FPGA_CheckDefaultValues alone.
    for (const sFPGA_REG_DEFAULT& entry : g_asFpgaRegDefaults) {
        DWORD value = 0;
        FPGA_RegRead(entry.ucRegister, &value);
        // Bits outside the entry's mask are cleared, so they print as 0 whatever the register
        // holds: 0x12345678 with mask 0x0000FFFF shows 0x00005678.
        Value(Utf8(entry.wszName).c_str(), Hex(value & entry.ulMask, 8));
    }
    return r;
}

eReturnCode DdcTest(const std::vector<std::wstring>& a) {
    const std::wstring directory = a.empty() ? L"\\windows\\" : a[0];
    Value("directory", Utf8(directory));
    return DDC_Test(directory.c_str());
}

eReturnCode DdcScript(const std::vector<std::wstring>& a) {
    const std::wstring directory = a.size() < 2 ? L"\\windows\\" : a[1];
    // Starts as all zeros and is printed on failure too, since line, address, expected and actual
    // value are what locate a failing script step.
    sDDC_SCRIPT_RESULT result{};
    const eReturnCode r = DDC_RunScript(a[0].c_str(), directory.c_str(), &result);
    Value("kind", result.usKind);
    Value("line", result.usLine);
    Value("address", Hex(result.usAddress, 4));
    Value("mask", Hex(result.usMask, 4));
    Value("expected", Hex(result.usExpected, 4));
    Value("actual", Hex(result.usActual, 4));
    return r;
}

eReturnCode DdcSetup(const std::vector<std::wstring>& a) {
    // The conversion needs no error check because Run has already refused text that is not a whole
    // number.
    const int configuration = static_cast<int>(std::wcstol(a[0].c_str(), nullptr, 10));
    Value("configuration", configuration);
    // Shows 0 records when there is no table for the configuration, which explains a setup that
    // fails afterwards.
    Value("records", DDC_ConfigurationTable(configuration) != nullptr ? DDC_TABLE_RECORDS : 0);
    return DDC_BaseSetup(configuration);
}

eReturnCode VoltageTestOperation(const std::vector<std::wstring>&) {
    // The supplies are measured with the positioning receiver powered, as in the self-test.
    GPIODEF_PinGet(&sGPS_PWR);
    // Remembers whether this function raised the pin, so that a receiver already powered is left
    // on and one that was off is switched off again.
    const bool raised = sGPS_PWR.ulLevel == 0;
    if (raised) {
        sGPS_PWR.ulLevel = 1;
        GPIODEF_PinSet(&sGPS_PWR);
    }
    const eReturnCode r = HWD_VoltageTest();
    sVOLTAGE_LIMIT entry{};
    // The limits are walked by index until the text yields no further entry. Each channel is
    // measured again here for display, so a printed reading is not the sample that HWD_VoltageTest
    // judged.
    for (unsigned i = 0; HWD_GetVoltageLimit(g_wstrHWTestVoltage_Limits, i, &entry) == 1; ++i) {
        unsigned short digits = 0;
        std::string reading = "no reading";
        if (PMI_AdcDigitGet(entry.ucChannel, &digits) == RET_OK) {
            float volts = 0;
            PMI_ADCCalcVolt(digits, &volts);
            reading = Fixed(volts, 3);
        }
        // The limits are nominal minus and plus tolerance: 3.3 V with 0.1 V prints "3.200 ..
        // 3.400".
        Value(Utf8(entry.wszName).c_str(), reading + " V (limits " + Fixed(entry.fNominal - entry.fTolerance, 3) +
                                               " .. " + Fixed(entry.fNominal + entry.fTolerance, 3) + ")");
    }
    // Restored only after the readings above, so that they are taken under the same load as the
    // test.
    if (raised) {
        sGPS_PWR.ulLevel = 0;
        GPIODEF_PinSet(&sGPS_PWR);
    }
    return r;
}

eReturnCode Battery(const std::vector<std::wstring>& a) {
    const std::wstring path = a.empty() ? ApplicationPath() + kDefaultBatteryId + L".bci" : a[0];
    Value("path", Utf8(path));
    // A characteristic file that fails to load does not stop the reading; its code is printed and
    // kept for the return value.
    const eReturnCode load = GetBattIniFile(path.c_str());
    Value("load", load);
    float volts = 0, celsius = 0, percent = 0;
    const eReturnCode r = HWD_ReadBatteryState(&volts, &celsius, &percent);
    Value("volts", Fixed(volts, 3));
    Value("celsius", Fixed(celsius, 2));
    Value("percent", Fixed(percent, 0));
    Value("low_bat_startup", g_usLowBatLimit_startup);
    Value("low_bat_running", g_usLowBatLimit_running);
    // The limit itself counts as low: with a limit of 10, a charge of 10 percent fails and 11
    // passes. A failed reading is never called low, as its percent means nothing.
    const bool low = r == RET_OK && percent <= g_usLowBatLimit_startup;
    Value("low_battery", low ? "true" : "false");
    if (low) g_verdict = "charge at or below the start-up limit";
    // The load error comes first, because a charge worked out without the characteristic file
    // would not be a result to rely on.
    return load != RET_OK ? load : r;
}

eReturnCode LiBattery(const std::vector<std::wstring>&) {
    float volts = 0;
    const eReturnCode r = HWD_ReadLiBattery(&volts);
    Value("volts", Fixed(volts, 3));
    // Unlike the main battery, the limit itself still passes: only a voltage below it is low, and
    // only if the reading succeeded.
    const bool low = r == RET_OK && volts < kBufferBatteryMinVolts;
    Value("low_battery", low ? "true" : "false");
    if (low) g_verdict = "buffer battery below 2.3 V";
    return r;
}

// Being without external power is a finding and not a failure, so the result is RET_OK either way.
eReturnCode PowerLine(const std::vector<std::wstring>&) {
    Value("power_line", IsPowerLine() ? "true" : "false");
    return RET_OK;
}

// Reads the board's state back after a change. Band and lock state each print their value or
// "error" with the code, and neither affects the result of the calling operation.
void PrintRfReadBack() {
    int band = RF_BAND_UNKNOWN;
    const eReturnCode rb = RF_GetBand(&band);
    Value("band", rb == RET_OK ? std::to_string(band) : "error " + std::to_string(rb));
    double hz = 0;
    RF_GetFrequency(&hz);
    Value("frequency", Fixed(hz, 0));
    BYTE pll = 0;
    const eReturnCode rp = RF_PllStatesGet(&pll);
    Value("pll", rp == RET_OK ? Hex(pll, 2) : "error " + std::to_string(rp));
}

eReturnCode RfInit(const std::vector<std::wstring>&) {
    const eReturnCode r = RF_Init();
    Value("revision", RF_GetState().ucRevision);
    PrintRfReadBack();
    return r;
}

eReturnCode RfSet(const std::vector<std::wstring>& a) {
    const int band = static_cast<int>(std::wcstol(a[0].c_str(), nullptr, 10));
    const double hz = std::wcstod(a[1].c_str(), nullptr);
    const eReturnCode rb = RF_SetBand(band);
    Value("set_band", rb);
    // The frequency is set only once the band was accepted. Otherwise the band's code becomes the
    // result and the set_frequency line is left out, while the read-back still follows.
    const eReturnCode rf = rb == RET_OK ? RF_SetFrequency(hz) : rb;
    if (rb == RET_OK) Value("set_frequency", rf);
    // The loops settle before the lock state is read, as in the self-test.
    Sleep(10);
    PrintRfReadBack();
    return rf;
}

eReturnCode RfPll(const std::vector<std::wstring>&) {
    BYTE pll = 0;
    const eReturnCode r = RF_PllStatesGet(&pll);
    Value("pll", Hex(pll, 2));
    return r;
}

const std::map<std::string, Operation>& Operations() {
    // Built at the first call and kept for the whole run, so the reference that Run takes to an
    // entry stays valid. Names used here are repeated in the usage text and in Run's number check.
    static const std::map<std::string, Operation> operations = {
        {"fpga-download", {0, 1, FpgaDownload}}, {"fpga-check", {0, 0, FpgaCheck}},
        {"ddc-test", {0, 1, DdcTest}},           {"ddc-script", {1, 2, DdcScript}},
        {"ddc-setup", {1, 1, DdcSetup}},         {"voltage-test", {0, 0, VoltageTestOperation}},
        {"battery", {0, 1, Battery}},            {"li-battery", {0, 0, LiBattery}},
        {"power-line", {0, 0, PowerLine}},       {"rf-init", {0, 0, RfInit}},
        {"rf-set", {2, 2, RfSet}},               {"rf-pll", {0, 0, RfPll}},
    };
    return operations;
}

bool IsNumber(const std::string& text, bool real) {
    // Empty text has to be refused first, because the end test below would accept it. "12" passes
    // both ways, "2.5" only as a real number and "12a" neither way.
    if (text.empty()) return false;
    char* end = nullptr;
    if (real) {
        std::strtod(text.c_str(), &end);
    } else {
        std::strtol(text.c_str(), &end, 10);
    }
    return *end == '\0';
}

int Run(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string product;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--product") {
            if (i + 1 >= args.size()) return UsageError(kHw, "--product needs a NAME");
            // The increment steps over the name so that it is not taken as a positional argument.
            // The option may stand anywhere, and the last one given wins.
            product = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2) return UsageError(kHw, positional.empty() ? "DIR is missing" : "OPERATION is missing");
    const std::string& name = positional[1];
    const auto found = Operations().find(name);
    if (found == Operations().end()) return UsageError(kHw, "unknown operation '" + name + "'");
    const Operation& operation = found->second;
    const std::vector<std::string> rest(positional.begin() + 2, positional.end());
    if (rest.size() < operation.minArgs || rest.size() > operation.maxArgs) {
        return UsageError(kHw, "wrong number of arguments for " + name);
    }
    // Runs after the count check, which guarantees that rest[0] and rest[1] exist for these
    // operations.
    if ((name == "ddc-setup" && !IsNumber(rest[0], false)) ||
        (name == "rf-set" && (!IsNumber(rest[0], false) || !IsNumber(rest[1], true)))) {
        return UsageError(kHw, "numbers expected for " + name);
    }

    std::string error;
    if (!platform::AttachDevice(positional[0], &error)) return Fail("hw", error);
    // The shell's directory is the application directory of every default path.
    platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    COMMON_ReadInDeviceGlobalParameters(PLAT_Utf8ToWide(product).c_str());
    if (!sim_board::InstallSimulatedBoard(&error)) return Fail("hw", error);
    wchar_t root[MAX_PATH];
    COMMON_GetRootPath(root, MAX_PATH);
    // The logs are opened before the board is brought up so that trace lines from HWD_Init are
    // recorded as well.
    DIAG_Init(root, g_wstrDL_LogFiles_DIRNAME);

    // The bring-up code is printed but does not end the run; the exit status follows the
    // operation's own result.
    Value("HWD_Init", HWD_Init());
    std::vector<std::wstring> wide;
    for (const std::string& arg : rest) wide.push_back(PLAT_Utf8ToWide(arg));
    const eReturnCode result = operation.run(wide);
    Value("result", result);
    // Closed before the failure returns below, so the logs are shut on each path once the
    // operation has run.
    DIAG_DeInit();
    if (result != RET_OK) return Fail("hw", name + " returned " + std::to_string(static_cast<int>(result)));
    // Looked at only when the operation succeeded, so a real error code is not hidden behind a
    // low-battery message.
    if (!g_verdict.empty()) return Fail("hw", name + ": " + g_verdict);
    return kExitOk;
}

}  // namespace
}  // namespace velto_sim
