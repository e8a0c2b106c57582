/*
 * Holds the start message and an initialised flag, and reports both transitions through
 * RTDB_RecordCommand.
 */
#include "linklib/Rcs.h"

#include <atomic>
#include <string>

#include "platform/text.h"
#include "statelib/Rtdb.h"

wchar_t RCS_wstrStartMsg[RCS_START_MSG_CHARS] = L"";

namespace {
std::atomic<bool> g_bInitialised{false};
}

eReturnCode RCS_Init() {
    g_bInitialised = true;
    // The host fills this buffer, so it is terminated before the conversion reads it.
    RCS_wstrStartMsg[RCS_START_MSG_CHARS - 1] = L'\0';
    const std::string message = PLAT_WideToUtf8(RCS_wstrStartMsg);
    RTDB_RecordCommand("RCS_Init", message.c_str());
    return RET_OK;
}

eReturnCode RCS_Deinit() {
    g_bInitialised = false;
    RTDB_RecordCommand("RCS_Deinit");
    return RET_OK;
}

bool RCS_IsInitialised() { return g_bInitialised; }
