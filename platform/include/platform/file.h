// Files and folders of the device's file system, reached by CE path.
//
// A CE path is absolute and backslash-separated ("\NAND Flash\LogFiles\Trace.log"); "/" is
// accepted as a separator too. It names a file below <device>/fs/. Each component matches an
// existing entry case-insensitively (the CE file system is case-preserving, not
// case-sensitive); a new file or folder takes the spelling it is created with. A path with a
// ".." or "." component, an empty component in the middle, a component that is not a valid
// CE name, or more than MAX_PATH - 1 characters is refused with ERROR_BAD_PATHNAME /
// ERROR_FILENAME_EXCED_RANGE: no path can reach outside the device.
//
// Names ending in ':' of the form "XXXn:" ("FPG1:", "I2C2:", "DSK1:") are stream drivers,
// opened with CreateFileW like files and driven with DeviceIoControl (driver.h).
//
// Every write-type operation (create, write, set end of file, delete, folder creation and
// removal, rename) passes one gate, which the power-cut test mode uses (powercut.h). An
// operation refused there fails with ERROR_DEVICE_NOT_AVAILABLE; the torn one fails the
// same way after doing what the gate let through (a prefix of a write).
//
// Host links: a program file of the device is a symbolic link to a built binary outside
// the device. MapCePath maps such paths (CreateProcessW needs them), but the file calls
// never open, create or change anything through a link that leads out of <device>/fs
// (ERROR_ACCESS_DENIED); removing or renaming the link itself is allowed.
//
// Host mapping of what CE keeps: the read-only attribute is the host's write permission
// (checked by the platform, so it holds for root too); hidden, system and archive are
// accepted and not kept, and files report FILE_ATTRIBUTE_NORMAL; the directory bit comes
// from the host. The creation time is the host's birth time (statx), or the last write
// time on file systems without one. Every WriteFile reaches the host at once, so
// FlushFileBuffers has nothing to do; FILE_FLAG_WRITE_THROUGH opens with O_DSYNC.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/time.h"
#include "platform/windef.h"

// dwDesiredAccess
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// dwShareMode
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
// dwCreationDisposition
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// dwFlagsAndAttributes
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// SetFilePointer origins
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES;

// Sharing: a file opened without FILE_SHARE_WRITE (or _READ) by one handle refuses a second
// open that asks for write (read) access, with ERROR_SHARING_VIOLATION, across all processes
// of the device, as the CE file system does; so does an open whose own share mode excludes
// what an existing handle has. The log relies on this. DeleteFileW and MoveFileW of a file
// that any handle holds fail with ERROR_SHARING_VIOLATION (CE has no FILE_SHARE_DELETE).
// Handles of a process that has ended, or is being killed, no longer count.
HANDLE CreateFileW(const wchar_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* security, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL CloseHandle(HANDLE object);  // any kernel object (sync.h), declared here for files

BOOL DeleteFileW(const wchar_t* fileName);
BOOL MoveFileW(const wchar_t* existingName, const wchar_t* newName);
BOOL CopyFileW(const wchar_t* existingName, const wchar_t* newName, BOOL failIfExists);
DWORD GetFileAttributesW(const wchar_t* fileName);
BOOL SetFileAttributesW(const wchar_t* fileName, DWORD attributes);
BOOL CreateDirectoryW(const wchar_t* pathName, SECURITY_ATTRIBUTES* security);  // ERROR_ALREADY_EXISTS
BOOL RemoveDirectoryW(const wchar_t* pathName);                                // empty only

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    wchar_t cFileName[MAX_PATH];
};
// Patterns: "<folder>\*" and "<folder>\*.ext" (and any '*' / '?' in the last component,
// matched case-insensitively). "." and ".." are never reported.
HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

struct ULARGE_INTEGER {
    ULONGLONG QuadPart;
};
// Free and total bytes of the volume that holds `directory`.
BOOL GetDiskFreeSpaceExW(const wchar_t* directory, ULARGE_INTEGER* freeBytesAvailable,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes);

// The C run-time's file streams on CE paths. Modes as fopen ("r", "rt", "w", "a", "rb",
// "r+", ...). Text mode ('t') reads CR LF as LF, as the device's run-time does; writes are
// not translated, and without 't' the bytes are read as they are. Write-type stream
// operations pass the same gate as WriteFile. Close with fclose.
std::FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode);

namespace platform {

// Maps a CE path to the host path below <device>/fs, resolving each existing component
// case-insensitively. For a path whose last components do not exist yet, those keep the
// given spelling. Returns false (and sets the last error) for refused paths.
bool MapCePath(const wchar_t* cePath, std::filesystem::path* hostPath);

// True for "XXXn:" stream-driver names.
bool IsDriverName(const wchar_t* name);

}  // namespace platform
