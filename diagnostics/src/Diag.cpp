/*
 * Builds the module's global logs and the paths of files in the log directory. DIAG_Init stores
 * root and directory name, creates the directory and then the logs. Its outcome, kept in
 * g_bDiagLogDirOk, decides whether DIAG_GetLogPathFile and DIAG_GetLogObject can use that
 * directory. The state is plain globals without a lock.
 */
#include "diagnostics/Diag.h"

#include <new>

#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "DiagState.h"

const wchar_t DIAG_wstrVersion[] = L"V0.0.1";
// Null until DIAG_Init and after a failed allocation, so callers check before use. The service log
// also stays null when the log directory is unavailable.
CLog* pGlobalDebugLog = nullptr;
CLog* pGlobalTraceLog = nullptr;
CLog* pGlobalServiceLog = nullptr;

namespace {

constexpr std::size_t kPathChars = CLog::kPathChars;

bool g_bDiagInitDone = false;
wchar_t g_wstrDiagRootPath[kPathChars] = L"";
wchar_t g_wstrDiagLogDir[kPathChars] = L"";
bool g_bDiagLogDirOk = false;

// Joins the pieces into buffer; false when they do not fit (buffer then holds a cut-off
// path that must not be used).
bool JoinPath(wchar_t* buffer, std::size_t capacity, const wchar_t* const* pieces, std::size_t count) {
    if (buffer == nullptr || capacity == 0) {
        return false;
    }
    buffer[0] = L'\0';
    for (std::size_t i = 0; i < count; ++i) {
        // A null piece counts as empty, so a null file name yields the directory path with its
        // trailing backslash.
        if (FAILED(StringCchCatW(buffer, capacity, pieces[i] != nullptr ? pieces[i] : L""))) {
            return false;
        }
    }
    return true;
}

// root + dir + "\" + fileName.
bool LogDirFilePath(wchar_t* buffer, std::size_t capacity, const wchar_t* fileName) {
    // No separator is put between root and directory: "\NAND Flash\" and "LogFiles" work only
    // because the root brings its own backslash.
    const wchar_t* pieces[] = {g_wstrDiagRootPath, g_wstrDiagLogDir, L"\\", fileName};
    return JoinPath(buffer, capacity, pieces, 4);
}

}  // namespace

void DIAG_Init(const wchar_t* const rootPath, const wchar_t* const logDirName) {
    if (g_bDiagInitDone) {
        return;
    }
    // Set before the work, so the first call is final even if it fails. DIAG_DeInit leaves it set,
    // and a later DIAG_Init then returns at once.
    g_bDiagInitDone = true;

    const wchar_t* root = rootPath != nullptr ? rootPath : L"";
    const wchar_t* dir = logDirName != nullptr ? logDirName : L"";
    if (FAILED(StringCchCopyW(g_wstrDiagRootPath, kPathChars, root))) {
        g_wstrDiagRootPath[0] = L'\0';
    }

    pGlobalDebugLog = new (std::nothrow) CLog(nullptr, L"Global_Debug", LOGFLAG_TICKCOUNT | LOGFLAG_THREADID);

    wchar_t logDir[kPathChars];
    const wchar_t* dirPieces[] = {root, dir};
    DWORD error = ERROR_SUCCESS;
    bool dirOk = false;
    if (JoinPath(logDir, kPathChars, dirPieces, 2)) {
        if (CreateDirectoryW(logDir, nullptr)) {
            dirOk = true;
        } else {
            // Read straight after the failed call, before another call can replace the error code.
            // A directory that already exists counts as success.
            error = GetLastError();
            dirOk = error == ERROR_ALREADY_EXISTS;
        }
    } else {
        // A directory path that does not fit is never cut down to some other folder.
        error = ERROR_FILENAME_EXCED_RANGE;
    }

    // The name must be stored before the logs are built, as LogDirFilePath reads it.
    if (dirOk && SUCCEEDED(StringCchCopyW(g_wstrDiagLogDir, kPathChars, dir))) {
        g_bDiagLogDirOk = true;
        wchar_t file[kPathChars];
        // The path buffer can be reused for the second log because CLog keeps its own copy of the
        // name.
        pGlobalTraceLog =
            new (std::nothrow) CLog(LogDirFilePath(file, kPathChars, L"Trace.log") ? file : nullptr,
                                    L"Global_Trace", LOGFLAG_DATETIME);
        pGlobalServiceLog =
            new (std::nothrow) CLog(LogDirFilePath(file, kPathChars, L"Service.log") ? file : nullptr,
                                    L"GlobalServiceTrace", LOGFLAG_NOSIZECHECK);
        return;
    }

    g_wstrDiagLogDir[0] = L'\0';
    g_bDiagLogDirOk = false;
    pGlobalTraceLog = new (std::nothrow) CLog(nullptr, L"Global_Trace", LOGFLAG_DATETIME);
    if (pGlobalTraceLog != nullptr) {
        pGlobalTraceLog->WriteLine(L"CreateDir: %s; error: %d", logDir, static_cast<int>(error));
    }
}

// The service log and the stored directory survive, so DIAG_GetLogObject can still create file
// logs afterwards.
void DIAG_DeInit() {
    delete pGlobalDebugLog;
    pGlobalDebugLog = nullptr;
    delete pGlobalTraceLog;
    pGlobalTraceLog = nullptr;
}

bool DIAG_GetLogPathFile(wchar_t* const buffer, int size, const wchar_t* fileName) {
    if (!g_bDiagLogDirOk || buffer == nullptr || size < 1) {
        return false;
    }
    if (!LogDirFilePath(buffer, static_cast<std::size_t>(size), fileName)) {
        // Emptied so that a caller who ignores the result does not open a cut-off path.
        buffer[0] = L'\0';
        return false;
    }
    return true;
}

// With a log directory the caller gets a new object and owns it. Otherwise it gets the shared
// debug log, which DIAG_DeInit deletes and the caller must not.
CLog* DIAG_GetLogObject(const wchar_t* fileName, int flags, const wchar_t* mutexName) {
    if (!g_bDiagLogDirOk) {
        return pGlobalDebugLog;
    }
    wchar_t file[kPathChars];
    CLog* log = new (std::nothrow) CLog(LogDirFilePath(file, kPathChars, fileName) ? file : nullptr, mutexName,
                                        flags, CLog::kDefaultMaxFileSize, CLog::kDefaultKeepPercent);
    Sleep(10);
    return log;
}

namespace diagnostics_testing {

void ResetDiagForTest() {
    DIAG_DeInit();
    // DIAG_DeInit keeps this log, so it is deleted here before DIAG_Init can overwrite the
    // pointer.
    delete pGlobalServiceLog;
    pGlobalServiceLog = nullptr;
    g_bDiagInitDone = false;
    g_wstrDiagRootPath[0] = L'\0';
    g_wstrDiagLogDir[0] = L'\0';
    g_bDiagLogDirOk = false;
}

}  // namespace diagnostics_testing
