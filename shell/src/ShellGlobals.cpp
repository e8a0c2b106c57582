#include "shell/Shell.h"

eAppMode g_eAppMode = APPMODE_NONE;
eUsbMode g_eUsbMode = USBMODE_NONE;
bool g_bPowerOffRequested = false;
PROCESS_INFORMATION g_piFirmware = {};
