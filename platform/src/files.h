// Internals of the file layer shared by file.cpp, find.cpp and the C run-time streams.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>

#include "cepath.h"
#include "handles.h"
#include "platform/file.h"
#include "platform/powercut.h"
#include "shared_objects.h"

namespace platform::detail {

// One open file: the host descriptor, what the open granted and its share-mode record
// (shared_objects.h), which closing the handle releases.
class FileObject : public KernelObject {
public:
    FileObject(int fd, DWORD access) : KernelObject(ObjectType::File), m_fd(fd), m_access(access) {}
    ~FileObject() override;

    int Fd() const { return m_fd; }
    bool CanRead() const { return (m_access & GENERIC_READ) != 0; }
    bool CanWrite() const { return (m_access & GENERIC_WRITE) != 0; }
    void Hold(std::unique_ptr<ShareClaim> claim) { m_claim = std::move(claim); }

private:
    int m_fd;
    DWORD m_access;
    std::unique_ptr<ShareClaim> m_claim;
};

// CreateFileW for files (not drivers), returning the object instead of a handle.
// `extraHostFlags` adds host open flags (O_APPEND for the C run-time's append modes).
std::shared_ptr<FileObject> OpenFileObject(const wchar_t* fileName, DWORD access, DWORD share, DWORD disposition,
                                           DWORD flagsAndAttributes, int extraHostFlags);

// Writes through the power-cut gate: at most `size` bytes, fewer when the gate tears the
// write. Returns false with the last error set when the write failed or was torn;
// *written holds what reached the file either way.
bool GatedWrite(int fd, const void* data, std::size_t size, std::size_t* written);

// Passes the gate for an operation without bytes. False (last error set) when it must not
// be done; *cutAfter tells whether the power goes with this operation, which then reports
// failure although it was done.
bool GateAllows(WriteOp op, bool* cutAfter);

// Tests: false makes opens use the realpath check instead of the kernel's RESOLVE_BENEATH,
// as on a host without openat2; true goes back to finding out.
void SetKernelContainmentForTesting(bool enabled);

// True when any handle of any process has the file at `host` (a resolved path below fs/)
// open.
bool FileIsOpen(const std::string& host);

// The error number of a failed host call on `path`.
DWORD ErrorFromErrno(int error, const ResolvedCePath* path);

// CE attributes and times of a host object.
DWORD AttributesOf(const struct stat& info);
void TimesOf(int dirFd, const char* path, const struct stat& info, FILETIME* creation, FILETIME* lastAccess,
             FILETIME* lastWrite);

}  // namespace platform::detail
