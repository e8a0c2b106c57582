#include "diagnostics/GuiLog.h"

#include <cstdarg>

#include "diagnostics/Diag.h"
#include "platform/debug.h"
#include "platform/text.h"

void CGUILog::Write(const wchar_t* format, ...) {
    if (format == nullptr) return;
    wchar_t line[CLog::kLineChars];
    va_list arguments;
    va_start(arguments, format);
    // A line too long for the buffer is kept cut off: the start says what happened.
    StringCchVPrintfW(line, CLog::kLineChars, format, arguments);
    va_end(arguments);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"%s", line);
        return;
    }
    OutputDebugStringW(line);
    OutputDebugStringW(L"\r\n");
}
