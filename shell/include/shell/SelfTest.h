// The power-on self-test: six tests with their tables, the phase and progress values the
// boot screen shows while they run, the evaluation into the result record, its console table
// and its storing in the registry for the firmware.
//
// Console lines (headings, "ok  (n ms)") are printed only without the window
// (g_bVELTOSHELL_GUI_ON false).
#pragma once

#include <atomic>

#include "config/ReturnCode.h"
#include "config/SelfTestRecord.h"
#include "platform/windef.h"

constexpr int SHELL_TEST_COUNT = 6;
constexpr int SHELL_TEST_COMMENT_CHARS = 30;

enum eSHELL_TEST : int {
    TEST_OPERATING_SYSTEM = 0,
    TEST_HARDWARE = 1,
    TEST_MEMORY = 2,
    TEST_DATA_LOGGER = 3,
    TEST_FLASH = 4,
    TEST_BATTERY = 5,
};

// Step codes: where a failed test failed (index into the step names).
enum eSHELL_TEST_STEP : int {
    STEP_READY = 0,
    STEP_HARDWARE_INIT = 1,
    STEP_FPGA_DOWNLOAD = 2,
    STEP_DDC_TEST = 3,
    STEP_DDC_INIT = 4,
    STEP_FPGA_TEST = 5,
    STEP_RF_ACCESS = 6,
    STEP_RF_FUNCTION = 7,
    STEP_BATTERY_FILE = 8,
    STEP_LOW_BATTERY = 9,
    STEP_FLASH_NOT_FOUND = 10,
    STEP_GET_MEMORY_STATE = 11,
    STEP_BUFFER_BATTERY = 12,
    STEP_DL_INIT = 13,
    STEP_REORG_SCREENS = 14,
    STEP_REORG_DATA = 15,
    STEP_REORG_DEMODWAVE = 16,
    STEP_DL_RELEASE = 17,
    STEP_VOLTAGE_TEST = 18,
};
constexpr int SHELL_STEP_COUNT = 19;
constexpr int SHELL_PHASE_COUNT = 6;

// The test tables. The boot screen reads them while the tests run; the comments it reads
// only once the results are out (after g_nProgress or g_bSelfTestFailed said so).
extern std::atomic<bool> g_abTestExecuted[SHELL_TEST_COUNT];
extern std::atomic<bool> g_abTestPassed[SHELL_TEST_COUNT];
extern std::atomic<LONG> g_anTestError[SHELL_TEST_COUNT];
extern std::atomic<LONG> g_anTestStep[SHELL_TEST_COUNT];
extern wchar_t g_awstrTestComment[SHELL_TEST_COUNT][SHELL_TEST_COMMENT_CHARS];

// The result record of the last evaluation (the firmware reads its stored copy).
extern sSELFTEST_INFO g_sSelfTestInfo;

// Captions ("Operating System:" ...), step names and phase texts; out-of-range indices give "".
const wchar_t* SHELL_TestCaption(int test);
const wchar_t* SHELL_StepName(int step);
const wchar_t* SHELL_PhaseText(int test, int phase);

// Whole sequence: 0, or 408 when a test failed and g_bSTOP_AT_SELFTEST_ERROR is set.
eReturnCode SHELL_RunSelfTest();
// Each test writes its own entry of the tables and returns 0 when it passed, else its error
// (the battery test returns 407 for a low or unreadable charge).
eReturnCode SHELL_TestHardware();
eReturnCode SHELL_TestDataLogger();
eReturnCode SHELL_TestFlash();
eReturnCode SHELL_TestBattery();

// Fills the record from the tables: 0 when all passed, else 408.
eReturnCode SHELL_EvaluateSelfTest(sSELFTEST_INFO* record);
// Prints the record's table on the console (nothing with the window); 0.
eReturnCode SHELL_PrintSelfTestInfo(const sSELFTEST_INFO* record);
// Writes the count and all six entries; 408 when any write failed (the rest are still done).
eReturnCode SHELL_StoreSelfTestInfo(const sSELFTEST_INFO* record);
