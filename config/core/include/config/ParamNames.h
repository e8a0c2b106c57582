// The parameter name table: enumerated parameters are written to files by name and read
// back through it (CIniFile::GetEnum). Names are 8-bit and case-sensitive; where a name or a
// value occurs twice, the first row counts.
#pragma once

#include <cstddef>

#include "platform/windef.h"

struct sPARAM_NAME {
    char szName[28];  // zero-terminated, zero-padded
    LONG lValue;
};

// The table without its terminating empty row; *count receives the number of rows.
const sPARAM_NAME* PARAM_GetTable(size_t* count);

// The value of the first row named exactly `name`; false and *value = 0 when there is none.
bool PARAM_GetValue(const char* name, LONG* value);
// The name of the first row with `value` into `buffer` of `size` bytes; false and an empty
// buffer when there is none or the name does not fit.
bool PARAM_GetName(LONG value, char* buffer, size_t size);
