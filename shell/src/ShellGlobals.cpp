#include "shell/Shell.h"

eAppMode g_eAppMode = APPMODE_NONE;
eUsbMode g_eUsbMode = USBMODE_NONE;
std::atomic<bool> g_bPowerOffRequested{false};
std::atomic<HWND> g_hMainWnd{nullptr};
PROCESS_INFORMATION g_piFirmware = {};
HANDLE g_hSequenceThread = nullptr;
std::atomic<DWORD> g_nSequenceState{0};
std::atomic<bool> g_bProceed{false};
std::atomic<bool> g_bFirmwareStarted{false};
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bSelfTestFailed{false};
std::atomic<DWORD> g_nProgress{0};
std::atomic<short> g_nPhase{0};
std::atomic<LONG> g_nStepPercent{0};
std::atomic<LONG> g_nStepCount{0};
std::atomic<LONG> g_nCleanupStore{0};

wchar_t g_wstrOsVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrBlVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrFwVersion[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrProductName[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrSerialNo[SHELL_INFO_TEXT_CHARS] = {};
wchar_t g_wstrCalDate[SHELL_INFO_TEXT_CHARS] = {};
