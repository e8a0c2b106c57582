// The screens' view of the run sequence's state.
#include "shell/ScreenLink.h"

#include "platform/thread.h"
#include "shell/Shell.h"

// ---- Until the run sequence is built, its shared words live here ---------------------------
std::atomic<bool> g_bProceed{false};
std::atomic<bool> g_bFirmwareStarted{false};
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bSelfTestFailed{false};
std::atomic<DWORD> g_nProgress{0};
std::atomic<short> g_nPhase{0};
std::atomic<LONG> g_nStepPercent{0};
std::atomic<LONG> g_nStepCount{0};
std::atomic<LONG> g_nCleanupStore{0};
std::atomic<DWORD> g_nSequenceState{0};
std::atomic<HWND> g_hMainWnd{nullptr};
HANDLE g_hSequenceThread = nullptr;
void SHELL_RequestPowerOff() { g_bPowerOffRequested = true; }

bool g_abTestPassed[6] = {true, true, true, true, true, true};
LONG g_anTestError[6] = {};
LONG g_anTestStep[6] = {};
wchar_t g_awstrTestComment[6][30] = {};

namespace {
const wchar_t* const kCaptions[6] = {L"Operating System:", L"Hardware Check:", L"Memory Check:",
                                     L"Data Logger:",      L"Flash Check:",    L"Battery:"};
const wchar_t* const kPhases[6][6] = {
    {L"Initializing", L"Checking", L"Ready", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Loading", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Ready", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Reorg Screens", L"Reorg Data", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Checking", L"Ready", L"Ready"},
    {L"Initializing", L"Checking", L"Checking", L"Checking", L"Checking", L"Ready"},
};
const wchar_t* const kSteps[19] = {
    L"Ready",          L"Hardware Init",   L"FPGA Download", L"DDC Test",      L"DDC_Init",
    L"FPGA Test",      L"RF Access",       L"RF Function",   L"Battery File",  L"Low Battery",
    L"Flash not found", L"GetMemoryState", L"Buffer Battery", L"Init",         L"Reorg Screens",
    L"Reorg Data",     L"Reorg DemodWave", L"Release",       L"Voltage Test"};
bool InRange(int test) { return test >= 0 && test < shell_link::TEST_COUNT; }
}  // namespace
// ---------------------------------------------------------------------------------------------

namespace shell_link {

bool TestPassed(int test) { return !InRange(test) || g_abTestPassed[test]; }
LONG TestError(int test) { return InRange(test) ? g_anTestError[test] : 0; }
LONG TestStep(int test) { return InRange(test) ? g_anTestStep[test] : 0; }
std::wstring TestComment(int test) { return InRange(test) ? std::wstring(g_awstrTestComment[test]) : std::wstring(); }
const wchar_t* TestCaption(int test) { return InRange(test) ? kCaptions[test] : L""; }
const wchar_t* PhaseText(int test, int phase) {
    return InRange(test) && phase >= 0 && phase < PHASE_COUNT ? kPhases[test][phase] : L"";
}
const wchar_t* StepName(LONG step) { return step >= 0 && step < 19 ? kSteps[step] : L""; }
void ResumeSequenceThread() {
    if (g_hSequenceThread != nullptr) ResumeThread(g_hSequenceThread);
}

}  // namespace shell_link
