// statelib: the firmware's run-time state database. It holds the data the firmware's
// threads share (system data, common data, the device setup, the presentation status), each
// structure behind its own lock, and carries the commands between the modules.
//
// On the simulated device every command (RTDBSend_...) is also recorded as one line in
// <device>/run/firmware-commands.log: "<tick count> <command>[ <argument>]". The stand-in
// modules act on the commands at once: a stop command clears its running flag, the quit
// request ends every module thread.
#pragma once

#include <atomic>

#include "config/DeviceInfo.h"
#include "config/DeviceSetup.h"
#include "config/SelfTestRecord.h"
#include "platform/windef.h"
#include "positionlib/Gps.h"

constexpr int RTDB_IDENT_CHARS = 32;

// The main battery as the system checker keeps it.
struct sBATTERY_RECORD {
    float fBufferVolts;    // lithium buffer battery
    bool bPowerLine;       // external power connected
    float fTemperature;    // mainboard, degrees Celsius
    float fVoltage;        // main battery, volts
    float fCharge;         // per cent
    bool bLowBattery;      // charge at or below g_usLowBatLimit_running
    DWORD ulTick;          // tick count of the last evaluation
    float fAverage;        // running average of the voltage (CalcAvgGradient)
    float fGradient;       // its change per sample
    float fValue;          // the sample taken
    WORD usSamples;        // samples since the filter's reset
    bool bCritical;
    bool bBelowLimit;
    DWORD ulBelowLimitTick;
    DWORD ulSecondsBelowLimit;
    bool bTimeExceeded;
    bool bShutdownDone;    // set by other components
    bool bShutdownNeeded;
    bool bShutdownPending;
    bool bShutdownAbort;   // set by other components
};

// When the battery is about to fail: two readings below A (volts), or two gradients below B
// (volts per sample, valid gradient) count as critical while the voltage is at or above the
// limit C (volts); below C the device may run D seconds.
struct sBATTERY_THRESHOLDS {
    float fVoltageA;
    float fGradientB;
    DWORD ulGradientChannel;
    float fVoltageC;
    DWORD ulTimeD;
};
// Defaults for the demo battery (a two-cell pack of 7.6 V nominal), replaced by the section
// "Thresholds" of "BatteryLimits.ini" in the device directory ("\NAND Flash\Device\") (keys VoltageA, GradientB,
// GradientChannel, VoltageC, TimeD) when the device control module starts.
constexpr sBATTERY_THRESHOLDS RTDB_DEFAULT_THRESHOLDS = {6.6f, -0.05f, 0, 6.3f, 30};
inline constexpr const wchar_t* RTDB_THRESHOLDS_FILE = L"BatteryLimits.ini";

// The self-test result as the firmware sees it, from the record the shell stored.
struct sSELFTEST_SECTION {
    LONG nEntries;
    LONG nResult;  // 0 when every stored entry passed, 1 otherwise
    sSELFTEST_ENTRY asEntries[SELFTEST_ENTRY_COUNT];
};

using RTDB_COUNTDOWN_HANDLER = void (*)(double remaining);
using RTDB_COUNTDOWN_START = void (*)(double remaining);
using RTDB_HOOK = void (*)();

struct tsSYSTEM_DATA {
    wchar_t wszIdent1[RTDB_IDENT_CHARS];  // the product name
    wchar_t wszIdent2[RTDB_IDENT_CHARS];  // the serial number
    float fRfTemperature;
    bool bGpsPresent;
    wchar_t wszGpsChip[GPS_CHIP_NAME_CHARS];
    sDL_GPS sLocation;
    float afHandleCompass[3];  // heading, pitch, roll of the active antenna handle
    bool bCompassPresent;
    float fCompassHeading;
    sBATTERY_RECORD sBattery;
    sBATTERY_THRESHOLDS sThresholds;
    BYTE aucHandleButtons[3];
    ULONG aulOperationHours[2];  // HWD_RefreshOperationHours: total minutes, minutes on battery
    double rdCountdownRemaining;  // milliseconds
    RTDB_COUNTDOWN_HANDLER pfnCountdownHandler;
    RTDB_COUNTDOWN_START pfnCountdownStartTick;
    RTDB_COUNTDOWN_START pfnCountdownStartCounter;
    RTDB_HOOK pfnBatteryFileReload;
    RTDB_HOOK pfnLostHandle;
    sSELFTEST_SECTION sSelfTest;
    sDEVICE_SETTINGS sDeviceSettings;
};

struct sCOMMON_DATA {
    ULONG ulAutoAntennaChecksum;
    ULONG ulAutoCableChecksum;
    BYTE aucHandleId[2];
    ULONG ulActiveAntennaHandleChecksum;
    ULONG ulExtDeviceChecksum;
};

// Flags read by every thread without a lock: each is atomic.
struct sPRESENTATION_STATUS {
    std::atomic<bool> bQuitRequest;
    std::atomic<bool> bChecksSuspended;
    std::atomic<bool> bMeasRoutineRunning;
    std::atomic<bool> bTcsRunning;
    std::atomic<bool> bCsRunning;
    std::atomic<bool> bAccessoryDetectSuspended1;
    std::atomic<bool> bAccessoryDetectSuspended2;
    std::atomic<bool> bAutoSaveRunning;
};

// Pointers valid for the whole run. The first call creates the data: zeroed, the default
// thresholds, the device setup's defaults, the default battery, and the self-test section
// from the registry.
tsSYSTEM_DATA* RTDB_GetSystemDataPtr();
sCOMMON_DATA* RTDB_GetCommonDataPtr();
sDEVICE_SETUP* RTDB_GetDeviceSetupPtr();
sPRESENTATION_STATUS* RTDB_GetPresentationStatusPtr();

void RTDB_LockSystemData();
void RTDB_UnlockSystemData();
void RTDB_LockCommonData();
void RTDB_UnlockCommonData();
void RTDB_LockDeviceSetup();
void RTDB_UnlockDeviceSetup();

// Reads "_SelfTest" and "_SelfTest\Test<n>" into *section (at most SELFTEST_ENTRY_COUNT
// entries): 0, or 408 when the count cannot be read (the section is then empty and counts
// as passed). Entries whose key cannot be read are cleared.
eReturnCode RTDB_ReadSelfTestSection(sSELFTEST_SECTION* section);
// The thresholds from "BatteryLimits.ini" in the device directory, over the defaults.
sBATTERY_THRESHOLDS RTDB_ReadBatteryThresholds();

// The quit request: set by RTDBSend_QuitCmd (which also wakes the system checker through
// "SYSCHECKEREVENT"), cleared by the checker on its way out. The module threads wait for
// it; a wait returns at once once the request was made in this run, also after the clear.
bool RTDB_WaitForQuit(DWORD milliseconds);
// Forgets the request and the data (tests run several firmware starts in one process).
void RTDB_ResetForTest();

// The commands.
void RTDBSend_CSStop_Cmd();
void RTDBSend_TCSStop_Cmd();
void RTDBSend_AutoSaveStop_Cmd();
void RTDBSend_MeasRoutineExit_Cmd();
// Waits for the modules to answer the last command; the stand-ins answer at once. 0.
eReturnCode RTDBSend_WaitForResponseCmd(DWORD milliseconds);
void RTDBSend_StartBlock_Cmd();
void RTDBSend_EndBlock_Cmd();
void RTDBSend_NewAutoAntenna_Cmd();
void RTDBSend_NoAutoAntenna_Cmd();
void RTDBSend_NewAutoCable_Cmd();
void RTDBSend_NoAutoCable_Cmd();
void RTDBSend_NewDirAntenna_Cmd();
void RTDBSend_NewAutoExtDevice_Cmd();
void RTDBSend_NoAutoExtDevice_Cmd();
void RTDBSend_NewAutoActiveAntennaHandle_Cmd();
void RTDBSend_NoAutoActiveAntennaHandle_Cmd();
void RTDBSend_QuitCmd();

// One line of the command log for commands of the other stand-in modules.
void RTDB_RecordCommand(const char* command, const char* argument = nullptr);

// The firmware's state for `velto-sim firmware status`: the INI text replaces
// <device>/run/firmware-status.ini (written to a temporary file and renamed).
void RTDB_PublishStatus(const char* iniText);
