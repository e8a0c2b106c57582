// acquirelib: measurement control. The stand-in's thread lives until the quit request and
// then ends the continuous sweeps (CS, TCS) and the auto save it ran.
#pragma once

#include "platform/windef.h"

DWORD MC_MainProc(void* parameter);
