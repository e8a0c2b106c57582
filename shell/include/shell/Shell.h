// The boot shell's entry, its run sequence, the firmware start and supervision, the
// clean-up and the power-off, and the globals the two threads of the sequence share.
//
// WinMain reads the run mode and the USB mode, starts "explorer.exe" when the USB mode asks
// for the desktop and ends with exit code 2 in run mode Shell. Otherwise it runs the
// start-up steps (I2C bus 2, the product record, the global parameters, the logs, the status
// LEDs, the device texts) and then the run sequence: with g_bVELTOSHELL_GUI_ON the sequence
// thread behind the main window, without it SHELL_ConsoleSequence on the main thread. Both
// run the self-test (SelfTest.h), start the firmware named in "startup.txt", wait for it,
// start it again on exit code 33, delete the data marked for deletion and request the
// power-off, which WinMain carries out unless the run mode is Debug.
#pragma once

#include <atomic>

#include "config/DeviceInfo.h"
#include "config/PlatformInfo.h"
#include "platform/thread.h"
#include "platform/windef.h"
#include "platform/winuser.h"

// ---- Shell globals -------------------------------------------------------------------------
// Those the sequence thread and the main thread (window, boot screen) both touch are atomics;
// each keeps the type and meaning the flags and words had on the device.
extern eAppMode g_eAppMode;                   // run mode; 0 until read (before any thread)
extern eUsbMode g_eUsbMode;                   // USB mode; 0 until read
extern std::atomic<bool> g_bPowerOffRequested;  // switch the device off when WinMain ends
extern std::atomic<HWND> g_hMainWnd;          // main window; null when there is none
extern PROCESS_INFORMATION g_piFirmware;      // of the most recently started process
extern HANDLE g_hSequenceThread;              // the sequence thread (set before it runs)
extern std::atomic<DWORD> g_nSequenceState;   // state of the sequence thread, 0 to 7
extern std::atomic<bool> g_bProceed;          // the boot screen lets a waiting state go on
// First whether the start is permitted (boot screen), then whether it happened (sequence).
extern std::atomic<bool> g_bFirmwareStarted;
extern std::atomic<bool> g_bStopRequested;    // the user stopped the boot before the start
extern std::atomic<bool> g_bSelfTestFailed;   // the self-test result stops the start
extern std::atomic<DWORD> g_nProgress;        // overall boot progress, percent
extern std::atomic<short> g_nPhase;           // index 0 to 5 into the phase texts
extern std::atomic<LONG> g_nStepPercent;      // percent done of the current store operation
extern std::atomic<LONG> g_nStepCount;        // entries still to delete in the clean-up
extern std::atomic<LONG> g_nCleanupStore;     // 0 none, 1 screenshots, 2 data sets, 3 recordings

// The device information texts shown by the screens and used by the self-test.
constexpr int SHELL_INFO_TEXT_CHARS = 30;
extern wchar_t g_wstrOsVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrBlVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrFwVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrProductName[SHELL_INFO_TEXT_CHARS];  // the display text of the product record
extern wchar_t g_wstrSerialNo[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrCalDate[SHELL_INFO_TEXT_CHARS];      // "dd.mm.yyyy" in stored order

// ---- Constants -----------------------------------------------------------------------------
// The size the device's start-up information block declares in its size field.
constexpr DWORD SHELL_STARTUPINFO_SIZE = 68;
// Exit code of WinMain in run mode Shell.
constexpr int SHELL_EXIT_SHELL_MODE = 2;
// Exit code of a firmware that asks to be started again.
constexpr DWORD SHELL_FIRMWARE_RESTART = 33;
// The firmware's command line " %lu,%s,%s", terminator included.
constexpr int SHELL_FIRMWARE_CMDLINE_CHARS = 40;
// "startup.txt": its first line is read into this many bytes (at most 259 characters).
constexpr int SHELL_STARTUP_LINE_BYTES = 260;
inline constexpr const wchar_t* SHELL_STARTUP_FILE_AUTOSTART = L"\\Nand Flash\\Network\\AutoStart\\startup.txt";
inline constexpr const wchar_t* SHELL_STARTUP_FILE_WINDOWS = L"\\Windows\\startup.txt";
inline constexpr const wchar_t* SHELL_SD_HOST_DRIVER_KEY = L"Drivers\\VeltoBuiltin\\SDHC_ARM11_1";
// The sequence thread runs one step below normal.
constexpr int SHELL_SEQUENCE_THREAD_PRIORITY = 252;
constexpr DWORD SHELL_SEQUENCE_THREAD_EXIT = 100;

// ---- Entry ---------------------------------------------------------------------------------
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

// Whether the USB mode asks for the desktop program: ActiveSync always, Velto unless the
// run mode is Application.
bool SHELL_WantsExplorer(eUsbMode usbMode, eAppMode appMode);

// The record the shell shows when the stored product information is not valid: every text
// "-----" except the display text "BASE", all three dates 1, 1, 1.
sPRODUCT_INFO SHELL_DefaultProductInfo();

// ---- Processes and the firmware ------------------------------------------------------------
// Starts programPath (a CE path, or a bare name looked up in "\Windows\") with the command
// line (or none) and keeps its process information in g_piFirmware, which is cleared
// first. True when the process was created.
bool SHELL_StartProcess(const wchar_t* programPath, wchar_t* commandLine);

// The program path named by the first line of a "startup.txt" at `cePath`: false when the
// file cannot be opened. The line is cut to 259 bytes, trimmed of white space and control
// characters at both ends and converted in the device's code page; `path` holds MAX_PATH.
bool SHELL_ReadStartupFile(const wchar_t* cePath, wchar_t* path);

// Forms the command line from g_hMainWnd and the two texts, then starts the program named by
// the first "startup.txt" place (the AutoStart one is skipped in run mode Application) that
// opens and yields a started process. "startup.txt" is read anew at every call.
bool SHELL_StartFirmware(const wchar_t* resultText, const wchar_t* recordText);

// Waits for the firmware in g_piFirmware, closes its handles and tells whether it asked to be
// started again (exit code 33).
bool SHELL_WaitFirmwareEnd();

// Evaluates and stores the self-test record (printing its table first when asked and there
// is no window) and starts the firmware with both results; false in run mode Debug.
bool SHELL_FinishSelfTest(bool printTable);

// Activates the SD host driver and reports the outcome on the debugger output.
void SHELL_LoadSdHostDriver();

// ---- Run sequence --------------------------------------------------------------------------
// Resets the handshake and state 0; the first call creates and starts the sequence thread.
void SHELL_StartSequenceThread();
DWORD SHELL_SequenceThread(void* argument);
// The run sequence without the window, with its console lines.
void SHELL_ConsoleSequence();
// Deletes the data sets marked for deletion in the three stores when the energy suffices.
void SHELL_PostRunCleanup();
void SHELL_RequestPowerOff();
