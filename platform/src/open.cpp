// How a file of the device is opened: containment below fs/, the CE creation
// dispositions and sharing.
//
// Sharing. CE refuses an open whose access another open does not share, and an open that
// does not share what another open already has, across all processes. Each open records
// what it holds as locks of its open file description: a whole-file flock (exclusive for an
// open that shares nothing, shared otherwise) and, for the shared ones, read locks (fcntl
// F_OFD_*) on bytes far beyond any data, one per access it has (read, write) and one per
// access it denies. A new shared open announces its own locks and then checks that nobody
// denies what it asks for and that nobody holds what it denies. Read locks need a readable
// descriptor, so a handle with write access is opened read-write on the host; what the
// handle may do is checked against its CE access, not against the host mode. The locks
// belong to the descriptor, so they end with the handle or with the process, and they
// separate threads of one process as well. Deleting or renaming a file that is open (any
// lock present) fails with ERROR_SHARING_VIOLATION, as on CE, which has no FILE_SHARE_DELETE.
//
// Containment. Opens resolve in the kernel below a held descriptor of fs/ (openat2 with
// RESOLVE_BENEATH): neither ".." nor a link can lead out. Where the kernel lacks it, the
// host path is checked with realpath before the open.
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

constexpr off_t kLockBase = off_t(1) << 62;
enum LockByte : int { kReadAccess = 1, kWriteAccess = 2, kDenyRead = 3, kDenyWrite = 4 };
constexpr unsigned Bit(LockByte b) { return 1u << b; }

bool SetLock(int fd, int command, short type, int first, int count) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + first;
    lock.l_len = count;
    int rc;
    do {
        rc = fcntl(fd, command, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Whether another open file description holds any lock on the bytes.
bool Held(int fd, int first, int count) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + first;
    lock.l_len = count;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        return false;
    }
    return lock.l_type != F_UNLCK;
}

// Calls `action(first, count)` for each run of set bits in `mask`, so that neighbouring
// bytes cost one system call.
template <class Action>
bool ForEachRun(unsigned mask, Action action) {
    for (int bit = 0; bit < 32;) {
        if ((mask & (1u << bit)) == 0) {
            ++bit;
            continue;
        }
        int first = bit;
        while (bit < 32 && (mask & (1u << bit)) != 0) ++bit;
        if (!action(first, bit - first)) return false;
    }
    return true;
}

// Conflict: another open is in the way; OwnLockConflict: the same, with this open's own
// shared flock taken.
enum class Sharing { Granted, Conflict, OwnLockConflict };

Sharing TrySharing(int fd, DWORD access, DWORD share) {
    unsigned probe = 0;
    unsigned take = 0;
    if (access & GENERIC_READ) {
        probe |= Bit(kDenyRead);
        take |= Bit(kReadAccess);
    }
    if (access & GENERIC_WRITE) {
        probe |= Bit(kDenyWrite);
        take |= Bit(kWriteAccess);
    }
    if (!(share & FILE_SHARE_READ)) {
        probe |= Bit(kReadAccess);
        take |= Bit(kDenyRead);
    }
    if (!(share & FILE_SHARE_WRITE)) {
        probe |= Bit(kWriteAccess);
        take |= Bit(kDenyWrite);
    }
    if (take == 0) {
        return Sharing::Granted;
    }
    // Every open that holds anything also holds a whole-file flock: exclusive when it shares
    // nothing (the log, the data stores: then that one host call is all), shared otherwise.
    // It refuses an open without access that denies only part of what an unshared open asks
    // for, which CE would allow; the device's code opens nothing that way.
    int rc;
    while ((rc = flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // EWOULDBLOCK: held; anything else: no locks on this host
        return errno == EWOULDBLOCK ? Sharing::Conflict : Sharing::Granted;
    }
    if (share == 0) {
        return Sharing::Granted;
    }
    // Announce first, then look: of two opens that race, at least one sees the other (the
    // kernel orders lock operations on a file), so two incompatible opens never both
    // succeed; at worst both fail.
    if (!ForEachRun(take, [fd](int first, int count) { return SetLock(fd, F_OFD_SETLK, F_RDLCK, first, count); })) {
        return Sharing::Granted;
    }
    return ForEachRun(probe, [fd](int first, int count) { return !Held(fd, first, count); })
               ? Sharing::Granted
               : Sharing::OwnLockConflict;
}

// What a process holding a lock is doing, from its threads' /proc entries.
enum class Holder { Running, Leaving };

Holder HolderOf(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* threads = opendir(task.c_str());
    if (threads == nullptr) {
        return Holder::Leaving;  // gone already: its locks go with it
    }
    Holder holder = Holder::Running;
    while (dirent* entry = readdir(threads)) {
        if (entry->d_name[0] == '.') continue;
        char stat[512];
        int fd = open((task + "/" + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = read(fd, stat, sizeof(stat) - 1);
        close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may hold anything.
        const char* rest = std::strrchr(stat, ')');
        char state = 0;
        unsigned long flags = 0;
        if (rest == nullptr || std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) continue;
        constexpr unsigned long kExiting = 0x4;  // PF_EXITING
        if (state == 'Z' || state == 'X' || (flags & kExiting) != 0) {
            holder = Holder::Leaving;
            break;
        }
    }
    closedir(threads);
    return holder;
}

// Whether every other process that holds a lock on the file is on its way out. A process
// that dies lets go of its robust mutexes before the kernel closes its files, so the next
// owner of a mutex that guarded an open can meet that open's locks for a moment; those locks
// are not a refusal, only a wait. `ownLocks` is how many of this process's flocks on the
// file the caller holds itself.
bool OnlyLeavingHolders(int fd, int ownLocks) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return false;
    const pid_t self = getpid();
    std::vector<pid_t> holders;
    bool others = false;
    char line[256];
    while (std::fgets(line, sizeof(line), locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131084 0 EOF"; "->" lines are blocked waiters.
        char kind[16];
        long pid = 0;
        unsigned long inode = 0;
        if (std::strstr(line, "->") != nullptr ||
            std::sscanf(line, "%*s %15s %*s %*s %ld %*x:%*x:%lu", kind, &pid, &inode) != 3 ||
            std::strcmp(kind, "FLOCK") != 0 || inode != static_cast<unsigned long>(info.st_ino)) {
            continue;
        }
        if (pid == self) {
            if (--ownLocks < 0) others = true;  // another handle of this process
        } else {
            holders.push_back(static_cast<pid_t>(pid));
        }
    }
    std::fclose(locks);
    if (others) return false;
    for (pid_t pid : holders) {
        if (HolderOf(pid) == Holder::Running) return false;
    }
    return true;
}

bool AcquireSharing(int fd, DWORD access, DWORD share) {
    // How long the kernel may take to close the files of a process that is leaving.
    constexpr auto kLeaveLimit = std::chrono::seconds(2);
    const auto until = std::chrono::steady_clock::now() + kLeaveLimit;
    for (;;) {
        const Sharing sharing = TrySharing(fd, access, share);
        if (sharing == Sharing::Granted) {
            return true;
        }
        if (!OnlyLeavingHolders(fd, sharing == Sharing::OwnLockConflict ? 1 : 0) ||
            std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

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

}  // namespace

void SetKernelContainmentForTesting(bool enabled) { g_kernelContainment.store(enabled ? -1 : 0); }

// True when any handle of any process has the file at `host` open.
bool FileIsOpen(const std::string& host) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

std::shared_ptr<FileObject> OpenFileObject(const wchar_t* fileName, DWORD access, DWORD share, DWORD disposition,
                                           DWORD flagsAndAttributes, int extraHostFlags) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return FailNull<FileObject>(ERROR_INVALID_PARAMETER);
    }
    ParsedCePath parsed;
    if (!ParseCePath(fileName, &parsed)) {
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
    // A handle with write access is read-write on the host so that it can carry the sharing
    // locks; O_NONBLOCK keeps a host FIFO from blocking the open (it is refused below).
    int hostFlags = O_CLOEXEC | O_NONBLOCK | extraHostFlags | (wantsWrite ? O_RDWR : O_RDONLY);
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) hostFlags |= O_DSYNC;

    // The common case first: the path exists as spelled (the log reopens its file for every
    // record). Only a miss pays for the case-insensitive resolution.
    std::shared_ptr<FsRoot> root = CurrentFsRoot(false);
    std::string relative = parsed.relative;
    int fd = OpenBelowFs(*root, relative, hostFlags, 0);
    int openErrno = errno;
    ResolvedCePath resolved;
    bool haveResolved = false;
    if (fd < 0 && openErrno == ENOENT) {
        root = CurrentFsRoot(true);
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
        // A file the host lets us write but not read: no sharing locks for it.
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
    // A read-write open has already been refused by the host for a folder (EISDIR) and, for
    // anyone but root, for a read-only file (EACCES); the check costs a host call per open,
    // which the log pays for every record.
    static const bool hostMayWriteAnything = geteuid() == 0;
    if (exists && (!wantsWrite || hostMayWriteAnything)) {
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
    if (!AcquireSharing(fd, access, share)) {
        return FailNull<FileObject>(ERROR_SHARING_VIOLATION);
    }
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
