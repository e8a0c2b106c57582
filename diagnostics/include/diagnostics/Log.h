// CLog: one log of the system, written line by line.
//
// A log object writes either to one text file or, when it has no file, to the debugger
// output. Every write opens the file, appends, flushes and closes it again, so no handle is
// held between writes and several objects, threads and processes can share one file. Writers
// of one file are serialised by a named mutex that every participant opens under the same
// name (waited for at most 3000 ms; a line that cannot get it is dropped). The file size is
// bounded only when an object is created: a file that has grown past the limit is cut back
// to its newest part.
//
// A record (WriteLine) is: [date-time ": "] [tick count ": "] [thread id "%04X: "] message
// CR LF, each prefix only when its flag is set, as 8-bit text in the device's code page
// (Windows-1252). A line holding a character without a single-byte form is dropped whole.
// Write appends the message alone, without prefix or line end.
//
// Capacities: a formatted record holds at most 1023 characters, prefixes included; a longer
// one is cut at 1023 characters (and still ends with CR LF). A file path holds at most 259
// characters; a longer path is refused by the file system, so such an object has no file.
//
// Logging never fails its caller. Objects are created with new and used through pointers;
// they cannot be copied (a copy would share the handles). An object without a mutex name is
// for one thread only, since its line buffers are members.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/windef.h"

// Flag bits of the constructors and of DIAG_GetLogObject. Bit 1 and bits above 5 are ignored.
constexpr int LOGFLAG_TICKCOUNT = 0x01;    // prefix: GetTickCount() in ms, "%u: "
constexpr int LOGFLAG_THREADID = 0x04;     // prefix: calling thread's id, "%04X: "
constexpr int LOGFLAG_NOSIZECHECK = 0x08;  // do not bound the file size at creation
constexpr int LOGFLAG_NEWFILE = 0x10;      // empty the file at creation
constexpr int LOGFLAG_DATETIME = 0x20;     // prefix: local date and time, "%s: "

class CLog {
public:
    static constexpr int kDefaultMaxFileSize = 51200;
    static constexpr int kDefaultKeepPercent = 50;
    static constexpr DWORD kMutexTimeoutMs = 3000;
    static constexpr std::size_t kLineChars = 1024;   // terminator included
    static constexpr std::size_t kPathChars = 260;    // terminator included
    static constexpr std::size_t kDateTimeStampChars = 20;  // 19 characters and the terminator

    // No file (debugger output), no mutex, all flags off.
    CLog();
    // A null fileName gives an object without file, a null mutexName one without mutex.
    CLog(const wchar_t* fileName, const wchar_t* mutexName);
    CLog(const wchar_t* fileName, const wchar_t* mutexName, int flags);
    CLog(const wchar_t* fileName, const wchar_t* mutexName, int maxFileSize, int keepPercent);
    CLog(const wchar_t* fileName, const wchar_t* mutexName, int flags, int maxFileSize, int keepPercent);
    ~CLog();

    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // printf-style wide formats with the device's conventions (%s is a wide string).
    void Write(const wchar_t* format, ...);
    void WriteLine(const wchar_t* format, ...);

    // Empties the file under the mutex; true when its end was set at 0.
    bool ResetFile();
    // Copies the file path into buffer (capacity size characters, terminator included).
    // False with buffer untouched when the object has no file; false as well when the path
    // does not fit (buffer then holds it cut off and terminated).
    bool GetFileName(wchar_t* buffer, unsigned short size);
    // The local time as "%2d.%02d.%02d %2d:%02d:%02d" (day, month, year, hour, minute,
    // second). buffer holds at least kDateTimeStampChars characters.
    static void GetDateTimeStamp(wchar_t* buffer);

private:
    void InitFlags();
    void InitHandles(const wchar_t* fileName, const wchar_t* mutexName);
    void StoreFileName(const wchar_t* fileName);
    bool OpenFile();
    void CloseFile();
    void CheckFileSize();
    void WriteHelper(bool line, const wchar_t* format, va_list arguments);
    void SetFlags(int flags);
    bool Lock();
    void Unlock();
    void EndLineOfDeadWriter();

    wchar_t m_wszLine[kLineChars];
    char m_szLine[kLineChars];
    HANDLE m_hFile = nullptr;
    HANDLE m_hMutex = nullptr;
    bool m_bAbandoned = false;  // the last Lock took the mutex from a writer that died
    bool m_bTickCount = false;
    bool m_bThreadId = false;
    bool m_bNoSizeCheck = false;
    bool m_bNewFile = false;
    bool m_bDateTime = false;
    std::int32_t m_nMaxFileSize = kDefaultMaxFileSize;
    std::int32_t m_nKeepPercent = kDefaultKeepPercent;
    wchar_t m_wszFileName[kPathChars];
};
