// What the checker's files share beyond the public header.
#pragma once

#include "platform/windef.h"

// Installs or removes the antenna handle poll in its job entry (checker thread).
void SYSCHECK_InstallHandlePoll(bool installed);
bool SYSCHECK_HandlePollInstalled();
// The countdown start hooks placed in the system data.
void SYSCHECK_StartCountdownTick(double remainingMs);
void SYSCHECK_StartCountdownCounter(double remainingMs);
// Runs a battery file reload that the reload hook asked for (checker thread).
void SYSCHECK_RunPendingReload();
// The jobs' own state back to that of a new start.
void SYSCHECK_ResetInternals();
