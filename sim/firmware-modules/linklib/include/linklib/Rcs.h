// linklib: the remote-control slave. The stand-in keeps the start message and records its
// start and end in the firmware's command log; no remote interface is served.
#pragma once

#include "config/ReturnCode.h"

constexpr int RCS_START_MSG_CHARS = 80;
// Written by the host before RCS_Init: "<ident 1>-<ident 2>".
extern wchar_t RCS_wstrStartMsg[RCS_START_MSG_CHARS];

eReturnCode RCS_Init();
eReturnCode RCS_Deinit();
bool RCS_IsInitialised();
