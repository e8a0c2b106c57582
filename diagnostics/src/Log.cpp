#include "diagnostics/Log.h"

#include <cwchar>
#include <new>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kNotShared = 0;

}  // namespace

CLog::CLog() : CLog(nullptr, nullptr) {}

CLog::CLog(const wchar_t* fileName, const wchar_t* mutexName)
    : CLog(fileName, mutexName, 0, kDefaultMaxFileSize, kDefaultKeepPercent) {}

CLog::CLog(const wchar_t* fileName, const wchar_t* mutexName, int flags)
    : CLog(fileName, mutexName, flags, kDefaultMaxFileSize, kDefaultKeepPercent) {}

CLog::CLog(const wchar_t* fileName, const wchar_t* mutexName, int maxFileSize, int keepPercent)
    : CLog(fileName, mutexName, 0, maxFileSize, keepPercent) {}

CLog::CLog(const wchar_t* fileName, const wchar_t* mutexName, int flags, int maxFileSize, int keepPercent) {
    m_wszLine[0] = L'\0';
    m_szLine[0] = '\0';
    m_wszFileName[0] = L'\0';
    SetFlags(flags);
    m_nMaxFileSize = maxFileSize;
    m_nKeepPercent = keepPercent;
    InitHandles(fileName, mutexName);
}

CLog::~CLog() {
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    CloseFile();
}

void CLog::InitFlags() {
    m_bTickCount = false;
    m_bThreadId = false;
    m_bNoSizeCheck = false;
    m_bNewFile = false;
    m_bDateTime = false;
}

void CLog::SetFlags(int flags) {
    InitFlags();
    m_bTickCount = (flags & LOGFLAG_TICKCOUNT) != 0;
    m_bThreadId = (flags & LOGFLAG_THREADID) != 0;
    m_bNoSizeCheck = (flags & LOGFLAG_NOSIZECHECK) != 0;
    m_bNewFile = (flags & LOGFLAG_NEWFILE) != 0;
    m_bDateTime = (flags & LOGFLAG_DATETIME) != 0;
}

void CLog::InitHandles(const wchar_t* fileName, const wchar_t* mutexName) {
    m_hMutex = mutexName != nullptr ? CreateMutexW(nullptr, FALSE, mutexName) : nullptr;
    m_wszFileName[0] = L'\0';
    if (fileName == nullptr) {
        return;
    }
    // The creation open runs under the mutex: outside it, it would meet another writer's
    // not-shared open, fail, and turn this object to the debugger output for its whole life.
    // When the mutex cannot be had, the open is tried all the same; the file is then not
    // bounded, as cutting it would race with the writers, and a file found held open by
    // someone (the mutex's holder, most likely) is kept for the writes, which take the mutex.
    const bool locked = Lock();
    m_hFile = CreateFileW(fileName, kReadWrite, kNotShared, nullptr, m_bNewFile ? CREATE_ALWAYS : OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_hFile = nullptr;
        if (locked) {
            Unlock();
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
            StoreFileName(fileName);
        }
        return;
    }
    if (!m_bNoSizeCheck && locked) {
        CheckFileSize();
    }
    StoreFileName(fileName);
    CloseFile();
    if (locked) Unlock();
}

void CLog::StoreFileName(const wchar_t* fileName) {
    if (FAILED(StringCchCopyW(m_wszFileName, kPathChars, fileName))) {
        // The file system takes no path this long; keep no cut-off name that would name
        // another file.
        m_wszFileName[0] = L'\0';
    }
}

bool CLog::OpenFile() {
    if (m_wszFileName[0] == L'\0') {
        return true;
    }
    m_hFile = CreateFileW(m_wszFileName, kReadWrite, kNotShared, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_hFile = nullptr;
        return false;
    }
    return true;
}

void CLog::CloseFile() {
    if (m_hFile != nullptr) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }
}

bool CLog::Lock() {
    if (m_hMutex == nullptr) {
        return true;
    }
    // An abandoned mutex is owned by the caller all the same: its previous owner died.
    DWORD wait = WaitForSingleObject(m_hMutex, kMutexTimeoutMs);
    m_bAbandoned = wait == WAIT_ABANDONED;
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// A writer killed inside its record may have left a line without its end; the next record
// starts on a line of its own rather than being glued to the torn one.
void CLog::EndLineOfDeadWriter() {
    if (!m_bAbandoned || m_hFile == nullptr) return;
    m_bAbandoned = false;
    const DWORD size = GetFileSize(m_hFile, nullptr);
    if (size == INVALID_FILE_SIZE || size == 0) return;
    char last = 0;
    DWORD read = 0;
    if (SetFilePointer(m_hFile, -1, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
        !ReadFile(m_hFile, &last, 1, &read, nullptr) || read != 1 || last == '\n') {
        return;
    }
    DWORD written = 0;
    SetFilePointer(m_hFile, 0, nullptr, FILE_END);
    WriteFile(m_hFile, "\r\n", 2, &written, nullptr);
}

void CLog::Unlock() {
    if (m_hMutex != nullptr) {
        ReleaseMutex(m_hMutex);
    }
}

// With the mutex held and the file open.
void CLog::CheckFileSize() {
    // 32-bit signed arithmetic as the device computes it: the product wraps, the division
    // truncates toward zero.
    const std::int32_t product =
        static_cast<std::int32_t>(static_cast<std::int64_t>(m_nMaxFileSize) * m_nKeepPercent);
    const std::int32_t keep = product / 100;
    const DWORD size = GetFileSize(m_hFile, nullptr);
    if (size != INVALID_FILE_SIZE && size > static_cast<DWORD>(m_nMaxFileSize) && keep > 0) {
        char* kept = new (std::nothrow) char[static_cast<std::size_t>(keep)];
        if (kept != nullptr) {
            DWORD read = 0;
            // A keep amount larger than the file makes the seek fail: the file stays as it is.
            if (SetFilePointer(m_hFile, -keep, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                ReadFile(m_hFile, kept, static_cast<DWORD>(keep), &read, nullptr) && read > 0) {
                DWORD written = 0;
                SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
                WriteFile(m_hFile, kept, read, &written, nullptr);
                FlushFileBuffers(m_hFile);
                if (written > 0) {
                    SetEndOfFile(m_hFile);
                }
            }
            delete[] kept;
        }
    }
}

void CLog::GetDateTimeStamp(wchar_t* buffer) {
    if (buffer == nullptr) {
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    StringCchPrintfW(buffer, kDateTimeStampChars, L"%2d.%02d.%02d %2d:%02d:%02d", now.wDay, now.wMonth, now.wYear,
                     now.wHour, now.wMinute, now.wSecond);
}

namespace {

// The date-time prefix changes once a second; it is formatted again only then.
std::size_t AppendDateTimePrefix(wchar_t* line, std::size_t capacity) {
    thread_local SYSTEMTIME last{};
    thread_local wchar_t stamp[CLog::kDateTimeStampChars] = L"";
    thread_local std::size_t length = 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (length == 0 || now.wSecond != last.wSecond || now.wMinute != last.wMinute || now.wHour != last.wHour ||
        now.wDay != last.wDay || now.wMonth != last.wMonth || now.wYear != last.wYear) {
        StringCchPrintfW(stamp, CLog::kDateTimeStampChars, L"%2d.%02d.%02d %2d:%02d:%02d", now.wDay, now.wMonth,
                         now.wYear, now.wHour, now.wMinute, now.wSecond);
        length = std::wcslen(stamp);
        last = now;
    }
    if (length + 3 > capacity) return 0;
    std::wmemcpy(line, stamp, length);
    line[length] = L':';
    line[length + 1] = L' ';
    line[length + 2] = L'\0';
    return length + 2;
}

// Appends a formatted piece at *used, bounded by the line buffer; returns false once the
// buffer is full (the rest of the record is cut off).
bool AppendFormatted(wchar_t* line, std::size_t capacity, std::size_t* used, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool truncated = false;
    *used += PLAT_FormatW(line + *used, capacity - *used, format, arguments, &truncated);
    va_end(arguments);
    return !truncated;
}

}  // namespace

void CLog::WriteHelper(bool line, const wchar_t* format, va_list arguments) {
    if (!Lock()) {
        return;
    }
    if (!OpenFile()) {
        // A file that cannot be opened swallows the line; it never falls back to the
        // debugger output.
        Unlock();
        return;
    }

    std::size_t n = 0;
    bool room = true;
    if (line) {
        if (m_bDateTime) {
            n = AppendDateTimePrefix(m_wszLine, kLineChars);
        }
        if (room && m_bTickCount) {
            room = AppendFormatted(m_wszLine, kLineChars, &n, L"%u: ", GetTickCount());
        }
        if (room && m_bThreadId) {
            room = AppendFormatted(m_wszLine, kLineChars, &n, L"%04X: ", GetCurrentThreadId());
        }
    }
    if (room && format != nullptr) {
        n += PLAT_FormatW(m_wszLine + n, kLineChars - n, format, arguments);
    }
    m_wszLine[n] = L'\0';

    if (n > 0) {
        if (m_hFile != nullptr) {
            EndLineOfDeadWriter();
            SetFilePointer(m_hFile, 0, nullptr, FILE_END);
            // Only a conversion that gives one byte per character is written: a line with a
            // character outside the code page is dropped, never written with a substitute.
            const int converted = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, m_wszLine,
                                                      static_cast<int>(n + 1), m_szLine,
                                                      static_cast<int>(sizeof(m_szLine)), nullptr, nullptr);
            if (converted == static_cast<int>(n + 1)) {
                DWORD written = 0;
                DWORD bytes = static_cast<DWORD>(n);
                // The line end shares the record's write when it fits the buffer, so that a
                // record is one write; otherwise it follows in a second one.
                const bool endInBuffer = line && n + 2 <= sizeof(m_szLine);
                if (endInBuffer) {
                    m_szLine[n] = '\r';
                    m_szLine[n + 1] = '\n';
                    bytes += 2;
                }
                WriteFile(m_hFile, m_szLine, bytes, &written, nullptr);
                if (line && !endInBuffer) {
                    WriteFile(m_hFile, "\r\n", 2, &written, nullptr);
                }
                FlushFileBuffers(m_hFile);
            }
        } else {
            OutputDebugStringW(m_wszLine);
            if (line) {
                OutputDebugStringW(L"\r\n");
            }
        }
    }

    CloseFile();
    Unlock();
}

void CLog::Write(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteHelper(false, format, arguments);
    va_end(arguments);
}

void CLog::WriteLine(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteHelper(true, format, arguments);
    va_end(arguments);
}

bool CLog::ResetFile() {
    if (m_wszFileName[0] == L'\0') {
        return false;
    }
    if (!Lock()) {
        return false;
    }
    bool cut = false;
    if (OpenFile() && m_hFile != nullptr) {
        cut = SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(m_hFile);
    }
    CloseFile();
    Unlock();
    return cut;
}

bool CLog::GetFileName(wchar_t* buffer, unsigned short size) {
    if (m_wszFileName[0] == L'\0' || buffer == nullptr || size == 0) {
        return false;
    }
    return SUCCEEDED(StringCchCopyW(buffer, size, m_wszFileName));
}
