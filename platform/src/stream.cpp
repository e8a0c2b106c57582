// The C run-time's file streams on CE paths: a real FILE* (glibc's fopencookie) over our
// file object, so that reads and writes go through the same sharing rules and write gate as
// CreateFileW / WriteFile.
//
// Text mode ('t'), as the device's run-time reads: CR LF comes back as LF (a lone CR stays).
// Writes are not translated; binary mode, and a mode with neither 't' nor 'b', read the bytes
// as they are.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "files.h"

namespace {

using platform::detail::FileObject;

struct StreamCookie {
    std::shared_ptr<FileObject> file;
    bool text = false;
    bool heldCr = false;  // text mode: a CR ended the last read; what follows decides
};

ssize_t ReadRaw(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Text mode: the bytes with every CR LF as LF. A CR at the end of what was read is held back
// until the next byte shows whether an LF follows; 0 only at the end of the file.
ssize_t ReadText(StreamCookie* stream, char* buffer, size_t size) {
    if (size == 0) return 0;
    const int fd = stream->file->Fd();
    for (;;) {
        if (size == 1 && stream->heldCr) {
            // No room for the CR and what follows it: look at that byte alone.
            stream->heldCr = false;
            char next = 0;
            ssize_t n = ReadRaw(fd, &next, 1);
            if (n == 1 && next != '\n') lseek(fd, -1, SEEK_CUR);
            buffer[0] = n == 1 && next == '\n' ? '\n' : '\r';
            return 1;
        }
        std::size_t out = 0;
        if (stream->heldCr) {
            // Put back in front of what follows: the pair is joined below if an LF comes.
            buffer[out++] = '\r';
            stream->heldCr = false;
        }
        ssize_t n = ReadRaw(fd, buffer + out, size - out);
        if (n < 0) {
            return out > 0 ? static_cast<ssize_t>(out) : -1;
        }
        if (n == 0) {
            return static_cast<ssize_t>(out);  // a CR at the end of the file is a plain CR
        }
        std::size_t end = out + static_cast<std::size_t>(n);
        std::size_t put = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (buffer[i] == '\r' && i + 1 < end && buffer[i + 1] == '\n') continue;
            buffer[put++] = buffer[i];
        }
        stream->heldCr = put > 0 && buffer[put - 1] == '\r';
        if (stream->heldCr) --put;
        if (put > 0) return static_cast<ssize_t>(put);
        // Only a CR was read: read on to learn what follows it.
    }
}

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    if (stream->text) return ReadText(stream, buffer, size);
    return ReadRaw(stream->file->Fd(), buffer, size);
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
    // A CR held back by a text read was read from the file already; it is given back.
    off_t offset = *position;
    if (stream->heldCr && whence == SEEK_CUR) offset -= 1;
    off_t result = lseek(stream->file->Fd(), offset, whence);
    if (result < 0) return -1;
    stream->heldCr = false;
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
    bool text = false;
    for (const wchar_t* m = mode + 1; *m != L'\0'; ++m) {
        switch (*m) {
            case L'+': update = true; break;
            case L'x': exclusive = true; break;
            case L't': text = true; break;
            case L'b': text = false; break;
            // Commit flags have no meaning on a host that writes through.
            case L'c': case L'n': break;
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
    auto* cookie = new StreamCookie{std::move(file), text};
    cookie_io_functions_t functions{StreamRead, StreamWrite, StreamSeek, StreamClose};
    std::FILE* stream = fopencookie(cookie, hostMode, functions);
    if (stream == nullptr) {
        delete cookie;
        errno = ENOMEM;
    }
    return stream;
}
