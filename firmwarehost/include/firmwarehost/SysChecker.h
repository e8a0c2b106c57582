// The system checker: FirmwareHost's background thread that runs a table of periodic jobs
// on a tick of 100 ms (500 ms while no antenna handle is attached): battery and power line,
// temperatures, compass, position, accessories and the antenna handle, operation hours, a
// countdown service and the data store clean-up. Results go to statelib under its locks,
// reports to the firmware as statelib commands.
//
// Time: the elapsed time of the job table counts nominal milliseconds (tick after tick), and
// every wait of the checker is a platform Sleep or a wait scaled like one, so
// VELTO_TIME_SCALE speeds the whole checker up. Tick counts stored in the battery record
// are the platform's GetTickCount.
#pragma once

#include "platform/windef.h"

using SYSCHECK_JOB_FN = void (*)();

constexpr int SYSCHECK_MAX_JOBS = 9;
constexpr int SYSCHECK_JOB_FUNCTIONS = 5;

struct sSYSCHECK_JOB {
    SYSCHECK_JOB_FN apfnJobs[SYSCHECK_JOB_FUNCTIONS];  // called in turn; ends at the first null
    ULONG ulPeriodMs;
    LONG nNext;  // index of the next function to call
};

extern sSYSCHECK_JOB g_asSysCheckJobs[SYSCHECK_MAX_JOBS];
extern int g_nSysCheckJobCount;
extern DWORD g_nSysCheckStartDelayMs;      // 1000
extern LONG g_nSysCheckTickMs;          // 100
extern LONG g_nSysCheckTickRequest;     // 0: none
extern bool g_bLastPowerLine;
extern int g_nHandleCompassFailures;

inline constexpr const wchar_t* SYSCHECK_EVENT_NAME = L"SYSCHECKEREVENT";
constexpr int SYSCHECK_HANDLE_FAILURE_LIMIT = 33;

void HOST_InitSysChecker();
DWORD HOST_SysCheckerThread(void* parameter);

// The jobs, each as the table calls it.
void HOST_JobAntennaHandlePoll();
void HOST_JobCountdown();
void HOST_JobAccessoryDetection();
void HOST_JobDataLoggerCleanup();
void HOST_JobDemodWaveCleanup();
void HOST_JobPowerLineWatch();
void HOST_JobCompassHeading();
void HOST_JobPosition();
void HOST_JobBatterySupervision();
void HOST_JobRfTemperature();
void HOST_JobOperationHours();

// Handle detection: 1 a handle was found (tick 100 ms, poll installed), -1 the handle is
// gone (tick 500 ms, poll removed), 0 unchanged (and not forced).
int HOST_HandleDetection(bool forced);
// One evaluation of the battery record against the thresholds (see the battery jobs).
struct sBATTERY_RECORD;
struct sBATTERY_THRESHOLDS;
void HOST_EvaluateBattery(sBATTERY_RECORD* record, const sBATTERY_THRESHOLDS& thresholds, bool reset);
// The battery characteristic file of the device's battery; with `store` the device
// settings are written to the EEPROM after a successful load.
void HOST_LoadBatteryFile(bool store);
// heading + declination, brought into 0..360 by one step of +-360.
float HOST_AddDeclination(float heading, double declination);

// What the status of `velto-sim firmware DIR status` shows, as INI text.
void HOST_PublishStatus(bool running);
// Milliseconds since the checker's loop began (nominal).
ULONG HOST_SysCheckElapsedMs();
