// The system checker's jobs.
#include <atomic>
#include <cstring>

#include "SysCheckInternal.h"
#include "config/DataLoggerInit.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "firmwarehost/SysChecker.h"
#include "hardware/Accessories.h"
#include "hardware/Battery.h"
#include "hardware/BoardServices.h"
#include "hardware/DriverAccess.h"
#include "hardware/Gradient.h"
#include "hardware/Sensors.h"
#include "platform/debug.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/winuser.h"
#include "positionlib/Gps.h"
#include "statelib/Rtdb.h"

namespace {

// Does the periodic work of the checker thread: reads sensors and accessories and puts the results
// into the shared data, where other components pick them up. Accessory changes go out as one block
// of commands after a running sweep has been stopped. The battery jobs build on each other: the
// power-line watch keeps the supply flag, and the supervision evaluates the record and may lead
// through a grace period to the quit command. That grace period runs on the checker thread itself,
// so no other job runs meanwhile. Calls from other threads only set a flag or work under the
// system-data lock.
constexpr float kBatteryDivider = 5.36f;
constexpr float kRfTemperatureFallback = 22.0f;
constexpr DWORD kStopResponseMs = 5000;
constexpr DWORD kShutdownSettleMs = 300;
// Counted in turns of kGraceTurnMs: about 11 s if the battery was already below its limit when the
// shutdown began, else about 31 s.
constexpr int kGraceTurnsBelowLimit = 11;
constexpr int kGraceTurns = 31;
constexpr DWORD kGraceTurnMs = 1000;

// The countdown's clock; under the system-data lock, as its remaining time.
struct Countdown {
    bool active = false;
    bool highResolution = false;
    // Holds a performance counter value or a GetTickCount value, depending on highResolution; only
    // the difference to a later value of the same clock has a meaning.
    LONGLONG last = 0;
};
Countdown g_countdown;

std::atomic<bool> g_bReloadRequested{false};

tsSYSTEM_DATA* System() { return RTDB_GetSystemDataPtr(); }

// Takes the device-setup lock. The jobs call it before they lock the system data, so the two locks
// are not nested.
double Declination() {
    RTDB_LockDeviceSetup();
    const double declination = RTDB_GetDeviceSetupPtr()->rdMagneticDeclination;
    RTDB_UnlockDeviceSetup();
    return declination;
}

// The record goes back with what other components set meanwhile: they own bShutdownDone
// and bShutdownAbort.
void WriteBack(const sBATTERY_RECORD& record) {
    RTDB_LockSystemData();
    sBATTERY_RECORD& live = System()->sBattery;
    // Both flags are saved and restored within one lock hold; an abort set during a slow
    // evaluation would otherwise be overwritten by the older copy.
    const bool done = live.bShutdownDone;
    const bool abort = live.bShutdownAbort;
    live = record;
    live.bShutdownDone = done;
    live.bShutdownAbort = abort;
    RTDB_UnlockSystemData();
}

bool ShutdownAborted() {
    RTDB_LockSystemData();
    const bool abort = System()->sBattery.bShutdownAbort;
    RTDB_UnlockSystemData();
    return abort;
}

void StoreMainboardTemperature() {
    float celsius = 0.0f;
    if (DS1631_TempGet(sMainboardTemp, &celsius) != RET_OK) return;
    RTDB_LockSystemData();
    System()->sBattery.fTemperature = celsius;
    RTDB_UnlockSystemData();
}

// The battery record and its thresholds as the system data hold them. Without a main
// battery there is nothing to evaluate: the mainboard temperature alone is stored.
bool TakeBatteryState(sBATTERY_RECORD* record, sBATTERY_THRESHOLDS* thresholds) {
    if (!g_bMAIN_BATTERY_BUILD_IN) {
        StoreMainboardTemperature();
        return false;
    }
    RTDB_LockSystemData();
    *record = System()->sBattery;
    *thresholds = System()->sThresholds;
    RTDB_UnlockSystemData();
    return true;
}

// A battery check with reset: the evaluation with the main battery, else the mainboard
// temperature alone.
void BatteryCheckWithReset() {
    sBATTERY_RECORD record;
    sBATTERY_THRESHOLDS thresholds;
    if (!TakeBatteryState(&record, &thresholds)) return;
    HOST_EvaluateBattery(&record, thresholds, true);
    WriteBack(record);
}

DWORD GradientChannel() {
    RTDB_LockSystemData();
    const DWORD channel = System()->sThresholds.ulGradientChannel;
    RTDB_UnlockSystemData();
    return channel;
}

// The reload hook may be called from any thread; the reload itself runs on the checker,
// where the battery table is used.
void BatteryReloadHook() { g_bReloadRequested = true; }

// One accessory kind: 0 unchanged, else stored, 1 attached, -1 removed.
int Compare(ULONG now, ULONG sCOMMON_DATA::*field) {
    RTDB_LockCommonData();
    sCOMMON_DATA* common = RTDB_GetCommonDataPtr();
    // Comparing and storing share one lock hold. A stored 17 with 0 now read gives -1; a direct
    // swap from 17 to 42 gives 1, with no removal reported in between.
    const bool same = common->*field == now;
    if (!same) common->*field = now;
    RTDB_UnlockCommonData();
    if (same) return 0;
    return now != 0 ? 1 : -1;
}

void StopRunningSweep() {
    sPRESENTATION_STATUS* status = RTDB_GetPresentationStatusPtr();
    // One sweep at most is stopped, the first found in this order, and the wait for a response is
    // made only if a stop was sent.
    bool stopped = true;
    if (status->bCsRunning) {
        RTDBSend_CSStop_Cmd();
    } else if (status->bTcsRunning) {
        RTDBSend_TCSStop_Cmd();
    } else if (status->bAutoSaveRunning) {
        RTDBSend_AutoSaveStop_Cmd();
    } else {
        stopped = false;
    }
    if (stopped) RTDBSend_WaitForResponseCmd(kStopResponseMs);
}

void PressKey(BYTE key) {
    keybd_event(key, 0, KEYEVENTF_SILENT, 0);
    keybd_event(key, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
}

void CleanupStore(CStoreData* store) {
    // An open store is left alone, so no file is removed while it is in use; the job tries again
    // at its next turn.
    if (g_bDELETE_ALL_FILES_DATALOGGER || store == nullptr || store->IsOpen()) return;
    store->RemoveInvalidFiles(3, false);
}

void StartCountdown(double remainingMs, bool highResolution) {
    // Remaining time and clock change in one lock hold, so the countdown job cannot deduct from
    // the new time with the old clock. A second start replaces a running countdown.
    RTDB_LockSystemData();
    System()->rdCountdownRemaining = remainingMs;
    g_countdown.active = true;
    g_countdown.highResolution = highResolution;
    if (highResolution) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        g_countdown.last = now.QuadPart;
    } else {
        g_countdown.last = GetTickCount();
    }
    RTDB_UnlockSystemData();
}

}  // namespace

void SYSCHECK_StartCountdownTick(double remainingMs) { StartCountdown(remainingMs, false); }
void SYSCHECK_StartCountdownCounter(double remainingMs) { StartCountdown(remainingMs, true); }

void SYSCHECK_RunPendingReload() {
    // The flag is cleared before the load starts, so a request made during the load leads to
    // another reload, while several requests before it merge into one.
    if (g_bReloadRequested.exchange(false)) HOST_LoadBatteryFile(true);
}

void SYSCHECK_ResetInternals() {
    RTDB_LockSystemData();
    g_countdown = Countdown{};
    RTDB_UnlockSystemData();
    g_bReloadRequested = false;
}

float HOST_AddDeclination(float heading, double declination) {
    // One correction by 360 is enough for a heading from 0 to 360 and a declination of less than a
    // full turn: 355 + 10 gives 5, 3 - 8 gives 355, and exactly 360 becomes 0.
    float result = heading + static_cast<float>(declination);
    if (result >= 360.0f) {
        result -= 360.0f;
    } else if (result < 0.0f) {
        result += 360.0f;
    }
    return result;
}

// ---- Accessories and the antenna handle ----------------------------------------------------

int HOST_HandleDetection(bool forced) {
    BYTE id[2] = {0xFF, 0xFF};
    BYTE buttons[ANTHANDLE_BUTTONS] = {};
    const eReturnCode read = ANTHANDLE_GetAntID_ButtonData(id, buttons);
    RTDB_LockCommonData();
    const bool same = std::memcmp(id, RTDB_GetCommonDataPtr()->aucHandleId, sizeof id) == 0;
    RTDB_UnlockCommonData();
    // An unchanged ID ends here, unless the caller forces the tick and the poll to be set up anew,
    // as the start-up does.
    if (same && !forced) return 0;
    int result;
    if (read != RET_OK) {
        // Without a handle nothing needs the 100 ms rate. The accessory job runs when the elapsed
        // time is a multiple of 1000, so steps of 500 from there still hit the periods of 1000,
        // 2500 and 5000 ms.
        g_nSysCheckTickRequest = 500;
        SYSCHECK_InstallHandlePoll(false);
        result = -1;
    } else {
        // The poll entry has a period of 100 ms, so the tick has to return to 100 for buttons to
        // be read at that rate. The checker loop takes the request over before its next wait.
        g_nSysCheckTickRequest = 100;
        SYSCHECK_InstallHandlePoll(true);
        result = 1;
    }
    RTDB_LockCommonData();
    std::memcpy(RTDB_GetCommonDataPtr()->aucHandleId, id, sizeof id);
    RTDB_UnlockCommonData();
    return result;
}

void HOST_JobAccessoryDetection() {
    sPRESENTATION_STATUS* status = RTDB_GetPresentationStatusPtr();
    // The stored checksums stay untouched while detection is suspended, so a change made meanwhile
    // is found by the first run afterwards.
    if (status->bAccessoryDetectSuspended1 || status->bAccessoryDetectSuspended2) return;
    int antenna = 0, cable = 0, handleChecksum = 0, handleId = 0, extDevice = 0;
    if (!g_bANTENNA_DISABLE) antenna = Compare(NDEV_GetAutoAntennaChecksum(), &sCOMMON_DATA::ulAutoAntennaChecksum);
    if (!g_bCABLE_DISABLE) cable = Compare(NDEV_GetAutoCableChecksum(), &sCOMMON_DATA::ulAutoCableChecksum);
    if (!g_bACTIVE_ANTENNA_HANDLE_DISABLE) {
        handleChecksum = Compare(NDEV_GetAutoActiveAntennaHandleChecksum(),
                                 &sCOMMON_DATA::ulActiveAntennaHandleChecksum);
        handleId = HOST_HandleDetection(false);
    }
    if (!g_bEXT_DEVICE_DISABLE) extDevice = Compare(NDEV_GetAutoExtDeviceChecksum(), &sCOMMON_DATA::ulExtDeviceChecksum);
    // All kinds are compared before this test, so changes found in the same run go out together in
    // one block.
    if (antenna == 0 && cable == 0 && handleChecksum == 0 && handleId == 0 && extDevice == 0) return;

    StopRunningSweep();
    RTDBSend_StartBlock_Cmd();
    if (antenna == 1) RTDBSend_NewAutoAntenna_Cmd();
    if (antenna == -1) RTDBSend_NoAutoAntenna_Cmd();
    if (cable == 1) RTDBSend_NewAutoCable_Cmd();
    if (cable == -1) RTDBSend_NoAutoCable_Cmd();
    if (handleId == 1) RTDBSend_NewDirAntenna_Cmd();
    // A lost handle ID uses the same command as a lost antenna, so one block can carry that
    // command twice.
    if (handleId == -1) RTDBSend_NoAutoAntenna_Cmd();
    if (extDevice == 1) RTDBSend_NewAutoExtDevice_Cmd();
    if (extDevice == -1) RTDBSend_NoAutoExtDevice_Cmd();
    if (handleChecksum == 1) RTDBSend_NewAutoActiveAntennaHandle_Cmd();
    if (handleChecksum == -1) RTDBSend_NoAutoActiveAntennaHandle_Cmd();
    RTDBSend_EndBlock_Cmd();
}

void HOST_JobAntennaHandlePoll() {
    BYTE id[2] = {0xFF, 0xFF};
    BYTE buttons[ANTHANDLE_BUTTONS] = {};
    if (ANTHANDLE_GetAntID_ButtonData(id, buttons) == RET_OK) {
        // Each poll that finds a button value other than 0 sends a full press and release.
        if (buttons[1] != 0) PressKey(VK_F16);
        if (buttons[0] != 0) PressKey(VK_F15);
    }
    sANTHANDLE_COMPASS compass{};
    const eReturnCode read = ANTHANDLE_GetCompassData(&compass);
    // Only this result counts as a failure. Other errors leave the counter as it is, and a good
    // reading sets it back to 0.
    if (read == RET_CHECK_FAILED) {
        if (++g_nHandleCompassFailures >= SYSCHECK_HANDLE_FAILURE_LIMIT) {
            RTDB_LockSystemData();
            // The hook is copied under the lock but called without it, so that it can take the
            // lock itself. The counter then restarts, and the hook comes again only after another
            // full run of failures.
            RTDB_HOOK lost = System()->pfnLostHandle;
            RTDB_UnlockSystemData();
            if (lost != nullptr) lost();
            g_nHandleCompassFailures = 0;
        }
        return;
    }
    if (read != RET_OK) return;
    const float heading = HOST_AddDeclination(compass.fHeading, Declination());
    RTDB_LockSystemData();
    tsSYSTEM_DATA* system = System();
    system->afHandleCompass[0] = heading;
    system->afHandleCompass[1] = compass.fPitch;
    system->afHandleCompass[2] = compass.fRoll;
    std::memcpy(system->aucHandleButtons, buttons, sizeof buttons);
    RTDB_UnlockSystemData();
    g_nHandleCompassFailures = 0;
}

// ---- Battery -------------------------------------------------------------------------------

void HOST_EvaluateBattery(sBATTERY_RECORD* record, const sBATTERY_THRESHOLDS& thresholds, bool reset) {
    sBATTERY_RECORD& r = *record;
    // The previous values are saved before the new readings replace them, because bCritical needs
    // two evaluations in a row.
    const float previousVoltage = r.fVoltage;
    const float previousGradient = r.fGradient;
    const bool previousBelow = r.bBelowLimit;

    float celsius = 0.0f;
    // A failed read keeps the last temperature or voltage in the record; the charge is
    // recalculated only when both reads succeed.
    const bool temperatureRead = DS1631_TempGet(sMainboardTemp, &celsius) == RET_OK;
    if (temperatureRead) r.fTemperature = celsius;
    unsigned short digits = 0;
    const bool voltageRead = PMI_AdcDigitGet(ADC_V_BATT, &digits) == RET_OK;
    if (voltageRead) {
        float volts = 0.0f;
        PMI_ADCCalcVolt(digits, &volts);
        // The converter sees the battery voltage divided by 5.36, so 2.0 V at its input stands for
        // 10.72 V.
        r.fVoltage = volts * kBatteryDivider;
    }
    if (temperatureRead && voltageRead) {
        float percent = 0.0f;
        if (GetBatteryState(r.fVoltage, r.fTemperature, &percent) == RET_OK) r.fCharge = percent;
    }

    const DWORD now = GetTickCount();
    r.ulTick = now;
    r.bLowBattery = r.fCharge <= static_cast<float>(g_usLowBatLimit_running);

    // A reset drops the history but keeps the fresh voltage, temperature, charge and low-battery
    // flag. The shutdown flags are not touched.
    if (reset) {
        r.bBelowLimit = false;
        r.ulSecondsBelowLimit = 0;
        r.ulBelowLimitTick = 0;
        r.usSamples = 0;
        r.bCritical = false;
        r.bTimeExceeded = false;
        r.fAverage = r.fGradient = r.fValue = 0.0f;
        return;
    }

    r.bBelowLimit = r.fVoltage < thresholds.fVoltageC;
    // Crossing the limit in either direction restarts the average, so samples from both sides do
    // not mix. Going below also starts the clock for ulTimeD.
    if (r.bBelowLimit != previousBelow) {
        ResetAvgGradient(thresholds.ulGradientChannel);
        if (r.bBelowLimit) {
            r.ulBelowLimitTick = now;
        } else {
            r.ulBelowLimitTick = 0;
            r.ulSecondsBelowLimit = 0;
        }
    }

    r.bCritical = false;
    r.bTimeExceeded = false;
    r.usSamples = 0;
    r.fAverage = r.fGradient = r.fValue = 0.0f;

    if (r.bBelowLimit) {
        // The unsigned difference stays right when the tick counter wraps, and parts of a second
        // are dropped: with ulTimeD 60, 59999 ms gives 59 and is not exceeded, 60000 ms is.
        r.ulSecondsBelowLimit = (now - r.ulBelowLimitTick) / 1000;
        r.bTimeExceeded = r.ulSecondsBelowLimit >= thresholds.ulTimeD;
        // Below the limit only the time decides; the voltage and gradient tests are left out and
        // bCritical stays false.
        return;
    }

    const bool valid = CalcAvgGradient(r.fVoltage, &r.fAverage, &r.fGradient, &r.fValue, &r.usSamples);
    // One low reading is not enough. With fVoltageA at 7.0, readings of 7.1 and 6.9 leave the flag
    // false, 6.9 and 6.8 set it. The gradient follows the same rule and also needs a valid
    // average.
    r.bCritical = (r.fVoltage < thresholds.fVoltageA && previousVoltage < thresholds.fVoltageA) ||
                  (valid && r.fGradient < thresholds.fGradientB && previousGradient < thresholds.fGradientB);
}

void HOST_JobBatterySupervision() {
    sBATTERY_RECORD record;
    sBATTERY_THRESHOLDS thresholds;
    if (!TakeBatteryState(&record, &thresholds)) return;
    if (record.bPowerLine) {
        HOST_EvaluateBattery(&record, thresholds, true);
    } else {
        HOST_EvaluateBattery(&record, thresholds, false);
        // Set only on battery: two low readings in a row or too long below the limit ask for the
        // shutdown.
        record.bShutdownNeeded = record.bCritical || record.bTimeExceeded;
    }
    WriteBack(record);

    if (record.bShutdownDone || !record.bShutdownNeeded) return;

    sPRESENTATION_STATUS* status = RTDB_GetPresentationStatusPtr();
    if (status->bMeasRoutineRunning) {
        RTDBSend_MeasRoutineExit_Cmd();
    } else if (status->bCsRunning) {
        RTDBSend_CSStop_Cmd();
    } else if (status->bTcsRunning) {
        RTDBSend_TCSStop_Cmd();
    } else if (status->bAutoSaveRunning) {
        RTDBSend_AutoSaveStop_Cmd();
    }

    Sleep(kShutdownSettleMs);
    record.bShutdownPending = true;
    RTDB_LockSystemData();
    // Only this field is written, so that other components see the pending shutdown during the
    // grace period without losing what they have set.
    System()->sBattery.bShutdownPending = true;
    RTDB_UnlockSystemData();

    // The grace period, on this thread: a battery that recovers, or external power, cancels
    // the shutdown.
    const bool wasBelow = record.bBelowLimit;
    const int turns = wasBelow ? kGraceTurnsBelowLimit : kGraceTurns;
    for (int turn = 0; turn < turns && !ShutdownAborted(); ++turn) {
        Sleep(kGraceTurnMs);
        // Read directly, because the power-line watch cannot run while this loop holds the checker
        // thread.
        record.bPowerLine = IsPowerLine();
        HOST_EvaluateBattery(&record, thresholds, false);
        // External power cancels in every case. A recovered voltage cancels only if the shutdown
        // began below the limit; one that began with a critical reading runs on.
        if (record.bPowerLine || (wasBelow && !record.bBelowLimit && !record.bCritical)) {
            record.bShutdownNeeded = false;
            record.bShutdownPending = false;
            RTDB_LockSystemData();
            // WriteBack keeps the live abort flag, so it has to be cleared here; left set, it
            // would end the next grace period before its first turn.
            System()->sBattery.bShutdownAbort = false;
            RTDB_UnlockSystemData();
            ResetAvgGradient(thresholds.ulGradientChannel);
            WriteBack(record);
            return;
        }
    }
    WriteBack(record);
    // The abort flag is read once more, as it may have been set during the last turn.
    if (record.bShutdownNeeded && !ShutdownAborted()) RTDBSend_QuitCmd();
}

void HOST_JobPowerLineWatch() {
    const bool powerLine = IsPowerLine();
    RTDB_LockSystemData();
    System()->sBattery.bPowerLine = powerLine;
    RTDB_UnlockSystemData();
    if (powerLine == g_bLastPowerLine) return;
    // Samples taken under the other supply would distort the gradient, so a change of supply
    // starts the average and the battery history afresh.
    ResetAvgGradient(GradientChannel());
    BatteryCheckWithReset();
    g_bLastPowerLine = powerLine;
}

void HOST_LoadBatteryFile(bool store) {
    wchar_t directory[MAX_PATH];
    COMMON_GetApplicationPath(directory, MAX_PATH);
    RTDB_LockSystemData();
    // Copied so that reading the file and storing the settings happen without the lock.
    const sDEVICE_SETTINGS settings = System()->sDeviceSettings;
    RTDB_UnlockSystemData();
    wchar_t path[MAX_PATH];
    // A battery ID of "ABC" leads to ABC.bci in the application directory. With no directory or
    // too long a path the load is left out, but the hook and the check below still run.
    if (directory[0] != L'\0' &&
        SUCCEEDED(StringCchPrintfW(path, MAX_PATH, L"%s%s.bci", directory, settings.wszBatteryId))) {
        if (GetBattIniFile(path) == RET_OK && store) DL_SetDevSettings(&settings);
    }
    RTDB_LockSystemData();
    // Installed only into an empty place, so a hook set by another component stays.
    if (System()->pfnBatteryFileReload == nullptr) System()->pfnBatteryFileReload = &BatteryReloadHook;
    RTDB_UnlockSystemData();
    ResetAvgGradient(GradientChannel());
    BatteryCheckWithReset();
}

// ---- Sensors, position, hours, countdown, stores -------------------------------------------

void HOST_JobCompassHeading() {
    float heading = 0.0f;
    // A failed read keeps the last heading in the system data.
    if (HMC6352_Data(&heading) != RET_OK) return;
    heading = HOST_AddDeclination(heading, Declination());
    RTDB_LockSystemData();
    System()->fCompassHeading = heading;
    RTDB_UnlockSystemData();
}

void HOST_JobPosition() {
    RTDB_LockSystemData();
    // The location is filled in place, so the lock is held during the whole call.
    GPS_GetLocationData(&System()->sLocation, 0);
    RTDB_UnlockSystemData();
}

void HOST_JobRfTemperature() {
    float celsius = kRfTemperatureFallback;
    // The result is not looked at: if the call leaves celsius alone, 22.0 is stored.
    RF_TempGet(&celsius);
    RTDB_LockSystemData();
    System()->fRfTemperature = celsius;
    RTDB_UnlockSystemData();
}

void HOST_JobOperationHours() {
    RTDB_LockSystemData();
    ULONG total = System()->aulOperationHours[0];
    ULONG onBattery = System()->aulOperationHours[1];
    RTDB_UnlockSystemData();
    // Works on copies, so the lock is free while the refresh runs.
    HWD_RefreshOperationHours(&total, &onBattery);
    RTDB_LockSystemData();
    System()->aulOperationHours[0] = total;
    System()->aulOperationHours[1] = onBattery;
    RTDB_UnlockSystemData();
}

void HOST_JobCountdown() {
    RTDB_LockSystemData();
    tsSYSTEM_DATA* system = System();
    if (!g_countdown.active) {
        RTDB_UnlockSystemData();
        return;
    }
    double elapsedMs;
    if (g_countdown.highResolution) {
        LARGE_INTEGER now{}, frequency{};
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        // At a frequency of 10000000, a difference of 1000000 counts is 100 ms. A frequency of 0
        // counts as no time passed and avoids the division.
        elapsedMs = frequency.QuadPart > 0
                        ? static_cast<double>(now.QuadPart - g_countdown.last) * 1000.0 /
                              static_cast<double>(frequency.QuadPart)
                        : 0.0;
        g_countdown.last = now.QuadPart;
    } else {
        const DWORD now = GetTickCount();
        // The difference is cut to 32 bits, so a wrap of the tick does no harm: from 4294967200 to
        // 100 makes 196 ms.
        elapsedMs = static_cast<double>(static_cast<DWORD>(now - static_cast<DWORD>(g_countdown.last)));
        g_countdown.last = now;
    }
    system->rdCountdownRemaining -= elapsedMs;
    // With 2500 ms left and runs 1000 ms apart the handler gets 1500, 500 and then 0.0 instead of
    // -500. After that the countdown is inactive and the handler is not called again.
    if (system->rdCountdownRemaining <= 0.0) {
        system->rdCountdownRemaining = 0.0;
        g_countdown.active = false;
    }
    const double remaining = system->rdCountdownRemaining;
    const RTDB_COUNTDOWN_HANDLER handler = system->pfnCountdownHandler;
    RTDB_UnlockSystemData();
    // Called after the unlock, so the handler can take the lock or start a new countdown.
    if (handler != nullptr) handler(remaining);
}

void HOST_JobDataLoggerCleanup() { CleanupStore(pcDataLogger); }
void HOST_JobDemodWaveCleanup() { CleanupStore(pcDemodWave); }
