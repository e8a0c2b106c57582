// Threads and processes.
//
// Threads: created running or suspended; CE priorities 0..255 are recorded (lower is more
// urgent, 251 normal) and not mapped to the host scheduler. SuspendThread suspends only the
// calling thread (the device's code never suspends another thread); it blocks until another
// thread calls ResumeThread. ResumeThread on a thread that is not suspended does nothing and
// returns 0. A thread handle is signalled when the thread has ended; its exit code is
// STILL_ACTIVE (259) until then.
//
// Processes: CreateProcessW starts a program named by a CE path. A program file of the
// device stands for a host executable: it is a symbolic link to (or a copy of) the built
// binary; a bare name ("explorer.exe") is looked up in "\Windows\". The child inherits the
// device (VELTO_DEVICE), learns its own CE path (GetModuleFileNameW, device.h) and receives
// the command line unchanged, leading blank included. A process handle is signalled when the
// process has ended; GetExitCodeProcess reads its exit code (STILL_ACTIVE until then).
#pragma once

#include "platform/windef.h"

struct SECURITY_ATTRIBUTES;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int CE_THREAD_PRIO_256_NORMAL = 251;

HANDLE CreateThread(SECURITY_ATTRIBUTES* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
HANDLE GetCurrentThread();  // pseudo handle of the calling thread
DWORD GetCurrentThreadId();
BOOL CeSetThreadPriority(HANDLE thread, int priority);
int CeGetThreadPriority(HANDLE thread);
DWORD SuspendThread(HANDLE thread);  // previous suspend count, 0xFFFFFFFF on failure
DWORD ResumeThread(HANDLE thread);   // previous suspend count, 0xFFFFFFFF on failure
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);

struct STARTUPINFOW {
    DWORD cb;  // 68 on the device
    wchar_t* lpReserved;
    wchar_t* lpDesktop;
    wchar_t* lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow, cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// applicationName: CE path of the program (or a bare name looked up in "\Windows\"); when
// null, the first blank-separated word of commandLine names it. Fails with
// ERROR_FILE_NOT_FOUND (no such program file), ERROR_BAD_EXE_FORMAT (not an executable),
// ERROR_BAD_PATHNAME (refused path). Inheritance, environment and current directory are not
// supported and must be FALSE / null, as the device's callers pass them.
BOOL CreateProcessW(const wchar_t* applicationName, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetCurrentProcessId();
