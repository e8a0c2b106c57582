// The C run-time's file streams on CE paths: a real FILE* (glibc's fopencookie) over our
// file object, so that reads and writes go through the same sharing rules and write gate as
// CreateFileW / WriteFile.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "files.h"

namespace {

using platform::detail::FileObject;

struct StreamCookie {
    std::shared_ptr<FileObject> file;
};

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    for (;;) {
        ssize_t n = read(stream->file->Fd(), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    if (size == 0) return 0;
    std::size_t written = 0;
    if (!platform::detail::GatedWrite(stream->file->Fd(), buffer, size, &written)) {
        // A torn write left its prefix in the file; the stream reports the error.
        errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
        return -1;
    }
    return static_cast<ssize_t>(written);
}

int StreamSeek(void* cookie, off64_t* position, int whence) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    off_t result = lseek(stream->file->Fd(), *position, whence);
    if (result < 0) return -1;
    *position = result;
    return 0;
}

int StreamClose(void* cookie) {
    delete static_cast<StreamCookie*>(cookie);
    return 0;
}

int ErrnoFromError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

}  // namespace

std::FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode) {
    if (fileName == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    wchar_t kind = mode[0];
    bool update = false;
    bool exclusive = false;
    for (const wchar_t* m = mode + 1; *m != L'\0'; ++m) {
        switch (*m) {
            case L'+': update = true; break;
            case L'x': exclusive = true; break;
            // Binary and text are the same here (no newline translation); commit flags have
            // no meaning on a host that writes through.
            case L'b': case L't': case L'c': case L'n': break;
            default: errno = EINVAL; return nullptr;
        }
    }
    DWORD access = 0;
    DWORD disposition = 0;
    int extraFlags = 0;
    const char* hostMode = nullptr;
    switch (kind) {
        case L'r':
            access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
            disposition = OPEN_EXISTING;
            hostMode = update ? "r+" : "r";
            break;
        case L'w':
            access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
            disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
            hostMode = update ? "w+" : "w";
            break;
        case L'a':
            access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            extraFlags = O_APPEND;
            hostMode = update ? "a+" : "a";
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    if (exclusive && kind != L'w') {
        errno = EINVAL;
        return nullptr;
    }
    // The run-time opens its streams shared for reading and writing.
    std::shared_ptr<FileObject> file = platform::detail::OpenFileObject(
        fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, FILE_ATTRIBUTE_NORMAL, extraFlags);
    if (!file) {
        errno = ErrnoFromError(GetLastError());
        return nullptr;
    }
    auto* cookie = new StreamCookie{std::move(file)};
    cookie_io_functions_t functions{StreamRead, StreamWrite, StreamSeek, StreamClose};
    std::FILE* stream = fopencookie(cookie, hostMode, functions);
    if (stream == nullptr) {
        delete cookie;
        errno = ENOMEM;
    }
    return stream;
}
