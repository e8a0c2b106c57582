// How a file of the device is opened: containment below fs/, the CE creation
// dispositions and sharing.
//
// Sharing. CE refuses an open whose access another open does not share, and an open that
// does not share what another open already has, across all processes. Each handle records
// its access and sharing in the device's table of share modes (shared_objects.h), keyed by
// the file's path below fs/ as opened (the names as they are on disk), and drops the record
// when it closes; a process that ends without closing is recognised by its process slot and
// /proc, and one on its way out no longer counts, although the kernel has not yet closed its
// files. Deleting or renaming a file that is open fails with ERROR_SHARING_VIOLATION, as on
// CE, which has no FILE_SHARE_DELETE.
//
// Containment. Opens resolve in the kernel below a held descriptor of fs/ (openat2 with
// RESOLVE_BENEATH): neither ".." nor a link can lead out. Where the kernel lacks it, the
// host path is checked with realpath before the open.
//
// Read-only files. A device has no superuser: a program run as root gives up the override
// of file modes (CAP_DAC_OVERRIDE) in its effective set, so the host refuses a write open of
// a read-only file for root as for anyone, and the open needs no mode check of its own (the
// log opens its file for every record). Reading and searching stay as they were.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "platform/device.h"

namespace platform::detail {
namespace {

template <class T>
std::shared_ptr<T> FailNull(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The device's fs/ folder, held open so that opens resolve below it in the kernel. Replaced
// when another device is attached (tests switch devices) or when it went stale.
struct FsRoot {
    int fd = -1;
    std::string device;  // the device folder it belongs to
    ~FsRoot() {
        if (fd >= 0) close(fd);
    }
};

std::mutex g_rootLock;
std::shared_ptr<FsRoot> g_root;

std::shared_ptr<FsRoot> CurrentFsRoot(bool reopen) {
    const std::string& device = platform::DeviceRoot().native();
    std::lock_guard<std::mutex> guard(g_rootLock);
    if (!reopen && g_root && g_root->device == device) return g_root;
    auto root = std::make_shared<FsRoot>();
    root->device = device;
    root->fd = open((device + "/fs").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_root = root;
    return root;
}

// Whether the kernel offers openat2 with RESOLVE_BENEATH (Linux 5.6; a container's filter
// may refuse it): learnt at the first open. Without it, opens check containment with
// realpath first.
std::atomic<int> g_kernelContainment{-1};  // -1 not known yet, 0 no, 1 yes

bool KernelResolvesBeneath(int rootFd) {
    int known = g_kernelContainment.load(std::memory_order_relaxed);
    if (known < 0) {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        int fd = static_cast<int>(syscall(SYS_openat2, rootFd, ".", &how, sizeof(how)));
        if (fd >= 0) close(fd);
        known = fd >= 0 ? 1 : 0;
        g_kernelContainment.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// True when `host` (or, for a missing object, the nearest folder above it that exists)
// resolves below <device>/fs, and it is not a link that leads nowhere.
bool ContainedHostPath(const std::string& host) {
    char rootBuffer[PATH_MAX];
    if (realpath(platform::DeviceFsRoot().c_str(), rootBuffer) == nullptr) return false;
    std::string root(rootBuffer);
    std::filesystem::path probe = host;
    char resolved[PATH_MAX];
    while (realpath(probe.c_str(), resolved) == nullptr) {
        struct stat info {};
        if (lstat(probe.c_str(), &info) == 0 || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    std::string inside(resolved);
    return inside == root || (inside.size() > root.size() && inside.compare(0, root.size(), root) == 0 &&
                              inside[root.size()] == '/');
}

// Opens `relative` below fs/, never leaving it: ".." and links leading out (any absolute
// link: program files are links to the built binaries) fail with EXDEV.
int OpenBelowFs(const FsRoot& root, const std::string& relative, int flags, mode_t mode) {
    if (root.fd < 0) {
        errno = ENOENT;
        return -1;
    }
    if (KernelResolvesBeneath(root.fd)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        int fd;
        do {
            fd = static_cast<int>(syscall(SYS_openat2, root.fd, relative.c_str(), &how, sizeof(how)));
        } while (fd < 0 && errno == EAGAIN);
        return fd;
    }
    std::string host = root.device + "/fs/" + relative;
    if (!ContainedHostPath(host)) {
        errno = EXDEV;
        return -1;
    }
    return open(host.c_str(), flags, mode);
}

DWORD OpenError(int error, const ResolvedCePath* path) {
    return error == EXDEV ? ERROR_ACCESS_DENIED : ErrorFromErrno(error, path);
}

// Gives up CAP_DAC_OVERRIDE in the calling thread's effective set (it stays permitted, and a
// program started through exec gets its own set). False when the thread keeps it.
bool GiveUpModeOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const __u32 bit = 1u << CAP_DAC_OVERRIDE;
    if ((data[0].effective & bit) == 0) return true;
    data[0].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

// Capabilities belong to each thread, and a thread inherits its creator's: given up here,
// before main, while the process has only this thread, every thread it starts is without.
__attribute__((constructor)) void GiveUpModeOverrideAtStart() { GiveUpModeOverride(); }

// Whether the host refuses this thread a write open of a read-only file. A thread that
// existed before the constructor ran gives the override up at its first open; one that
// cannot (a filter refusing capset) has the open check the mode itself.
bool HostEnforcesModes() {
    thread_local const bool enforced = GiveUpModeOverride();
    return enforced;
}

// The log opens one path for every record: the last path this thread parsed is kept.
bool ParseRemembered(const wchar_t* fileName, ParsedCePath* out) {
    thread_local std::wstring lastName;
    thread_local ParsedCePath last;
    if (fileName != nullptr && !lastName.empty() && lastName == fileName && platform::IsDeviceAttached()) {
        *out = last;
        return true;
    }
    if (!ParseCePath(fileName, out)) return false;
    lastName = fileName;
    last = *out;
    return true;
}

}  // namespace

void SetKernelContainmentForTesting(bool enabled) { g_kernelContainment.store(enabled ? -1 : 0); }

bool FileIsOpen(const std::string& host) {
    const std::string prefix = platform::DeviceFsRoot().string() + "/";
    if (host.compare(0, prefix.size(), prefix) != 0) return false;
    return ShareHeld(ShareKey(std::string_view(host).substr(prefix.size())));
}

std::shared_ptr<FileObject> OpenFileObject(const wchar_t* fileName, DWORD access, DWORD share, DWORD disposition,
                                           DWORD flagsAndAttributes, int extraHostFlags) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return FailNull<FileObject>(ERROR_INVALID_PARAMETER);
    }
    ParsedCePath parsed;
    if (!ParseRemembered(fileName, &parsed)) {
        return nullptr;
    }
    if (parsed.components == 0 || parsed.trailingSeparator) {
        // The root, or a name written as a folder: not something a file handle opens.
        ResolvedCePath path;
        ResolveParsedCePath(parsed, &path);
        struct stat info {};
        bool isFolder = stat(path.host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return FailNull<FileObject>(isFolder ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    }

    bool wantsWrite = (access & GENERIC_WRITE) != 0;
    // Asked before the open: a thread that still overrides file modes gives that up first.
    const bool hostRefusesReadOnly = wantsWrite && HostEnforcesModes();
    // A handle with write access is read-write on the host so that it can carry the sharing
    // locks; O_NONBLOCK keeps a host FIFO from blocking the open (it is refused below).
    int hostFlags = O_CLOEXEC | O_NONBLOCK | extraHostFlags | (wantsWrite ? O_RDWR : O_RDONLY);
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) hostFlags |= O_DSYNC;

    // The common case first: the path exists as spelled (the log reopens its file for every
    // record). Only a miss pays for the case-insensitive resolution.
    std::shared_ptr<FsRoot> root = CurrentFsRoot(false);
    std::string relative = std::move(parsed.relative);  // given back for a resolution below
    int fd = OpenBelowFs(*root, relative, hostFlags, 0);
    int openErrno = errno;
    ResolvedCePath resolved;
    bool haveResolved = false;
    if (fd < 0 && openErrno == ENOENT) {
        root = CurrentFsRoot(true);
        parsed.relative = relative;
        ResolveParsedCePath(parsed, &resolved);
        haveResolved = true;
        std::string fsPrefix = root->device + "/fs/";
        const std::string& host = resolved.host.native();
        std::string resolvedRelative =
            host.compare(0, fsPrefix.size(), fsPrefix) == 0 ? host.substr(fsPrefix.size()) : relative;
        if (resolvedRelative != relative || resolved.FinalExists()) {
            relative = std::move(resolvedRelative);
            fd = OpenBelowFs(*root, relative, hostFlags, 0);
            openErrno = errno;
        }
    }
    if (fd < 0 && openErrno == EACCES && wantsWrite && !(access & GENERIC_READ)) {
        // A file the host lets us write but not read.
        fd = OpenBelowFs(*root, relative, (hostFlags & ~O_RDWR) | O_WRONLY, 0);
        openErrno = errno;
    }
    bool exists = fd >= 0;
    if (!exists && openErrno != ENOENT) {
        if (disposition == CREATE_NEW && (openErrno == EACCES || openErrno == EISDIR)) {
            return FailNull<FileObject>(openErrno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
        }
        return FailNull<FileObject>(OpenError(openErrno, haveResolved ? &resolved : nullptr));
    }
    // From here on the object owns the descriptor.
    auto file = std::make_shared<FileObject>(fd, access);
    // A read-write open has already been refused by the host for a folder (EISDIR) and for a
    // read-only file (EACCES); a read-only open still has to be told what it opened.
    if (exists && !hostRefusesReadOnly) {
        // Type and mode only: a full fstat costs noticeably more on a file being appended to.
        struct statx info {};
        if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE, &info) != 0) {
            return FailNull<FileObject>(ErrorFromErrno(errno, nullptr));
        }
        if (!S_ISREG(info.stx_mode)) return FailNull<FileObject>(ERROR_ACCESS_DENIED);  // a folder, as on CE
        bool readOnly = (info.stx_mode & 0222) == 0;
        if ((wantsWrite || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && readOnly &&
            disposition != CREATE_NEW) {
            return FailNull<FileObject>(ERROR_ACCESS_DENIED);
        }
    }

    bool create = false;
    bool truncate = false;
    DWORD successError = ERROR_SUCCESS;
    switch (disposition) {
        case CREATE_NEW:
            if (exists) return FailNull<FileObject>(ERROR_FILE_EXISTS);
            create = true;
            break;
        case CREATE_ALWAYS:
            create = !exists;
            truncate = exists;
            if (exists) successError = ERROR_ALREADY_EXISTS;
            break;
        case OPEN_EXISTING:
            if (!exists) return FailNull<FileObject>(MissingObjectError(resolved));
            break;
        case OPEN_ALWAYS:
            create = !exists;
            if (exists) successError = ERROR_ALREADY_EXISTS;
            break;
        case TRUNCATE_EXISTING:
            if (!exists) return FailNull<FileObject>(MissingObjectError(resolved));
            if (!wantsWrite) return FailNull<FileObject>(ERROR_ACCESS_DENIED);
            truncate = true;
            break;
    }

    if (create) {
        // Only reached after a miss, so `resolved` tells what exists.
        if (!resolved.ParentExists()) {
            return FailNull<FileObject>(ERROR_PATH_NOT_FOUND);
        }
        bool cut = false;
        if (!GateAllows(WriteOp::CreateFile, &cut)) {
            return nullptr;
        }
        mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        fd = OpenBelowFs(*root, relative, hostFlags | O_CREAT | O_EXCL, mode);
        if (fd < 0) {
            // EEXIST: something took the name meanwhile, or a link that leads nowhere holds it.
            return FailNull<FileObject>(errno == EEXIST && disposition != CREATE_NEW ? ERROR_ACCESS_DENIED
                                                                                     : OpenError(errno, &resolved));
        }
        file = std::make_shared<FileObject>(fd, access);
        if (cut) {
            return FailNull<FileObject>(ERROR_DEVICE_NOT_AVAILABLE);
        }
    }
    bool refused = false;
    std::unique_ptr<ShareClaim> claim = ClaimShare(ShareKey(relative), access, share, &refused);
    if (refused) {
        return nullptr;  // the last error tells why
    }
    file->Hold(std::move(claim));
    if (truncate) {
        bool cut = false;
        if (!GateAllows(disposition == TRUNCATE_EXISTING ? WriteOp::SetEndOfFile : WriteOp::CreateFile, &cut)) {
            return nullptr;
        }
        if (ftruncate(fd, 0) != 0) {
            return FailNull<FileObject>(ErrorFromErrno(errno, nullptr));
        }
        if (cut) {
            return FailNull<FileObject>(ERROR_DEVICE_NOT_AVAILABLE);
        }
    }
    SetLastError(successError);
    return file;
}

}  // namespace platform::detail
