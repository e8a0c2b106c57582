// The boot shell's entry, its process start and the globals its run sequence shares.
//
// What exists so far: WinMain reads the run mode and the USB mode, starts "explorer.exe"
// when the USB mode asks for the desktop and ends with exit code 2 in run mode Shell.
// Otherwise it runs the start-up steps: I2C bus 2, the product record restored from
// "DevConfig.ini" when the stored one is invalid, the global parameters of the product, the
// diagnostic logs, the status LEDs (with g_bNEW_LED_STATUS), the version texts and the
// device information texts. The self-test, the screens and the firmware start are not part
// of the shell yet: it says so on its trace log and ends with exit code 0.
#pragma once

#include "config/DeviceInfo.h"
#include "config/PlatformInfo.h"
#include "platform/thread.h"
#include "platform/windef.h"

// Shell globals (plain variables of static lifetime; flags are single bytes).
extern eAppMode g_eAppMode;                // run mode; 0 until read
extern eUsbMode g_eUsbMode;                // USB mode; 0 until read
extern bool g_bPowerOffRequested;          // switch the device off when WinMain ends
extern PROCESS_INFORMATION g_piFirmware;   // of the most recently started process

// The device information texts shown by the screens and used by the self-test.
constexpr int SHELL_INFO_TEXT_CHARS = 30;
extern wchar_t g_wstrOsVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrBlVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrFwVersion[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrProductName[SHELL_INFO_TEXT_CHARS];  // the display text of the product record
extern wchar_t g_wstrSerialNo[SHELL_INFO_TEXT_CHARS];
extern wchar_t g_wstrCalDate[SHELL_INFO_TEXT_CHARS];      // "dd.mm.yyyy" in stored order

// The size the device's start-up information block declares in its size field.
constexpr DWORD SHELL_STARTUPINFO_SIZE = 68;

// Exit code of WinMain in run mode Shell.
constexpr int SHELL_EXIT_SHELL_MODE = 2;

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

// Starts programPath (a CE path, or a bare name looked up in "\Windows\") with the command
// line (or none) and keeps its process information in g_piFirmware, which is cleared
// first. True when the process was created.
bool SHELL_StartProcess(const wchar_t* programPath, wchar_t* commandLine);

// Whether the USB mode asks for the desktop program: ActiveSync always, Velto unless the
// run mode is Application.
bool SHELL_WantsExplorer(eUsbMode usbMode, eAppMode appMode);

// The record the shell shows when the stored product information is not valid: every text
// "-----" except the display text "BASE", all three dates 1, 1, 1.
sPRODUCT_INFO SHELL_DefaultProductInfo();
