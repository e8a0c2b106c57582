// The firmware modules' short way to the trace log: one formatted line (the same line
// format as the trace log's WriteLine). Before DIAG_Init, or without a trace log, the line
// goes to the debugger output; it never fails its caller.
#pragma once

class CGUILog {
public:
    static void Write(const wchar_t* format, ...);
};
