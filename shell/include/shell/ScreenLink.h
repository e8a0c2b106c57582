// What the screens share with the run sequence: the handshake flags and progress words of
// the sequence thread, the self-test tables the boot screen shows, and the power-off
// request. The screens reach the sequence's side only through this header.
#pragma once

#include <atomic>
#include <string>

#include "platform/winuser.h"

// Written by one side at a time in the handshake between boot screen and sequence thread.
extern std::atomic<bool> g_bProceed;
extern std::atomic<bool> g_bFirmwareStarted;
extern std::atomic<bool> g_bStopRequested;
extern std::atomic<bool> g_bSelfTestFailed;
extern std::atomic<DWORD> g_nProgress;       // per cent
extern std::atomic<short> g_nPhase;          // 0 ... 5
extern std::atomic<LONG> g_nStepPercent;
extern std::atomic<LONG> g_nStepCount;
extern std::atomic<LONG> g_nCleanupStore;    // 0 none, 1 screenshots, 2 data sets, 3 demod. records
extern std::atomic<DWORD> g_nSequenceState;
extern std::atomic<HWND> g_hMainWnd;
extern HANDLE g_hSequenceThread;

void SHELL_RequestPowerOff();

namespace shell_link {

constexpr int TEST_COUNT = 6;
constexpr int PHASE_COUNT = 6;

// The self-test tables, read once per tick (test 0 ... 5).
bool TestPassed(int test);
LONG TestError(int test);
LONG TestStep(int test);
std::wstring TestComment(int test);
// Caption of a test ("Operating System:"), phase text of a test row, name of a step code;
// an empty text for anything out of range.
const wchar_t* TestCaption(int test);
const wchar_t* PhaseText(int test, int phase);
const wchar_t* StepName(LONG step);
// Wakes the sequence thread when it has suspended itself; nothing otherwise.
void ResumeSequenceThread();

}  // namespace shell_link
