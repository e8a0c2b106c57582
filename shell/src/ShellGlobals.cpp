#include "shell/Shell.h"

eAppMode g_eAppMode = APPMODE_NONE;
eUsbMode g_eUsbMode = USBMODE_NONE;
bool g_bPowerOffRequested = false;
PROCESS_INFORMATION g_piFirmware = {};

wchar_t g_wstrOsVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrBlVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrFwVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrProductName[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrSerialNo[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrCalDate[SHELL_INFO_TEXT_CHARS] = {};
