// The self-test's texts, its evaluation into the result record, the console table and the
// record's storing for the firmware.
#include "ShellConsole.h"
#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "platform/text.h"
#include "shell/SelfTest.h"
#include "shell/Shell.h"

// Shared by the sequence code, which passes it to the evaluation, the table and the storing in
// that order. It starts zeroed, so slots that no test has filled hold empty texts.
sSELFTEST_INFO g_sSelfTestInfo = {};

namespace {

// Indexed by test number, so the order must follow the test constants. The same texts go into the
// record, the trace log and the console table.
const wchar_t* const kCaptions[SHELL_TEST_COUNT] = {
    L"Operating System:", L"Hardware Check:", L"Memory Check:", L"Data Logger:", L"Flash Check:", L"Battery:",
};

// Indexed by the step number a test leaves in g_anTestStep. A step constant added without a text
// here would leave a null pointer that the range check in SHELL_StepName does not catch.
const wchar_t* const kStepNames[SHELL_STEP_COUNT] = {
    L"Ready",           L"Hardware Init",  L"FPGA Download", L"DDC Test",      L"DDC_Init",
    L"FPGA Test",       L"RF Access",      L"RF Function",   L"Battery File",  L"Low Battery",
    L"Flash not found", L"GetMemoryState", L"Buffer Battery", L"Init",         L"Reorg Screens",
    L"Reorg Data",      L"Reorg DemodWave", L"Release",      L"Voltage Test",
};

// The row is the test, the column the phase. Row 3, the data logger, gives "Reorg Screens" in
// phase 3 and "Reorg Data" in phase 4. The last column is "Ready" in every row; the sequence
// thread sets phase 5 after a passed self-test.
const wchar_t* const kPhaseTexts[SHELL_TEST_COUNT][SHELL_PHASE_COUNT] = {
    {L"Initializing", L"Checking", L"Ready", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Loading", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Reorg Screens", L"Reorg Data", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Checking", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Checking", L"Checking", L"Ready"},
};

// Cuts a text that is too long for the field. The field must have room for SELFTEST_TEXT_CHARS
// characters.
void Copy(wchar_t* field, const wchar_t* text) { StringCchCopyW(field, SELFTEST_TEXT_CHARS, text); }

}  // namespace

const wchar_t* SHELL_TestCaption(int test) { return test >= 0 && test < SHELL_TEST_COUNT ? kCaptions[test] : L""; }

const wchar_t* SHELL_StepName(int step) { return step >= 0 && step < SHELL_STEP_COUNT ? kStepNames[step] : L""; }

const wchar_t* SHELL_PhaseText(int test, int phase) {
    if (test < 0 || test >= SHELL_TEST_COUNT || phase < 0 || phase >= SHELL_PHASE_COUNT) return L"";
    return kPhaseTexts[test][phase];
}

// Packs the executed tests to the front of the record without gaps. If only tests 0 and 2 ran,
// they fill entries 0 and 1 with blink codes 1 and 3, and nEntries becomes 2. Slots behind the
// last entry keep their old content.
eReturnCode SHELL_EvaluateSelfTest(sSELFTEST_INFO* record) {
    // Read once, so that all entries of one evaluation show the same phase even if another thread
    // changes it meanwhile.
    const int phase = g_nPhase;
    int entries = 0;
    bool allPassed = true;
    for (int t = 0; t < SHELL_TEST_COUNT; ++t) {
        // This stands before the skip below: a test that was not executed gets no entry, but
        // without its passed flag it still makes the whole result fail.
        allPassed = allPassed && g_abTestPassed[t];
        if (!g_abTestExecuted[t]) continue;
        sSELFTEST_ENTRY& entry = record->asEntries[entries++];
        entry.BlinkCode = t + 1;
        Copy(entry.Name, kCaptions[t]);
        if (g_abTestPassed[t]) {
            // The error code of a passed test is left as it was (the firmware reads the state).
            Copy(entry.State, L"OK");
            Copy(entry.Step, SHELL_PhaseText(t, phase));
            Copy(entry.Comment, g_awstrTestComment[t]);
            continue;
        }
        const LONG error = g_anTestError[t];
        const wchar_t* step = SHELL_StepName(g_anTestStep[t]);
        if (pGlobalTraceLog) {
            pGlobalTraceLog->WriteLine(L"Self Test: %s  (Error %d) in Step <%s>", kCaptions[t], static_cast<int>(error),
                                       step);
        }
        Copy(entry.State, L"ERROR");
        Copy(entry.Step, step);
        Copy(entry.Comment, t == TEST_OPERATING_SYSTEM && error == RET_STARTUP_TIMEOUT ? L"Build Error: Common_def"
                                                                                        : L"Please contact service");
        entry.ErrorCode = error;
    }
    record->nEntries = entries;
    record->bAllPassed = allPassed;
    return allPassed ? RET_OK : RET_FAILED;
}

eReturnCode SHELL_PrintSelfTestInfo(const sSELFTEST_INFO* record) {
    if (g_bVELTOSHELL_GUI_ON) return RET_OK;
    SHELL_Console(L"\n\r\n\r  Self Test Info:");
    SHELL_Console(L"\n\r   NrOfTests: %d", static_cast<int>(record->nEntries));
    SHELL_Console(L"\n\r   %-20s %-15s %-8s %-16s %-4s", L"Name", L"Step", L"State", L"Comment", L"Error");
    // Limits the loop to the array, whatever count the record carries. The line above still prints
    // the count as stored.
    const int count = record->nEntries < 0 ? 0 : record->nEntries > SELFTEST_ENTRY_COUNT ? SELFTEST_ENTRY_COUNT
                                                                                          : record->nEntries;
    for (int i = 0; i < count; ++i) {
        const sSELFTEST_ENTRY& e = record->asEntries[i];
        SHELL_Console(L"\n\r   %-20s %-15s %-8s %-18s %-4ld", e.Name, e.Step, e.State, e.Comment,
                      static_cast<long>(e.ErrorCode));
    }
    return RET_OK;
}

// Writes every slot, used or not, and goes on after a failure, so one bad write does not keep the
// others from being stored. A single failure is enough for RET_FAILED.
eReturnCode SHELL_StoreSelfTestInfo(const sSELFTEST_INFO* record) {
    eReturnCode result = RET_OK;
    if (SELFTEST_WriteTestCount(record->nEntries) != RET_OK) result = RET_FAILED;
    for (int i = 0; i < SELFTEST_ENTRY_COUNT; ++i) {
        if (SELFTEST_WriteTestEntry(&record->asEntries[i], i) != RET_OK) result = RET_FAILED;
    }
    return result;
}
