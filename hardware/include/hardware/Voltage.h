// The supply voltage test: every supply listed in g_wstrHWTestVoltage_Limits is measured
// through the converter and compared with its nominal voltage and tolerance.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// One entry of the limits text "channel, name, nominal, tolerance; ...".
struct sVOLTAGE_LIMIT {
    BYTE ucChannel;       // converter channel 0 to 15
    wchar_t wszName[15];  // supply name, at most 14 characters
    float fNominal;       // volts; 5.0 when not given
    float fTolerance;     // volts; 10.0 when not given
};

// At most this many entries of the limits text are read.
constexpr unsigned VOLTAGE_LIMIT_MAX_ENTRIES = 7;
// Channel stored for an entry whose channel number is no converter channel, so that its
// reading fails instead of measuring another channel.
constexpr BYTE VOLTAGE_LIMIT_NO_CHANNEL = 0xFF;

// Parses entry `index` (from 0) of `text`: 1 when the entry exists and its channel, nominal
// voltage and tolerance were read, else 0. *entry always starts from channel 0, an empty
// name, 5.0 and 10.0.
int HWD_GetVoltageLimit(const wchar_t* text, unsigned index, sVOLTAGE_LIMIT* entry);

// Checks the entries of g_wstrHWTestVoltage_Limits until the first that does not parse: a
// reading at or below nominal - tolerance is too low, one at or above nominal + tolerance
// too high (each logged, 424); a failed reading gives 408. All entries are checked; the
// result is the code of the last entry that failed, 0 when none did.
eReturnCode HWD_VoltageTest();
