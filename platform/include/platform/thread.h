// Threads and processes.
//
// Threads: created running or suspended; CE priorities 0..255 are recorded (lower is more
// urgent, 251 normal) and not mapped to the host scheduler. SuspendThread suspends only the
// calling thread (the device's code never suspends another thread): a request for any other
// thread fails with ERROR_NOT_SUPPORTED. A self-suspended thread blocks until another
// thread calls ResumeThread. ResumeThread on a thread that is not suspended does nothing and
// returns 0. A thread handle is signalled when the thread has ended; its exit code is
// STILL_ACTIVE (259) until then. Thread ids are the host kernel's thread ids (32 bits,
// unique among the running threads of all processes). CloseHandle does not wait for or
// stop the thread. The stack size is honoured only above the host default.
//
// Processes: CreateProcessW starts a program named by a CE path. A program file of the
// device stands for a host executable: it is a symbolic link to (or a copy of) the built
// binary; a bare name ("explorer.exe") is looked up in "\Windows\", and a path without a
// leading backslash is taken from the root. The child inherits the device (VELTO_DEVICE),
// learns its own CE path through VELTO_CE_PROGRAM (GetModuleFileNameW, device.h) and receives
// the command line unchanged, leading blank included, as its host argv[1] (PLAT_RunProgram,
// program.h, hands it to WinMain). A process handle is signalled when the process has ended;
// GetExitCodeProcess reads its exit code (STILL_ACTIVE until then). Exit codes are the host's
// 0..255; a child ended by a host signal reads 128 + the signal number, except after
// TerminateProcess, which gives the code it was asked for. The thread handle and id of
// PROCESS_INFORMATION stand for the child's main thread: the handle is signalled with the
// process and GetExitCodeThread reads the process's exit code; the id equals the process id.
#pragma once

#include "platform/windef.h"

struct SECURITY_ATTRIBUTES;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int CE_THREAD_PRIO_256_NORMAL = 251;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;  // CeGetThreadPriority on a bad handle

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
// null, the first blank-separated (or double-quoted) word of commandLine names it and the
// rest after that word and one blank is the command line. Fails with ERROR_FILE_NOT_FOUND (no such program file,
// empty name), ERROR_BAD_EXE_FORMAT (not an executable file), ERROR_BAD_PATHNAME (refused
// path), ERROR_NOT_READY (no device attached). Inheritance, environment, current directory and
// CREATE_SUSPENDED are not supported (ERROR_NOT_SUPPORTED): the device's callers pass FALSE /
// null / 0. processInformation may be null; the caller closes both handles it receives.
BOOL CreateProcessW(const wchar_t* applicationName, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetCurrentProcessId();
