/*
 * Start-up gathers the device's records in locals, publishes them in statelib under its locks,
 * then opens the stores. The two thread procedures do no work of their own: they block until the
 * quit request and return 0.
 */
#include "tasklib/Tasks.h"

#include "config/DataLoggerInit.h"
#include "config/DeviceInfo.h"
#include "config/DeviceSetup.h"
#include "platform/text.h"
#include "statelib/Rtdb.h"

eReturnCode DC_Init(bool /*simulate*/) {
    sPRODUCT_INFO product{};
    DL_ReadProductInfo(&product);
    sDEVICE_SETTINGS settings{};
    DL_ReadDeviceSettings(&settings);
    // Begins with the defaults because the result of the read below is not checked.
    sDEVICE_SETUP setup = DL_DefaultDeviceSetup();
    DL_ReadDeviceSetup(&setup);
    const sBATTERY_THRESHOLDS thresholds = RTDB_ReadBatteryThresholds();

    tsSYSTEM_DATA* system = RTDB_GetSystemDataPtr();
    // Every device read is done by now, so the lock covers only the copying.
    RTDB_LockSystemData();
    StringCchCopyW(system->wszIdent1, RTDB_IDENT_CHARS, product.wszProductName);
    StringCchCopyW(system->wszIdent2, RTDB_IDENT_CHARS, product.wszSerialNo);
    system->sDeviceSettings = settings;
    system->sThresholds = thresholds;
    RTDB_UnlockSystemData();

    // Taken after the system data lock is released; the two are not nested here.
    RTDB_LockDeviceSetup();
    *RTDB_GetDeviceSetupPtr() = setup;
    RTDB_UnlockDeviceSetup();

    DL_Init();
    RTDB_RecordCommand("DC_Init");
    return RET_OK;
}

DWORD DC_MainProc(void* /*parameter*/) {
    RTDB_WaitForQuit(INFINITE);
    return 0;
}

eReturnCode DC_Release() {
    DL_DeInit();
    RTDB_RecordCommand("DC_Release");
    return RET_OK;
}

eReturnCode MRT_Init() {
    RTDB_RecordCommand("MRT_Init");
    return RET_OK;
}

DWORD MRT_MainProc(void* /*parameter*/) {
    RTDB_WaitForQuit(INFINITE);
    // A routine still running when the firmware quits ends with it.
    RTDB_GetPresentationStatusPtr()->bMeasRoutineRunning = false;
    return 0;
}

eReturnCode MRT_Release() {
    RTDB_RecordCommand("MRT_Release");
    return RET_OK;
}
