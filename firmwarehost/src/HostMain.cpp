// FirmwareHost's entry: start-up, the module threads, the LED codes and the end.
#include <atomic>

#include "HostThreads.h"
#include "acquirelib/Acquire.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "diagnostics/Diag.h"
#include "diagnostics/GuiLog.h"
#include "firmwarehost/Host.h"
#include "firmwarehost/SysChecker.h"
#include "hardware/BoardServices.h"
#include "hardware/DriverAccess.h"
#include "hardware/Fpga.h"
#include "linklib/Rcs.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/time.h"
#include "screenlib/Gui.h"
#include "tasklib/Tasks.h"

// Takes the device from power-up to exit. WinMain prepares configuration, logging, hardware, the
// modules, the system checker and the FPGA in that order, and only then lets HOST_StartThreads run
// the module threads. The global handles are set there and are closed and nulled by
// HOST_WaitThreads, in which WinMain blocks until no thread is left. Beside the handles, an atomic
// table records how far each thread has come, for the status text. Modules are released after the
// wait, because their threads use them until they end.
HANDLE g_hDcThread = nullptr;
HANDLE g_hMrtThread = nullptr;
HANDLE g_hGuiThread = nullptr;
HANDLE g_hMcThread = nullptr;
HANDLE g_hSysCheckThread = nullptr;
tsSYSTEM_DATA* g_pSystemData = nullptr;

namespace {

constexpr int kProductNameChars = 15;

// Atomic because the threads write their own entries while the checker thread reads them all for
// the status.
std::atomic<int> g_aeThreadState[HOST_THREAD_COUNT];

// Each thread runs its procedure through a trampoline that tells the status which threads
// still run; the procedure gets the null argument the host passes.
template <int Index>
DWORD Trampoline(void* parameter) {
    g_aeThreadState[Index] = HOST_THREAD_RUNNING;
    LPTHREAD_START_ROUTINE proc = nullptr;
    // Index is fixed at compile time, so each instance has one procedure; the default case is the
    // system checker.
    switch (Index) {
        case HOST_THREAD_DC: proc = &DC_MainProc; break;
        case HOST_THREAD_MRT: proc = &MRT_MainProc; break;
        case HOST_THREAD_GUI: proc = &GUI_MainProc; break;
        case HOST_THREAD_MC: proc = &MC_MainProc; break;
        default: proc = &HOST_SysCheckerThread; break;
    }
    const DWORD result = proc(parameter);
    g_aeThreadState[Index] = HOST_THREAD_ENDED;
    return result;
}

HANDLE Create(LPTHREAD_START_ROUTINE start, int index) {
    // The thread starts suspended so that CREATED is stored before the trampoline can store
    // RUNNING; a running thread could otherwise be set back to CREATED. A failed creation leaves a
    // null handle and the state NONE.
    HANDLE thread = CreateThread(nullptr, 0, start, nullptr, CREATE_SUSPENDED, nullptr);
    g_aeThreadState[index] = thread != nullptr ? HOST_THREAD_CREATED : HOST_THREAD_NONE;
    return thread;
}

void DriveLeds(DWORD red, DWORD green) {
    sLED_SR.ulLevel = red;
    sLED_SG.ulLevel = green;
    GPIODEF_PinSet(&sLED_SR);
    GPIODEF_PinSet(&sLED_SG);
}

}  // namespace

int HOST_GetThreadState(int index) {
    return index >= 0 && index < HOST_THREAD_COUNT ? g_aeThreadState[index].load() : HOST_THREAD_NONE;
}

void HOST_InvalidParameterHandler(const wchar_t* /*expression*/, const wchar_t* /*function*/,
                                  const wchar_t* /*file*/, unsigned int /*line*/, std::uintptr_t /*reserved*/) {
    CGUILog::Write(L"Error invalid_parameter_handler_Velto");
}

void HOST_StartThreads() {
    for (std::atomic<int>& state : g_aeThreadState) state = HOST_THREAD_NONE;
    g_hDcThread = Create(&Trampoline<HOST_THREAD_DC>, HOST_THREAD_DC);
    g_hMrtThread = Create(&Trampoline<HOST_THREAD_MRT>, HOST_THREAD_MRT);
    g_hMcThread = Create(&Trampoline<HOST_THREAD_MC>, HOST_THREAD_MC);
    // Without a GUI the handle stays null and the state NONE, and HOST_WaitThreads passes over it.
    g_hGuiThread = g_bNO_GUI ? nullptr : Create(&Trampoline<HOST_THREAD_GUI>, HOST_THREAD_GUI);
    g_hSysCheckThread = Create(&Trampoline<HOST_THREAD_SYSCHECK>, HOST_THREAD_SYSCHECK);

    // Priorities are set while the threads are still suspended, so none of them runs at the
    // default priority first.
    CeSetThreadPriority(g_hDcThread, HOST_PRIO_DC);
    CeSetThreadPriority(g_hMrtThread, HOST_PRIO_MRT);
    CeSetThreadPriority(g_hMcThread, HOST_PRIO_MC);
    if (g_hGuiThread != nullptr) CeSetThreadPriority(g_hGuiThread, HOST_PRIO_GUI);
    CeSetThreadPriority(g_hSysCheckThread, HOST_PRIO_SYSCHECK);

    ResumeThread(g_hDcThread);
    ResumeThread(g_hMrtThread);
    ResumeThread(g_hSysCheckThread);
    ResumeThread(g_hMcThread);
    if (!g_bNO_GUI) ResumeThread(g_hGuiThread);

    CeSetThreadPriority(GetCurrentThread(), HOST_PRIO_MAIN);
}

void HOST_WaitThreads() {
    HANDLE* const order[] = {&g_hDcThread, &g_hMrtThread, &g_hGuiThread, &g_hMcThread, &g_hSysCheckThread};
    for (;;) {
        HANDLE handles[HOST_THREAD_COUNT];
        DWORD count = 0;
        for (HANDLE* handle : order) {
            if (*handle != nullptr) handles[count++] = *handle;
        }
        if (count == 0) return;
        // FALSE wakes the wait as soon as one thread ends; the loop then closes what has ended and
        // waits for the rest. With five handles and one ended thread the next round waits on four.
        WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        for (HANDLE* handle : order) {
            if (*handle == nullptr) continue;
            DWORD code = STILL_ACTIVE;
            // A handle whose exit code cannot be read is closed like that of an ended thread, so
            // it cannot keep the loop going.
            if (GetExitCodeThread(*handle, &code) && code == STILL_ACTIVE) continue;
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

// Green stays on while red flashes count times, then a pause follows. With count 3, 2 repetitions,
// 250 ms half period and 1000 ms pause it blocks the caller for 2 * (3 * 500 + 1000) = 5000 ms. A
// count of 0 gives pauses only.
void HOST_BlinkCode(LONG count, int repetitions, DWORD pauseMs, DWORD halfPeriodMs) {
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (LONG pulse = 0; pulse < count; ++pulse) {
            DriveLeds(1, 1);
            Sleep(halfPeriodMs);
            DriveLeds(0, 1);
            Sleep(halfPeriodMs);
        }
        Sleep(pauseMs);
    }
}

int WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, wchar_t* /*commandLine*/, int /*showCommand*/) {
    // 1.
    g_pSystemData = RTDB_GetSystemDataPtr();
    // HOST_InvalidParameterHandler is not installed: the C runtime of this platform (glibc)
    // reports no invalid parameters to a handler; its functions fail with their error result
    // (or abort under fortification) without a hook to install it in.

    // 2. to 4.
    I2C_Init(2);
    I2C_SetFrequency(2, 100000);
    DL_UpdateDevConfIniFilesToEEprom(false);
    wchar_t productName[kProductNameChars];
    DL_GetProductName(productName, kProductNameChars);
    COMMON_ReadInDeviceGlobalParameters(productName);
    wchar_t rootPath[MAX_PATH];
    COMMON_GetRootPath(rootPath, MAX_PATH);
    DIAG_Init(rootPath, g_wstrDL_LogFiles_DIRNAME);
    if (pGlobalTraceLog != nullptr) pGlobalTraceLog->WriteLine(L"FirmwareHost started (product %s)", productName);

    // 5. to 7.
    HWD_Init();
    HWD_AudioInit();
    if (g_bNEW_LED_STATUS) DriveLeds(0, 1);
    HWD_CheckFWUpdate();
    DC_Init(false);
    MRT_Init();

    // 8.
    RTDB_LockSystemData();
    StringCchPrintfW(RCS_wstrStartMsg, RCS_START_MSG_CHARS, L"%s-%s", g_pSystemData->wszIdent1,
                     g_pSystemData->wszIdent2);
    RTDB_UnlockSystemData();
    RCS_Init();

    // 9. and 10.
    HOST_InitSysChecker();
    if (!g_bNO_GUI) GUI_Init(instance);

    // 11. and 12.
    if (g_bEXECUTE_FPGA_DOWNLOAD) {
        bool valid = false;
        const eReturnCode asked = FPGA_IsProgDownloadOK(&valid);
        // A failed query counts like an invalid configuration, so the download is skipped only
        // after a clear positive answer and without enforcement.
        if (asked != RET_OK || !valid || g_bENFORCE_FPGA_DOWNLOAD) {
            wchar_t path[MAX_PATH];
            COMMON_GetApplicationPath(path, MAX_PATH);
            // An empty directory or a path longer than MAX_PATH ends in the log line instead of a
            // download.
            if (path[0] != L'\0' && SUCCEEDED(StringCchCatW(path, MAX_PATH, g_wstrFPGA_CODE_FILE_NAME))) {
                FPGA_Download(path);
            } else if (pGlobalTraceLog != nullptr) {
                pGlobalTraceLog->WriteLine(L"FPGA configuration file not found: no program directory for %s", g_wstrFPGA_CODE_FILE_NAME);
            }
        } else {
            FPGA_SetParaDefault(false);
        }
    }
    FPGA_CheckDefaultValues();

    // 13. and 14.
    HOST_StartThreads();
    if (g_bNEW_LED_STATUS) {
        RTDB_LockSystemData();
        // A copy is taken so that the blink codes, which sleep for a long time, run without the
        // system-data lock.
        const sSELFTEST_SECTION selfTest = g_pSystemData->sSelfTest;
        RTDB_UnlockSystemData();
        if (selfTest.nResult == 0) {
            DriveLeds(1, 0);
        } else {
            // nEntries is capped at the array size, and entries with error code 0 are passed over.
            for (LONG i = 0; i < selfTest.nEntries && i < SELFTEST_ENTRY_COUNT; ++i) {
                const sSELFTEST_ENTRY& entry = selfTest.asEntries[i];
                if (entry.ErrorCode != 0) {
                    HOST_BlinkCode(entry.BlinkCode, HOST_BLINK_REPETITIONS, HOST_BLINK_PAUSE_MS,
                                   HOST_BLINK_HALF_PERIOD_MS);
                }
            }
        }
    }

    // 15. to 17.
    HOST_WaitThreads();
    // The checker thread has ended by now, so this last status has no second writer and shows the
    // final thread states.
    HOST_PublishStatus(false);
    if (g_bNEW_LED_STATUS) DriveLeds(1, 1);
    RCS_Deinit();
    MRT_Release();
    DC_Release();
    HWD_Deinit();
    HWD_AudioDeinit();
    if (pGlobalTraceLog != nullptr) pGlobalTraceLog->WriteLine(L"FirmwareHost ends");

    // 18.
    if (g_bEXECUTE_POWER_OFF) {
        // The key event comes after all releases and the last log line, as the power may go at any
        // moment from here.
        keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
        keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
    }
    return 0;
}
