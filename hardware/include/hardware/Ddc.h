// The DDC (digital down-converter) behind "DDC1:": the compiled-in base-setup tables that
// put the chip into one of its operating configurations, and the test scripts that write
// and compare registers.
#pragma once

#include "config/ReturnCode.h"
#include "driverapi/BoardDrivers.h"  // sDDC_REG_WRITE, the driver's register record
#include "platform/windef.h"

// The base-setup configurations: 1 to 46, 1001, 1002, 2001, 3001 to 3006, each a constant
// table of exactly DDC_TABLE_RECORDS register writes.
constexpr int DDC_CONFIGURATION_COUNT = 55;
constexpr int DDC_TABLE_RECORDS = 1337;
// The number of the configuration at `index` (0 .. 54), or 0 past the end.
int DDC_ConfigurationNumber(int index);
// The constant table of a configuration, or null for a number that has none.
const sDDC_REG_WRITE* DDC_ConfigurationTable(int configuration);

// The outcome of one script.
enum eDDC_SCRIPT_KIND : WORD {
    DDC_SCRIPT_PASSED = 0,
    DDC_SCRIPT_WRITE_FAILED = 3,
    DDC_SCRIPT_READ_FAILED = 4,
    DDC_SCRIPT_NO_FILE = 5,
    DDC_SCRIPT_COMPARE_FAILED = 6,
    DDC_SCRIPT_VERIFICATION_FAILED = 9,
};
struct sDDC_SCRIPT_RESULT {
    WORD usKind;      // eDDC_SCRIPT_KIND
    WORD usLine;      // line of the failing command; lines read for a passed script; else 0
    WORD usAddress;   // register of the failing command, else 0
    WORD usMask;      // mask of a failing compare, else 0
    WORD usExpected;  // written (kind 3) or expected value (kinds 4, 6, 9), else 0
    WORD usActual;    // value read (kinds 6 and 9), else 0
};

// Longest script path; a longer one counts as a file that cannot be opened.
constexpr unsigned DDC_SCRIPT_PATH_MAX = 135;
// Scripts are read into a buffer of this size: a longer line is read in pieces, each of
// which counts as a line.
constexpr unsigned DDC_SCRIPT_LINE_BUFFER = 30;
// The scripts of the DDC test, in order, and the script after which the verification
// registers are checked (name compared exactly).
constexpr unsigned DDC_TEST_SCRIPT_COUNT = 5;
extern const wchar_t* const g_awszDdcTestScripts[DDC_TEST_SCRIPT_COUNT];
inline constexpr const wchar_t* DDC_VERIFIED_SCRIPT = L"RCK100R0";

// Writes the records in order; 408 at the first write that fails (or without the driver).
eReturnCode DDC_WriteTable(const sDDC_REG_WRITE* records, int count);
// 404 for a number without table (nothing written), else DDC_WriteTable of its table.
eReturnCode DDC_BaseSetup(int configuration);
// Runs `directory` + `name` + ".gc101" and always fills *result: 0 passed; 423 the file
// cannot be opened; 408 a register access failed; 424 a compare failed; 418 a verification
// register held a wrong value.
eReturnCode DDC_RunScript(const wchar_t* name, const wchar_t* directory, sDDC_SCRIPT_RESULT* result);
// Runs the test scripts in order; the first that fails is logged and ends the test with
// its result.
eReturnCode DDC_Test(const wchar_t* directory);
