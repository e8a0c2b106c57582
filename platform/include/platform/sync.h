// Kernel objects: waits, mutexes, events, critical sections.
//
// Named mutexes and named events are shared by all processes of one device (they live in
// the device's run/ folder). A mutex whose owner dies is handed to the next waiter, whose
// wait returns WAIT_ABANDONED (the waiter then owns it), so a killed process never blocks the
// others. Mutexes are recursive for their owning thread, as on CE. Unnamed objects are
// private to the process. Events are auto-reset unless created with manualReset.
//
// Waitable handles: mutexes, events, threads (signalled when ended) and processes
// (signalled when ended). CloseHandle (file.h) closes any of them; a named object lives as
// long as any process holds a handle to it. Mutexes and events share one name space: a name
// taken by the other kind fails with ERROR_INVALID_HANDLE. Without an attached device, named
// objects are shared by the threads of the process only.
//
// A wait over several handles sleeps until one changes when all of them are threads,
// processes or unnamed events; with a mutex or a named event among them it checks the
// handles in turn and naps up to 2 ms between rounds. PulseEvent releases the threads that
// wait for that event alone.
#pragma once

#include "platform/windef.h"

struct SECURITY_ATTRIBUTES;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// waitAll FALSE only (the device's callers never wait for all); returns WAIT_OBJECT_0 + i of
// the first signalled handle in array order.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// CreateMutexW opens the existing object of that name (GetLastError ERROR_ALREADY_EXISTS;
// initialOwner is then ignored) or creates it (GetLastError ERROR_SUCCESS). Names are
// case-sensitive, as on CE, and at most MAX_PATH characters (ERROR_FILENAME_EXCED_RANGE);
// an empty name makes an unnamed object. A device holds at most 256 names at a time
// (ERROR_OUTOFMEMORY beyond).
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initialOwner, const wchar_t* name);
BOOL ReleaseMutex(HANDLE mutex);  // ERROR_NOT_OWNER when the caller does not own it

HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, const wchar_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

// Recursive, process-private lock. The storage is opaque; initialise before use, delete once.
struct CRITICAL_SECTION {
    void* impl;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Interlocked operations for flags and counters shared between threads.
LONG InterlockedIncrement(volatile LONG* value);
LONG InterlockedDecrement(volatile LONG* value);
LONG InterlockedExchange(volatile LONG* target, LONG value);
