// tasklib: device control (DC_) and measurement routines (MRT_). The stand-ins bring the
// device's records into statelib and keep the data stores open for the firmware's run;
// their threads live until the quit request.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// Fills statelib from the device: the identification texts (product name, serial number),
// the device settings (battery identifier), the device setup, the battery thresholds; opens
// the configuration directories and the three data stores (DL_Init). `simulate` is the
// firmware's simulation mode, which the simulated device does not need (ignored). 0.
eReturnCode DC_Init(bool simulate);
DWORD DC_MainProc(void* parameter);
// Closes the data stores (DL_DeInit). 0.
eReturnCode DC_Release();

eReturnCode MRT_Init();
DWORD MRT_MainProc(void* parameter);
eReturnCode MRT_Release();
