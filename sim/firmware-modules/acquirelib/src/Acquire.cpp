/*
 * Blocks without a time limit for the quit request, then clears three running flags in the shared
 * status.
 */
#include "acquirelib/Acquire.h"

#include "platform/sync.h"
#include "statelib/Rtdb.h"

DWORD MC_MainProc(void* /*parameter*/) {
    RTDB_WaitForQuit(INFINITE);
    sPRESENTATION_STATUS* status = RTDB_GetPresentationStatusPtr();
    status->bCsRunning = false;
    status->bTcsRunning = false;
    status->bAutoSaveRunning = false;
    return 0;
}
