#include "TraceLog.h"

#include <cstdarg>

#include "diagnostics/Diag.h"
#include "platform/text.h"

void HWD_TraceLine(const wchar_t* format, ...) {
    CLog* log = pGlobalTraceLog;
    if (log == nullptr) return;
    // CLog takes no argument list, so the line is formatted here with the same conventions
    // and handed on as text; a line longer than the log's own limit is cut there as well.
    wchar_t line[CLog::kLineChars];
    va_list args;
    va_start(args, format);
    StringCchVPrintfW(line, CLog::kLineChars, format, args);
    va_end(args);
    log->WriteLine(L"%s", line);
}
