/*
 * Keeps the process-wide record of the attached device folder and opens host files without letting
 * a path lead out of a given root. AttachDevice checks a folder and publishes it last; the root,
 * fs and run paths are derived from that record, so attaching comes before using them. The two
 * open functions take their root as an argument and don't consult the record. The path of the
 * running program shares the record and its lock but is independent of attaching, and
 * GetModuleFileNameW reports it.
 */
#include "platform/device.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#include "platform/text.h"

namespace platform {
namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of string operator+.
std::string Quoted(const std::filesystem::path& path, const char* what) {
    std::string text;
    text.append("'").append(path.string()).append("' ").append(what);
    return text;
}

// `programPathKnown` separates "environment not read yet" from "read, and there is no path", which
// an empty `programPath` could not tell apart.
struct DeviceState {
    std::mutex lock;
    std::filesystem::path root;
    bool attached = false;
    std::wstring programPath;
    bool programPathKnown = false;
};

// Allocated once and never deleted, so code that runs during static destruction can still use it.
DeviceState& State() {
    static DeviceState* state = new DeviceState;
    return *state;
}

// True when `path` (or, when it is missing, the nearest folder above it that exists)
// resolves below the resolved `root`.
bool ResolvesBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    char buffer[PATH_MAX];
    if (realpath(root.c_str(), buffer) == nullptr) return false;
    // Copied out because the loop below reuses `buffer`.
    const std::string base(buffer);
    std::filesystem::path probe = path;
    while (realpath(probe.c_str(), buffer) == nullptr) {
        struct stat info {};
        // A link that leads nowhere could be made to lead anywhere.
        if (lstat(probe.c_str(), &info) == 0 || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    // The character after the prefix must be a separator; otherwise "/d/dev10/run" would count as
    // inside "/d/dev1".
    const std::string inside(buffer);
    return inside == base || (inside.size() > base.size() && inside.compare(0, base.size(), base) == 0 &&
                              inside[base.size()] == '/');
}

// The part of `path` below `root`, or empty when it does not lie below it.
std::filesystem::path RelativeBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    // Compares spellings without touching the file system: "/d/fs/../x" normalises to "/d/x",
    // which is "../x" from "/d/fs", and yields empty. The root itself yields empty too.
    std::filesystem::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    return relative;
}

// Returns a descriptor the caller must close, or -1 with errno set. A path outside the root gives
// EXDEV, the number openat2 itself uses for an escape.
int OpenBeneath(const std::filesystem::path& root, const std::filesystem::path& path, int flags, unsigned mode) {
    const std::filesystem::path relative = RelativeBelow(root, path);
    if (relative.empty()) {
        errno = EXDEV;
        return -1;
    }
    int rootFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return -1;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // Unlike open, openat2 rejects a non-zero mode when nothing is to be created.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    // The kernel answers EAGAIN when a rename or mount at the same moment keeps it from judging a
    // ".." step; trying again is the expected response.
    do {
        fd = static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof(how)));
    } while (fd < 0 && errno == EAGAIN);
    // Saved because close may overwrite errno.
    int error = errno;
    close(rootFd);
    if (fd < 0 && (error == ENOSYS || error == EPERM)) {
        // No openat2 here (an old kernel, or a container's filter): check, then open.
        if (!ResolvesBelow(root, path)) {
            errno = EXDEV;
            return -1;
        }
        return open(path.c_str(), flags | O_CLOEXEC, mode);
    }
    errno = error;
    return fd;
}

// Whether the device's own folder `name` is missing or resolves inside the device.
bool FolderStaysInside(const std::filesystem::path& root, const char* name) {
    struct stat info {};
    const std::filesystem::path folder = root / name;
    // lstat sees a dangling link as present, so it goes on to ResolvesBelow and is refused there.
    // Errors other than ENOENT count as not inside.
    if (lstat(folder.c_str(), &info) != 0) return errno == ENOENT;
    return ResolvesBelow(root, folder);
}

}  // namespace

int OpenBelowDevice(const std::filesystem::path& root, const std::filesystem::path& path, int flags, unsigned mode) {
    return OpenBeneath(root, path, flags, mode);
}

int OpenParentBelowDevice(const std::filesystem::path& root, const std::filesystem::path& path) {
    // The parent must lie strictly below `root`. With root "/d", "/d/fs/a.txt" opens "/d/fs", but
    // "/d/a.txt" is refused with EXDEV.
    if (RelativeBelow(root, path.parent_path()).empty()) {
        errno = EXDEV;
        return -1;
    }
    return OpenBeneath(root, path.parent_path(), O_PATH | O_DIRECTORY, 0);
}

// An empty `folder` means the one named by the environment. The record is written only after all
// checks pass, so a failed call leaves an earlier device attached. `error` may be null.
bool AttachDevice(const std::filesystem::path& folder, std::string* error) {
    std::filesystem::path root = folder;
    if (root.empty()) {
        const char* env = std::getenv("VELTO_DEVICE");
        if (env == nullptr || *env == '\0') {
            if (error) *error = "VELTO_DEVICE is not set: it must name the folder of a simulated device";
            return false;
        }
        root = env;
    }
    std::error_code ec;
    // Made absolute so that a later change of working directory doesn't move the device.
    std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    if (ec || !std::filesystem::is_directory(absolute, ec)) {
        if (error) *error = "device folder " + Quoted(root, "does not exist");
        return false;
    }
    if (!std::filesystem::is_directory(absolute / "fs", ec) ||
        !std::filesystem::is_regular_file(absolute / "registry.reg", ec)) {
        if (error) *error = Quoted(root, "is not a device folder (it needs fs/ and registry.reg)");
        return false;
    }
    for (const char* own : {"run", "board-state"}) {
        if (!FolderStaysInside(absolute, own)) {
            if (error) *error = Quoted(root / own, "leads out of the device folder: nothing is written through it");
            return false;
        }
    }
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.root = absolute.lexically_normal();
    state.attached = true;
    return true;
}

// The program path is kept, as it doesn't belong to the device.
void DetachDevice() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.root.clear();
    state.attached = false;
}

bool IsDeviceAttached() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.attached;
}

const std::filesystem::path& DeviceRoot() {
    // Written once at attach time, before other threads exist (tests re-attach between cases).
    return State().root;
}

std::filesystem::path DeviceFsRoot() { return DeviceRoot() / "fs"; }

// Creates the folder on demand. A failure is not reported here and shows when the caller opens
// something in it. Needs an attached device: with an empty root the result would be a relative
// "run".
std::filesystem::path DeviceRunDir() {
    std::filesystem::path run = DeviceRoot() / "run";
    std::error_code ec;
    std::filesystem::create_directories(run, ec);
    return run;
}

const std::wstring& CurrentProgramPath() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.programPathKnown) {
        // Set even when the variable is absent, so the environment is consulted once at most.
        state.programPathKnown = true;
        if (const char* env = std::getenv("VELTO_CE_PROGRAM")) {
            state.programPath = PLAT_Utf8ToWide(env);
        }
    }
    return state.programPath;
}

// Takes precedence over the environment, even when called before the first read or with an empty
// path.
void SetCurrentProgramPath(const std::wstring& cePath) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.programPath = cePath;
    state.programPathKnown = true;
}

}  // namespace platform

DWORD GetModuleFileNameW(HMODULE module, wchar_t* fileName, DWORD size) {
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::wstring& path = platform::CurrentProgramPath();
    if (path.empty()) {
        fileName[0] = L'\0';
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (FAILED(StringCchCopyW(fileName, size, path.c_str()))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        // Returning `size` signals a cut name, since a full copy returns less. A path of 20
        // characters needs a size of 21; with 20 the buffer holds 19 and the terminator, and 20 is
        // returned.
        return size;
    }
    return static_cast<DWORD>(path.size());
}
