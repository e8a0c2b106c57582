// FirmwareHost: the measuring firmware's main program. It brings the board and the module
// libraries up in a fixed order, configures the FPGA, starts the module threads and the
// system checker, shows the self-test result on the status LEDs, waits for every thread to
// end, releases the modules and optionally switches the device off.
#pragma once

#include <cstdint>

#include "platform/thread.h"
#include "platform/windef.h"
#include "statelib/Rtdb.h"

// The five threads, in this order; 0 when not created or ended.
extern HANDLE g_hDcThread;
extern HANDLE g_hMrtThread;
extern HANDLE g_hGuiThread;
extern HANDLE g_hMcThread;
extern HANDLE g_hSysCheckThread;

// The shared system data, from statelib (valid for the whole run).
extern tsSYSTEM_DATA* g_pSystemData;

constexpr int HOST_PRIO_DC = 239;
constexpr int HOST_PRIO_MRT = 249;
constexpr int HOST_PRIO_MC = 254;
constexpr int HOST_PRIO_GUI = 249;
constexpr int HOST_PRIO_SYSCHECK = 242;
constexpr int HOST_PRIO_MAIN = 252;

constexpr int HOST_BLINK_REPETITIONS = 3;
constexpr DWORD HOST_BLINK_PAUSE_MS = 3000;
constexpr DWORD HOST_BLINK_HALF_PERIOD_MS = 300;

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

// Creates the threads (all suspended), sets their priorities, resumes them and lowers the
// main thread to 252.
void HOST_StartThreads();
// Returns when every thread has ended; each ended thread's handle is closed and zeroed.
void HOST_WaitThreads();
// `repetitions` groups of `count` pulses (both LEDs on for a half period, then red off for a
// half period), each group followed by `pauseMs`.
void HOST_BlinkCode(LONG count, int repetitions, DWORD pauseMs, DWORD halfPeriodMs);
// The C runtime's invalid-parameter report: one line "Error invalid_parameter_handler_Velto"
// through CGUILog::Write; the call then goes on with the runtime's error result.
void HOST_InvalidParameterHandler(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                                  unsigned int line, std::uintptr_t reserved);
