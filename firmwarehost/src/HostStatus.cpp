// The firmware's state as `velto-sim firmware DIR status` shows it.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "HostThreads.h"
#include "firmwarehost/Host.h"
#include "firmwarehost/SysChecker.h"
#include "platform/thread.h"
#include "statelib/Rtdb.h"

namespace {

// Renders the firmware's state as one ini-style text and hands it over in a single call. Thread
// states come from the host's atomic table, the jobs from the checker's table and the battery
// values from a copy taken under the system-data lock. The checker thread publishes while it runs,
// and WinMain publishes once more after that thread has ended. The job table is therefore read
// without a lock: no job can change it at the same time.
const char* StateName(int state) {
    switch (state) {
        case HOST_THREAD_CREATED: return "created";
        case HOST_THREAD_RUNNING: return "running";
        case HOST_THREAD_ENDED: return "ended";
        default: return "none";
    }
}

// Jobs are told apart by their function address. A new job needs its line here, or the status
// shows it as "?".
const char* JobName(SYSCHECK_JOB_FN fn) {
    if (fn == &HOST_JobAntennaHandlePoll) return "antenna handle poll";
    if (fn == &HOST_JobCountdown) return "countdown";
    if (fn == &HOST_JobAccessoryDetection) return "accessory detection";
    if (fn == &HOST_JobDataLoggerCleanup) return "data set store clean-up";
    if (fn == &HOST_JobDemodWaveCleanup) return "demodulation store clean-up";
    if (fn == &HOST_JobPowerLineWatch) return "power-line watch";
    if (fn == &HOST_JobCompassHeading) return "compass heading";
    if (fn == &HOST_JobPosition) return "position";
    if (fn == &HOST_JobBatterySupervision) return "battery supervision";
    if (fn == &HOST_JobRfTemperature) return "RF temperature";
    if (fn == &HOST_JobOperationHours) return "operation hours";
    return "?";
}

// The attribute lets the compiler check the arguments from the third on against the format in the
// second.
void Add(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& text, const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    // One call adds at most 255 characters, as vsnprintf cuts the rest; longer output has to be
    // split over several calls, as the battery section does.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

void HOST_PublishStatus(bool running) {
    // The order has to follow the HOST_THREAD_ indices, since the same i picks the name and the
    // state.
    static const char* const kThreadKeys[HOST_THREAD_COUNT] = {"DeviceControl", "MeasurementRoutines",
                                                               "UserInterface", "MeasurementControl",
                                                               "SystemChecker"};
    std::string text = "; The running firmware, written by FirmwareHost.\n[Firmware]\n";
    Add(text, "Running = %s\n", Bool(running));
    Add(text, "QuitRequest = %s\n", Bool(RTDB_GetPresentationStatusPtr()->bQuitRequest));
    Add(text, "ChecksSuspended = %s\n", Bool(RTDB_GetPresentationStatusPtr()->bChecksSuspended));
    Add(text, "TickMs = %ld\n", static_cast<long>(g_nSysCheckTickMs));
    Add(text, "ElapsedMs = %lu\n", static_cast<unsigned long>(HOST_SysCheckElapsedMs()));
    text += "[Threads]\n";
    for (int i = 0; i < HOST_THREAD_COUNT; ++i) Add(text, "%s = %s\n", kThreadKeys[i], StateName(HOST_GetThreadState(i)));
    text += "[Jobs]\n";
    for (int i = 0; i < g_nSysCheckJobCount; ++i) {
        const sSYSCHECK_JOB& job = g_asSysCheckJobs[i];
        std::string names;
        // The list ends at the first null place. The antenna handle entry is empty while no handle
        // is attached and then reads "Job0 = every 100 ms, next 0: (none)".
        for (int f = 0; f < SYSCHECK_JOB_FUNCTIONS && job.apfnJobs[f] != nullptr; ++f) {
            if (!names.empty()) names += ", ";
            names += JobName(job.apfnJobs[f]);
        }
        if (names.empty()) names = "(none)";
        Add(text, "Job%d = every %lu ms, next %ld: %s\n", i, static_cast<unsigned long>(job.ulPeriodMs),
            static_cast<long>(job.nNext), names.c_str());
    }
    RTDB_LockSystemData();
    // Record and thresholds are copied in one lock hold, so they belong together, and the
    // formatting below does not keep other threads waiting.
    const sBATTERY_RECORD b = RTDB_GetSystemDataPtr()->sBattery;
    const sBATTERY_THRESHOLDS t = RTDB_GetSystemDataPtr()->sThresholds;
    RTDB_UnlockSystemData();
    text += "[Battery]\n";
    Add(text, "Voltage = %.3f\nCharge = %.1f\nTemperature = %.1f\nBufferVoltage = %.3f\nPowerLine = %s\n", b.fVoltage,
        b.fCharge, b.fTemperature, b.fBufferVolts, Bool(b.bPowerLine));
    Add(text, "LowBattery = %s\nAverage = %.3f\nGradient = %.4f\nSamples = %u\n", Bool(b.bLowBattery), b.fAverage,
        b.fGradient, b.usSamples);
    Add(text, "Critical = %s\nBelowLimit = %s\nSecondsBelowLimit = %lu\nTimeExceeded = %s\n", Bool(b.bCritical),
        Bool(b.bBelowLimit), static_cast<unsigned long>(b.ulSecondsBelowLimit), Bool(b.bTimeExceeded));
    Add(text, "ShutdownDone = %s\nShutdownNeeded = %s\nShutdownPending = %s\nShutdownAbort = %s\n",
        Bool(b.bShutdownDone), Bool(b.bShutdownNeeded), Bool(b.bShutdownPending), Bool(b.bShutdownAbort));
    Add(text, "Thresholds = A %.2f V, B %.3f V per sample, C %.2f V, D %lu s\n", t.fVoltageA, t.fGradientB,
        t.fVoltageC, static_cast<unsigned long>(t.ulTimeD));
    RTDB_PublishStatus(text.c_str());
}
