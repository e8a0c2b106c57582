// The two sensors the firmware reads besides the mainboard temperature: the RF board's
// temperature sensor and the HMC6352 compass on bus 2.
#pragma once

#include "config/ReturnCode.h"

// The RF board's temperature (DS1631 on bus 3 at 0x48): 0, or 408 with *celsius untouched.
eReturnCode RF_TempGet(float* celsius);

// One heading from the compass (command 'A', two bytes in tenths of a degree): 0 with the
// heading in 0 to 359.9 degrees, or 408 with *degrees untouched.
eReturnCode HMC6352_Data(float* degrees);
