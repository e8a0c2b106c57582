// The driver handles of the access layer, held for the life of the process. The FPGA
// handle starts as INVALID_HANDLE_VALUE, the others as null; a handle counts as open when
// it is neither.
#pragma once

#include "platform/windef.h"

extern HANDLE g_hFpga;
extern HANDLE g_hDdc;
extern HANDLE g_hPmi;
extern HANDLE g_hPwm;
extern HANDLE g_hGpio;
extern HANDLE g_hSpi;
extern HANDLE g_ahI2c[3];  // buses 1 to 3

inline bool HWD_IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The handle of I2C bus 1 to 3, or null for another bus number.
HANDLE HWD_I2cHandle(unsigned char bus);

// Closes every handle and returns the layer to its state at process start. Nothing in the
// programs calls it (the process end releases the handles); tests do, before they replace
// the board the handles lead to.
void HWD_CloseAllDrivers();
