// The script reader of DDC_RunScript, apart from the driver and the file system so that it
// can be run over any bytes (the fuzz target does).
#pragma once

#include <cstdio>

#include "hardware/Ddc.h"

// The direct registers a script writes and compares.
class CDdcScriptRegisters {
public:
    virtual ~CDdcScriptRegisters() = default;
    virtual bool Write(WORD address, WORD value) = 0;
    virtual bool Read(WORD address, WORD* value) = 0;
};

// Runs the commands of an open script from its current position to its end or to the first
// failing command, and fills *result: 0 with the number of lines read, else the failure as
// DDC_RunScript reports it (408 or 424). The stream is not closed.
eReturnCode DDC_RunScriptLines(std::FILE* script, CDdcScriptRegisters& registers, sDDC_SCRIPT_RESULT* result);
