// The system checker's start-up, its thread and the job table.
#include "firmwarehost/SysChecker.h"

#include <atomic>

#include "SysCheckInternal.h"
#include "config/GlobalParams.h"
#include "firmwarehost/Host.h"
#include "hardware/Battery.h"
#include "hardware/Sensors.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "positionlib/Gps.h"
#include "statelib/Rtdb.h"

// Runs the periodic jobs on one thread, paced by a tick. HOST_InitSysChecker detects the sensors,
// builds the job table from what is present and enabled, and takes first readings before any
// thread runs. HOST_SysCheckerThread then adds each elapsed tick to a counter and gives a turn to
// the entries whose period divides it. The table has no lock, so after start-up only the checker
// thread may change it. A job that blocks delays all the others, and the time it takes is not
// counted.
sSYSCHECK_JOB g_asSysCheckJobs[SYSCHECK_MAX_JOBS];
int g_nSysCheckJobCount = 0;
DWORD g_nSysCheckStartDelayMs = 1000;
LONG g_nSysCheckTickMs = 100;
// 0 means no request; the loop takes over any other value as the new tick before its next wait.
LONG g_nSysCheckTickRequest = 0;
bool g_bLastPowerLine = false;
int g_nHandleCompassFailures = 0;

namespace {

std::atomic<ULONG> g_ulElapsedMs{0};
HANDLE g_hSysCheckEvent = nullptr;
// Place of the antenna handle entry in the table, or -1 if handles are disabled and there is none.
int g_nHandlePollJob = -1;

void AddJob(std::initializer_list<SYSCHECK_JOB_FN> functions, ULONG periodMs) {
    if (g_nSysCheckJobCount >= SYSCHECK_MAX_JOBS) return;
    sSYSCHECK_JOB& job = g_asSysCheckJobs[g_nSysCheckJobCount++];
    job = sSYSCHECK_JOB{};
    int i = 0;
    for (SYSCHECK_JOB_FN fn : functions) {
        // The last place stays null, so a list always has an end mark; functions beyond that are
        // dropped.
        if (i < SYSCHECK_JOB_FUNCTIONS - 1) job.apfnJobs[i++] = fn;
    }
    job.ulPeriodMs = periodMs;
    job.nNext = 0;
}

void BuildJobTable(bool compassPresent, bool gpsPresent) {
    g_nSysCheckJobCount = 0;
    g_nHandlePollJob = -1;
    if (!g_bACTIVE_ANTENNA_HANDLE_DISABLE) {
        g_nHandlePollJob = g_nSysCheckJobCount;
        AddJob({}, 100);  // the poll is installed when a handle is detected
    }
    AddJob({&HOST_JobCountdown}, 1000);
    // The entry is left out only if all four kinds are disabled; otherwise the job itself skips
    // the disabled ones.
    if (!(g_bANTENNA_DISABLE && g_bCABLE_DISABLE && g_bEXT_DEVICE_DISABLE && g_bACTIVE_ANTENNA_HANDLE_DISABLE)) {
        AddJob({&HOST_JobAccessoryDetection}, 1000);
    }
    if (!g_bDELETE_ALL_FILES_DATALOGGER) {
        // Each due time runs one function of the list, so naming the data logger twice gives it
        // two of every three turns.
        AddJob({&HOST_JobDataLoggerCleanup, &HOST_JobDemodWaveCleanup, &HOST_JobDataLoggerCleanup}, 5000);
    }
    if (g_bMAIN_BATTERY_BUILD_IN) AddJob({&HOST_JobPowerLineWatch}, 1000);
    if (g_eDeviceType == DEVICE_TYPE_KLB && compassPresent) AddJob({&HOST_JobCompassHeading}, 1000);
    if (g_eDeviceType != DEVICE_TYPE_VMX && gpsPresent) AddJob({&HOST_JobPosition}, 1000);
    if (g_bMAIN_BATTERY_BUILD_IN) {
        // The two functions alternate, so each comes every 5000 ms, the same rate the RF
        // temperature has without a main battery.
        AddJob({&HOST_JobBatterySupervision, &HOST_JobRfTemperature}, 2500);
    } else {
        AddJob({&HOST_JobRfTemperature}, 5000);
    }
    AddJob({&HOST_JobOperationHours}, 600000);
}

// One step of the table's entry: the function at `next`, then `next` moves on and wraps to
// the front at the first empty place.
void RunJob(sSYSCHECK_JOB& job) {
    if (job.nNext < 0 || job.nNext >= SYSCHECK_JOB_FUNCTIONS) job.nNext = 0;
    SYSCHECK_JOB_FN fn = job.apfnJobs[job.nNext];
    // An empty entry is normal: the handle poll is null while no handle is attached.
    if (fn == nullptr) {
        job.nNext = 0;
        return;
    }
    fn();
    ++job.nNext;
    if (job.nNext >= SYSCHECK_JOB_FUNCTIONS || job.apfnJobs[job.nNext] == nullptr) job.nNext = 0;
}

}  // namespace

void SYSCHECK_InstallHandlePoll(bool installed) {
    if (g_nHandlePollJob < 0) return;
    sSYSCHECK_JOB& job = g_asSysCheckJobs[g_nHandlePollJob];
    job.apfnJobs[0] = installed ? &HOST_JobAntennaHandlePoll : nullptr;
    job.nNext = 0;
}

bool SYSCHECK_HandlePollInstalled() {
    return g_nHandlePollJob >= 0 && g_asSysCheckJobs[g_nHandlePollJob].apfnJobs[0] != nullptr;
}

ULONG HOST_SysCheckElapsedMs() { return g_ulElapsedMs.load(); }

void HOST_InitSysChecker() {
    tsSYSTEM_DATA* system = RTDB_GetSystemDataPtr();
    g_nSysCheckTickMs = 100;
    g_nSysCheckTickRequest = 0;
    g_bLastPowerLine = false;
    g_nHandleCompassFailures = 0;
    g_ulElapsedMs = 0;
    SYSCHECK_ResetInternals();

    // 1. Positioning.
    if (GPS_LogGpsFileCheck(L"GNSS_LOG.txt")) GPS_LogGpsStateSet(true);
    RTDB_LockSystemData();
    system->sLocation.bValid = false;
    system->bGpsPresent = false;
    system->bGpsPresent = GPS_DetectPin();
    const bool gpsPresent = system->bGpsPresent;
    const bool powered = GPS_IsPowerOn();
    // The receiver's power is switched only if it does not match whether one was detected.
    if (gpsPresent && !powered) {
        GPS_PowerOn(true);
    } else if (!gpsPresent && powered) {
        GPS_PowerOn(false);
    }
    RTDB_UnlockSystemData();

    // 2. Compass.
    float heading = 0.0f;
    // A successful trial reading is the proof of presence, and decides below whether a heading job
    // is entered.
    const bool compassPresent = HMC6352_Data(&heading) == RET_OK;
    RTDB_LockSystemData();
    system->bCompassPresent = compassPresent;
    system->fCompassHeading = compassPresent ? heading : 0.0f;
    RTDB_UnlockSystemData();

    // 3. Battery flags and the countdown hooks.
    RTDB_LockSystemData();
    sBATTERY_RECORD& battery = system->sBattery;
    battery.bCritical = false;
    battery.bBelowLimit = false;
    battery.ulBelowLimitTick = 0;
    battery.ulSecondsBelowLimit = 0;
    battery.bTimeExceeded = false;
    battery.bShutdownDone = false;
    battery.bLowBattery = false;
    battery.bShutdownNeeded = false;
    battery.bShutdownPending = false;
    battery.bShutdownAbort = false;
    system->pfnCountdownStartTick = &SYSCHECK_StartCountdownTick;
    system->pfnCountdownStartCounter = &SYSCHECK_StartCountdownCounter;
    RTDB_UnlockSystemData();

    // 4. The job table.
    BuildJobTable(compassPresent, gpsPresent);

    // 5. to 8.
    HOST_JobOperationHours();
    // These run once here so that hours, supply and temperature hold values before the threads
    // start; the supply flag is also fresh before the battery file is loaded.
    HOST_JobPowerLineWatch();
    HOST_JobRfTemperature();
    HOST_LoadBatteryFile(false);

    // 9. A handle remembered from before is looked for at once.
    if (!g_bACTIVE_ANTENNA_HANDLE_DISABLE) {
        RTDB_LockCommonData();
        const bool remembered = RTDB_GetCommonDataPtr()->ulActiveAntennaHandleChecksum != 0;
        RTDB_UnlockCommonData();
        // Forced, because an ID equal to the stored one would otherwise return before the poll is
        // installed. The table must be built by now, since the poll goes into one of its entries.
        if (remembered) HOST_HandleDetection(true);
    }
}

DWORD HOST_SysCheckerThread(void* /*parameter*/) {
    tsSYSTEM_DATA* system = RTDB_GetSystemDataPtr();
    sPRESENTATION_STATUS* status = RTDB_GetPresentationStatusPtr();

    // 1.
    g_hSysCheckEvent = CreateEventW(nullptr, FALSE, FALSE, SYSCHECK_EVENT_NAME);
    float buffer = 0.0f;
    if (HWD_ReadLiBattery(&buffer) == RET_OK) {
        RTDB_LockSystemData();
        system->sBattery.fBufferVolts = buffer;
        RTDB_UnlockSystemData();
    }

    // 2.
    RTDB_LockSystemData();
    const bool gpsPresent = system->bGpsPresent;
    RTDB_UnlockSystemData();
    if (gpsPresent) {
        GPS_Start();
        RTDB_LockSystemData();
        GPS_DetectChip(system->wszGpsChip, GPS_CHIP_NAME_CHARS);
        RTDB_UnlockSystemData();
    }

    // 3.
    Sleep(g_nSysCheckStartDelayMs);
    HOST_PublishStatus(true);

    // 4. The elapsed time counts the ticks that ran jobs.
    ULONG elapsed = 0;
    while (!status->bQuitRequest) {
        if (g_nSysCheckTickRequest != 0) {
            g_nSysCheckTickMs = g_nSysCheckTickRequest;
            g_nSysCheckTickRequest = 0;
        }
        const DWORD wait = WaitForSingleObject(g_hSysCheckEvent,
                                               platform::ScaledMilliseconds(static_cast<DWORD>(g_nSysCheckTickMs)));
        // An early wake runs no job and adds no time; it only brings the quit flag and the tick
        // request to attention sooner. While checks are suspended the elapsed time stands still as
        // well.
        if (wait != WAIT_TIMEOUT || status->bChecksSuspended) continue;
        // Counts the nominal tick, not the scaled wait, so the periods keep their proportions when
        // time is scaled.
        elapsed += static_cast<ULONG>(g_nSysCheckTickMs);
        g_ulElapsedMs = elapsed;
        // Comes before the jobs, so the battery supervision of this tick already uses the reloaded
        // table.
        SYSCHECK_RunPendingReload();
        for (int i = 0; i < g_nSysCheckJobCount; ++i) {
            sSYSCHECK_JOB& job = g_asSysCheckJobs[i];
            // Periods have to be multiples of the tick. At 2500 the entries of 100 and 2500 ms
            // have their turn, those of 1000 and 5000 ms do not.
            if (job.ulPeriodMs != 0 && elapsed % job.ulPeriodMs == 0) RunJob(job);
        }
        if (elapsed % 1000 == 0) HOST_PublishStatus(true);
    }

    // 5.
    CloseHandle(g_hSysCheckEvent);
    g_hSysCheckEvent = nullptr;
    status->bQuitRequest = false;
    GPS_Stop();
    GPS_LogGpsDeinit();
    // Brings in the time since the last regular run, which can be almost 600000 ms back.
    HOST_JobOperationHours();
    return 0;
}
