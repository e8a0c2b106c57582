// Files of the device's file system on the host: the handle calls and the path calls.
//
// Durability. Every WriteFile hands its bytes to the host kernel at once (there is no cache
// in this layer), so other processes see them and a killed process keeps them;
// FlushFileBuffers therefore has nothing to do. FILE_FLAG_WRITE_THROUGH opens with O_DSYNC.
// Power cuts are simulated by the write gate (powercut.h), not by the host's caches.
#include "files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "drivers.h"
#include "gate.h"
#include "platform/driver.h"
#include "platform/text.h"
#include "timeconv.h"

namespace platform::detail {

// Carries out the file calls with host system calls. Handle calls look up a FileObject and, where
// they read or change data, check the access it was opened with; path calls resolve the name and
// check that it stays inside the device. Writes, truncation, deletion, renames and folder changes
// then pass the power-cut gate just before the host call, and an operation the power goes with is
// done yet reported as failed. Host errors become CE codes through ErrorFromErrno. The descriptor
// closes with its object, so a call still holding the shared_ptr can finish after the handle is
// closed.
FileObject::~FileObject() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

namespace {

// Lets a BOOL function set the error and leave in one statement. Functions returning a handle or a
// DWORD set the error themselves, because 0 is not their failure value.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Read-only means that nobody has a write bit: 0444 counts, 0464 does not. Folders never count, in
// line with SetFileAttributesW, which leaves them unchanged.
bool IsReadOnly(const struct stat& info) { return !S_ISDIR(info.st_mode) && (info.st_mode & 0222) == 0; }

// Sets the last error itself, so callers only return their failure value. Keep the returned
// pointer for the whole call: it is what holds the descriptor open.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle, ObjectType::File);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return file;
}

}  // namespace

// Pass errno before any other call can overwrite it. The path may be null, as it is for handle
// calls, and matters only for ENOENT.
DWORD ErrorFromErrno(int error, const ResolvedCePath* path) {
    switch (error) {
        case ENOENT:
            // ENOENT does not say whether the last name or a folder above it is missing, so the
            // path is needed to choose the code.
            return path != nullptr ? MissingObjectError(*path) : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool GatedWrite(int fd, const void* data, std::size_t size, std::size_t* written) {
    *written = 0;
    bool torn = false;
    // The gate returns how many bytes may go out, or a negative number to refuse the whole write.
    // If 100 bytes are asked for and it allows 40 with torn set, those 40 are written, *written
    // becomes 40 and the result is false.
    std::int64_t allowed = PassWriteGateTorn(WriteOp::Write, size, &torn);
    if (allowed < 0) {
        return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    }
    const auto* bytes = static_cast<const char*>(data);
    auto todo = static_cast<std::size_t>(allowed);
    std::size_t done = 0;
    // The host may take fewer bytes than offered, so the rest is sent again from where it stopped;
    // a call interrupted by a signal is simply repeated.
    while (done < todo) {
        ssize_t n = write(fd, bytes + done, todo - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *written = done;
            return Fail(ErrorFromErrno(errno, nullptr));
        }
        done += static_cast<std::size_t>(n);
    }
    *written = done;
    // Tested only after the allowed bytes have gone out, so that a torn write leaves its first
    // part in the file.
    if (torn) {
        return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    }
    return true;
}

bool GateAllows(WriteOp op, bool* cutAfter) {
    bool torn = false;
    std::int64_t allowed = PassWriteGateTorn(op, 0, &torn);
    *cutAfter = torn;
    // Here 0 is a refusal just like a negative answer, whereas GatedWrite carries on with 0
    // allowed bytes.
    if (allowed <= 0) {
        return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    }
    return true;
}

DWORD AttributesOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    // Exactly one attribute comes back: a folder is only a folder, and NORMAL stands for a file
    // without the read-only mark.
    return IsReadOnly(info) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// A null path means that fd itself is examined. Each output may be null, and info must describe
// the same object, since the access and write times are taken from it.
void TimesOf(int fd, const char* path, const struct stat& info, FILETIME* creation, FILETIME* lastAccess,
             FILETIME* lastWrite) {
    if (creation != nullptr) {
        // The host's birth time where the file system keeps one, else the last change of the
        // content, which is what a file written once (the device's records) was created at.
        struct statx extended {};
        int rc = path != nullptr ? statx(AT_FDCWD, path, 0, STATX_BTIME, &extended)
                                 : statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended);
        // A successful statx may still lack the birth time; the mask says whether the file system
        // supplied it.
        if (rc == 0 && (extended.stx_mask & STATX_BTIME)) {
            *creation = UnixToFileTime(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec);
        } else {
            *creation = UnixToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        }
    }
    if (lastAccess != nullptr) *lastAccess = UnixToFileTime(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    if (lastWrite != nullptr) *lastWrite = UnixToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

}  // namespace platform::detail

using namespace platform::detail;

HANDLE CreateFileW(const wchar_t* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Driver names leave before any path is resolved. The creation disposition is not passed on:
    // opening a driver creates no file.
    if (platform::IsDriverName(fileName)) {
        return OpenDriverHandle(fileName, desiredAccess, shareMode, flagsAndAttributes);
    }
    std::shared_ptr<FileObject> file =
        OpenFileObject(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, 0);
    if (!file) {
        return INVALID_HANDLE_VALUE;
    }
    DWORD openError = GetLastError();  // ERROR_ALREADY_EXISTS tells the caller the file was there
    HANDLE handle = InsertHandle(std::move(file));
    if (handle == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // Puts back the value saved before InsertHandle, so nothing done in between can hide it from
    // the caller.
    SetLastError(openError);
    return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
    // Cleared before the checks, so that an early failure reports 0 bytes.
    if (bytesRead != nullptr) *bytesRead = 0;
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytesToRead > 0) return Fail(ERROR_INVALID_PARAMETER);
    auto* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    // Repeats because a host read may return less than asked. With 30 bytes left, a request for
    // 100 gives TRUE and 30; the next one gives TRUE and 0, which is how a caller sees the end.
    while (done < bytesToRead) {
        ssize_t n = read(file->Fd(), bytes + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The bytes read before the error are still counted, and the file position has moved
            // past them.
            if (bytesRead != nullptr) *bytesRead = done;
            return Fail(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno, nullptr));
        }
        if (n == 0) break;  // end of file: success with what there was
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && bytesToWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
    // Ends before the gate, so an empty write is not put to it as an operation.
    if (bytesToWrite == 0) return TRUE;
    std::size_t written = 0;
    bool ok = GatedWrite(file->Fd(), buffer, bytesToWrite, &written);
    // Set on failure as well: after a torn or failed write the caller learns how much reached the
    // file.
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(written);
    return ok ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // An unknown move method becomes -1 and is refused below before the position can change.
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : moveMethod == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With distanceHigh the two halves form one signed 64-bit offset: high -1 and low -10 give
    // -10. The low half is made unsigned first, or its sign would spread over the high half.
    // Without distanceHigh, distance is a signed 32-bit offset by itself.
    std::int64_t offset = distanceHigh != nullptr
                              ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                                          static_cast<std::uint32_t>(distance))
                              : static_cast<std::int64_t>(distance);
    if (whence == SEEK_SET && offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // One host call: the log seeks to the end for every record. The host refuses a target
    // before the start and leaves the position alone.
    off_t target = lseek(file->Fd(), offset, whence);
    if (target < 0) {
        // The method is already known to be valid, so EINVAL here means a target before the start
        // of the file.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno, nullptr));
        return INVALID_SET_FILE_POINTER;
    }
    // The limit is 0xFFFFFFFE because 0xFFFFFFFF is INVALID_SET_FILE_POINTER, and without a high
    // part the caller could not tell the two apart.
    if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {
        // The answer would not fit 32 bits. Only a host file of 4 GiB or more gets here (the
        // device's FAT cannot hold one); the position has moved by then.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    }
    // A low part of 0xFFFFFFFF is a valid answer with a high part; the caller tells it from
    // a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    // Position 0x100000005, for example, is returned as 5 with 1 in *distanceHigh.
    return static_cast<DWORD>(static_cast<std::uint64_t>(target) & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    // The handle and its access are still checked, so a flush on a closed or read-only handle
    // fails although there is nothing to flush.
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    // The current position becomes the new end. It may lie past the old end, and ftruncate then
    // extends the file with zero bytes.
    off_t position = lseek(file->Fd(), 0, SEEK_CUR);
    if (position < 0) return Fail(ErrorFromErrno(errno, nullptr));
    bool cut = false;
    if (!GateAllows(platform::WriteOp::SetEndOfFile, &cut)) return FALSE;
    if (ftruncate(file->Fd(), position) != 0) return Fail(ErrorFromErrno(errno, nullptr));
    // The file has already been cut to length at this point; only the report is a failure.
    if (cut) return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* fileSizeHigh) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat info {};
    if (fstat(file->Fd(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, nullptr));
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the caller needs a cleared last error
    // to tell a size from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    struct stat info {};
    if (fstat(file->Fd(), &info) != 0) return Fail(ErrorFromErrno(errno, nullptr));
    // The null path makes TimesOf ask the descriptor, which works even if the file has been
    // renamed since it was opened.
    TimesOf(file->Fd(), nullptr, info, creation, lastAccess, lastWrite);
    return TRUE;
}

BOOL DeleteFileW(const wchar_t* fileName) {
    ResolvedCePath path;
    if (!ResolveCePath(fileName, &path) || !StaysInsideDevice(path, false)) return FALSE;
    const std::string host = path.host.string();
    struct stat info {};
    // lstat looks at a link itself rather than at what it leads to, matching unlink, which removes
    // only the link.
    if (lstat(host.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, &path));
    // A trailing separator asks for a folder, so a file or link found under such a name is
    // refused.
    if (path.trailingSeparator && !S_ISDIR(info.st_mode)) return Fail(ERROR_INVALID_NAME);
    if (S_ISDIR(info.st_mode) || path.components == 0) return Fail(ERROR_ACCESS_DENIED);
    // A link skips both checks: its own mode bits say nothing about read-only, and the file it
    // leads to is not removed.
    if (!S_ISLNK(info.st_mode)) {
        if (IsReadOnly(info)) return Fail(ERROR_ACCESS_DENIED);
        if (FileIsOpen(host)) return Fail(ERROR_SHARING_VIOLATION);
    }
    bool cut = false;
    if (!GateAllows(platform::WriteOp::Delete, &cut)) return FALSE;
    if (unlink(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, &path));
    if (cut) return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    return TRUE;
}

BOOL MoveFileW(const wchar_t* existingName, const wchar_t* newName) {
    ResolvedCePath from;
    ResolvedCePath to;
    if (!ResolveCePath(existingName, &from) || !StaysInsideDevice(from, false)) return FALSE;
    if (!ResolveCePath(newName, &to) || !StaysInsideDevice(to, false)) return FALSE;
    if (from.components == 0 || to.components == 0) return Fail(ERROR_ACCESS_DENIED);
    std::string source = from.host.string();
    std::string target = to.host.string();
    struct stat fromInfo {};
    if (lstat(source.c_str(), &fromInfo) != 0) return Fail(ErrorFromErrno(errno, &from));
    struct stat toInfo {};
    if (lstat(target.c_str(), &toInfo) == 0) {
        // Equal device and inode numbers mean that both names reach one object. Any other object
        // at the target is refused, as a move does not replace.
        if (toInfo.st_dev != fromInfo.st_dev || toInfo.st_ino != fromInfo.st_ino) {
            return Fail(ERROR_ALREADY_EXISTS);
        }
        // The same entry under another spelling: a rename that changes only the case, which
        // takes the new spelling.
        std::wstring folder, last;
        if (!SplitLastComponent(newName, &folder, &last) || last.empty()) return Fail(ERROR_INVALID_NAME);
        // Built from the source's folder and the name as the caller typed it, so renaming a.txt to
        // A.TXT gives A.TXT beside a.txt. If the spelling is the same too, there is nothing to
        // rename and the gate is not passed.
        target = (from.host.parent_path() / PLAT_WideToUtf8(last)).string();
        if (target == source) return TRUE;
    } else if (!to.ParentExists()) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // Only regular files are looked up as open; folders and links go straight on to the rename.
    if (S_ISREG(fromInfo.st_mode) && FileIsOpen(source)) return Fail(ERROR_SHARING_VIOLATION);
    bool cut = false;
    if (!GateAllows(platform::WriteOp::Rename, &cut)) return FALSE;
    // The target may have appeared since the lstat above. A plain rename would silently replace
    // it; this flag makes the host refuse with EEXIST.
    int rc = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // Falls back only when the host does not know the flag, and checks the target once more
    // because rename overwrites.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && access(target.c_str(), F_OK) != 0) {
        rc = rename(source.c_str(), target.c_str());  // a host file system without RENAME_NOREPLACE
    }
    if (rc != 0) {
        // ErrorFromErrno would turn EEXIST into ERROR_FILE_EXISTS; a move reports
        // ERROR_ALREADY_EXISTS, as it does for a target found earlier.
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, &to));
    }
    if (cut) return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    return TRUE;
}

BOOL CopyFileW(const wchar_t* existingName, const wchar_t* newName, BOOL failIfExists) {
    // Opened before the target, so that a missing source does not create or empty the target.
    std::shared_ptr<FileObject> source = OpenFileObject(existingName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 0);
    if (!source) return FALSE;
    struct stat info {};
    if (fstat(source->Fd(), &info) != 0) return Fail(ErrorFromErrno(errno, nullptr));
    std::shared_ptr<FileObject> target =
        OpenFileObject(newName, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, 0);
    if (!target) return FALSE;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(source->Fd(), buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(ERROR_READ_FAULT);
        }
        if (n == 0) break;
        std::size_t written = 0;
        // Each block passes the gate as a write of its own: a file of 150000 bytes read in full
        // blocks goes out as 65536, 65536 and 18928. A cut can thus fall between blocks or inside
        // one, leaving a partial target.
        if (!GatedWrite(target->Fd(), buffer, static_cast<std::size_t>(n), &written)) return FALSE;
    }
    // As on CE, the copy keeps the attributes and the time of the last write.
    if (IsReadOnly(info)) fchmod(target->Fd(), info.st_mode & ~mode_t(0222));
    // Has to follow the last write, which would otherwise set the modification time to now.
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(target->Fd(), times);
    return TRUE;
}

DWORD GetFileAttributesW(const wchar_t* fileName) {
    ResolvedCePath path;
    if (!ResolveCePath(fileName, &path) || !StaysInsideDevice(path, false)) return INVALID_FILE_ATTRIBUTES;
    struct stat info {};
    if (stat(path.host.c_str(), &info) != 0) {
        SetLastError(ErrorFromErrno(errno, &path));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (path.trailingSeparator && !S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(info);
}

BOOL SetFileAttributesW(const wchar_t* fileName, DWORD attributes) {
    // This is the failure value of GetFileAttributesW. Passed on unchecked, it would have every
    // bit set, read-only included.
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_INVALID_PARAMETER);
    ResolvedCePath path;
    if (!ResolveCePath(fileName, &path) || !StaysInsideDevice(path, true)) return FALSE;
    struct stat info {};
    if (stat(path.host.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, &path));
    if (S_ISDIR(info.st_mode)) {
        return TRUE;  // a read-only folder means nothing on CE either
    }
    // Only read-only has a host form (the write permission bits); hidden, system and
    // archive are accepted and not kept.
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (info.st_mode & ~mode_t(0222)) : (info.st_mode | S_IWUSR);
    // Setting read-only turns 0644 into 0444; clearing it gives back just the owner's write bit,
    // so 0444 becomes 0644. The mask drops the file-type bits that st_mode also carries.
    if (chmod(path.host.c_str(), mode & 07777) != 0) return Fail(ErrorFromErrno(errno, &path));
    return TRUE;
}

BOOL CreateDirectoryW(const wchar_t* pathName, SECURITY_ATTRIBUTES* security) {
    ResolvedCePath path;
    if (!ResolveCePath(pathName, &path)) return FALSE;
    // The root counts as an existing folder, and an existing name is reported ahead of a
    // containment or parent error.
    if (path.components == 0 || path.FinalExists()) return Fail(ERROR_ALREADY_EXISTS);
    if (!StaysInsideDevice(path, false)) return FALSE;
    if (!path.ParentExists()) return Fail(ERROR_PATH_NOT_FOUND);
    bool cut = false;
    if (!GateAllows(platform::WriteOp::CreateDirectory, &cut)) return FALSE;
    if (mkdir(path.host.c_str(), 0777) != 0) {
        // The checks above can be out of date by now: EEXIST means that the name was created
        // meanwhile, and ENOENT that the parent has gone.
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, &path));
    }
    if (cut) return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    return TRUE;
}

BOOL RemoveDirectoryW(const wchar_t* pathName) {
    ResolvedCePath path;
    if (!ResolveCePath(pathName, &path)) return FALSE;
    if (path.components == 0) return Fail(ERROR_ACCESS_DENIED);
    if (!StaysInsideDevice(path, false)) return FALSE;
    struct stat info {};
    if (lstat(path.host.c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, &path));
    // lstat was used, so a link to a folder is not itself a folder and is refused here.
    if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
    // Refused before the gate, so that a refusal is not counted as a write.
    if (DIR* dir = opendir(path.host.c_str())) {
        bool empty = true;
        while (dirent* entry = readdir(dir)) {
            // Every folder lists these two names, so the first other entry proves that it is not
            // empty.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                empty = false;
                break;
            }
        }
        closedir(dir);
        if (!empty) return Fail(ERROR_DIR_NOT_EMPTY);
    }
    bool cut = false;
    if (!GateAllows(platform::WriteOp::RemoveDirectory, &cut)) return FALSE;
    if (rmdir(path.host.c_str()) != 0) {
        // rmdir decides in the end: it catches an entry added after the scan and a folder that
        // opendir could not read. Hosts may report a non-empty folder with either errno.
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, &path));
    }
    if (cut) return Fail(ERROR_DEVICE_NOT_AVAILABLE);
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(const wchar_t* directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
    // A null directory asks about the root.
    const wchar_t* cePath = directory != nullptr ? directory : L"\\";
    ResolvedCePath path;
    if (!ResolveCePath(cePath, &path) || !StaysInsideDevice(path, true)) return FALSE;
    struct stat info {};
    if (stat(path.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);

    ULONGLONG total = 0;
    ULONGLONG available = 0;
    ULONGLONG free = 0;
    platform::DriverBackend* backend = platform::InstalledDriverBackend();
    // The back-end is asked first, by the CE path, so it can report the device's volume instead of
    // the host's disk. It gives a single free figure, which serves for both free values; without
    // an answer the host's numbers are used.
    if (backend != nullptr && backend->GetVolumeSpace(cePath, &total, &free)) {
        available = free;
    } else {
        struct statvfs volume {};
        if (statvfs(path.host.c_str(), &volume) != 0) return Fail(ErrorFromErrno(errno, &path));
        // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes make 4096000. The cast
        // comes before the multiplication so that it is done in 64 bits.
        total = static_cast<ULONGLONG>(volume.f_blocks) * volume.f_frsize;
        // f_bavail leaves out blocks reserved for privileged users, so this can be smaller than
        // the f_bfree figure below.
        available = static_cast<ULONGLONG>(volume.f_bavail) * volume.f_frsize;
        free = static_cast<ULONGLONG>(volume.f_bfree) * volume.f_frsize;
    }
    // Each output is optional, and none is written until every step has succeeded, so a failed
    // call leaves the caller's values alone.
    if (freeBytesAvailable != nullptr) freeBytesAvailable->QuadPart = available;
    if (totalBytes != nullptr) totalBytes->QuadPart = total;
    if (totalFreeBytes != nullptr) totalFreeBytes->QuadPart = free;
    return TRUE;
}
