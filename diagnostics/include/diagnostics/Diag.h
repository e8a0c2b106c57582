// The diagnostics interface both programs use: the three global logs and the DIAG_
// functions.
//
// DIAG_Init(root, dir) creates, once per process:
//   pGlobalDebugLog    debugger output, mutex "Global_Debug", tick count and thread prefixes
//   pGlobalTraceLog    root dir "\Trace.log", mutex "Global_Trace", date-time prefix, bounded
//                      to 51200 bytes at creation (cut back to its newest 25600)
//   pGlobalServiceLog  root dir "\Service.log", mutex "GlobalServiceTrace", no prefix, never
//                      bounded
// The log directory is root followed directly by dir ("\NAND Flash\" + "LogFiles"). When it
// cannot be created the trace log writes to the debugger output (after one line
// "CreateDir: <dir>; error: <code>") and the service log stays null.
//
// DIAG_Init and DIAG_DeInit take no lock: one thread calls each once, before the first and
// after the last use of the global logs.
#pragma once

#include "diagnostics/Log.h"

extern const wchar_t DIAG_wstrVersion[];  // "V0.0.1"
extern CLog* pGlobalDebugLog;
extern CLog* pGlobalTraceLog;
extern CLog* pGlobalServiceLog;

void DIAG_Init(const wchar_t* const rootPath, const wchar_t* const logDirName);
// Destroys the debug and the trace log and sets their pointers to null. The service log
// lives on until the process ends.
void DIAG_DeInit();
// root + dir + "\" + fileName into buffer (capacity size characters). False, with buffer
// untouched, when the log directory is not available; false with buffer emptied when the
// path does not fit, so that no cut-off path is ever used.
bool DIAG_GetLogPathFile(wchar_t* const buffer, int size, const wchar_t* fileName);
// A new log object on root + dir + "\" + fileName (limit 51200, keep 50 %), owned by the
// caller. Without a log directory: pGlobalDebugLog, which the caller must not delete (null
// before DIAG_Init). Null when the object cannot be allocated. A path that does not fit
// 259 characters gives an object without file (debugger output).
CLog* DIAG_GetLogObject(const wchar_t* fileName, int flags, const wchar_t* mutexName);
