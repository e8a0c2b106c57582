#include "PersistentState.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/device.h"
#include "platform/powercut.h"

namespace sim_board {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool WriteAll(int fd, const BYTE* data, std::size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// The files live in <device>/board-state/; they are opened below the device folder, so that
// no link there leads a read or a write out of the device.
std::filesystem::path DeviceOf(const std::filesystem::path& stateFile) { return stateFile.parent_path().parent_path(); }

int OpenState(const std::filesystem::path& path, int flags) {
    return platform::OpenBelowDevice(DeviceOf(path), path, flags, 0644);
}

}  // namespace

std::filesystem::path BoardStateDir(const std::filesystem::path& deviceRoot) { return deviceRoot / "board-state"; }

void EepromFile::Read(std::size_t offset, BYTE* data, std::size_t length) const {
    std::memset(data, 0xFF, length);
    Fd fd(OpenState(m_path, O_RDONLY));
    if (fd.get() < 0) return;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd.get(), data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A short file (never the case for files this class wrote) reads erased beyond its end.
    if (done < length) std::memset(data + done, 0xFF, length - done);
}

bool EepromFile::EnsureFile() {
    std::error_code ec;
    std::filesystem::create_directories(m_path.parent_path(), ec);
    Fd folder(platform::OpenParentBelowDevice(DeviceOf(m_path), m_path));
    if (folder.get() < 0) return false;
    const std::string name = m_path.filename().string();
    if (::faccessat(folder.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // The erased image appears under its name in one step, so that a second program that
    // writes at the same moment never has its page overwritten by the erase.
    std::string temp = name + ".new." + std::to_string(::getpid());
    {
        Fd fd(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) return false;
        std::vector<BYTE> erased(kEepromBytes, 0xFF);
        if (!WriteAll(fd.get(), erased.data(), erased.size(), 0)) {
            ::unlinkat(folder.get(), temp.c_str(), 0);
            return false;
        }
    }
    int linked = ::linkat(folder.get(), temp.c_str(), folder.get(), name.c_str(), 0);
    int linkError = errno;
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return linked == 0 || linkError == EEXIST;
}

bool EepromFile::WritePage(std::size_t offset, const BYTE* data, std::size_t length) {
    std::int64_t allowed = platform::PassWriteGate(platform::WriteOp::EepromPage, length);
    if (allowed < 0) return false;
    if (!EnsureFile()) return false;
    Fd fd(OpenState(m_path, O_WRONLY));
    if (fd.get() < 0) return false;
    // An image shorter than the chip (cut, or put there by hand) reads erased beyond its end;
    // writing past the end must not turn that gap into zeros. Writers take turns, so that one
    // filling the gap never overwrites a page another has just written there.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return false;
    if (info.st_size >= 0 && static_cast<std::size_t>(info.st_size) < kEepromBytes) {
        const auto size = static_cast<std::size_t>(info.st_size);
        std::vector<BYTE> erased(kEepromBytes - size, 0xFF);
        if (!WriteAll(fd.get(), erased.data(), erased.size(), static_cast<off_t>(size))) return false;
    }
    std::size_t keep = static_cast<std::size_t>(allowed) < length ? static_cast<std::size_t>(allowed) : length;
    if (!WriteAll(fd.get(), data, keep, static_cast<off_t>(offset))) return false;
    return keep == length;
}

bool FpgaStateFile::Configured() const {
    Fd fd(OpenState(m_path, O_PATH));
    return fd.get() >= 0;
}

void FpgaStateFile::SetConfigured(bool configured) {
    if (!configured) {
        Fd folder(platform::OpenParentBelowDevice(DeviceOf(m_path), m_path));
        if (folder.get() >= 0) ::unlinkat(folder.get(), m_path.filename().c_str(), 0);
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_path.parent_path(), ec);
    Fd fd(OpenState(m_path, O_WRONLY | O_CREAT));
    if (fd.get() >= 0) {
        static const char kText[] = "configured\n";
        WriteAll(fd.get(), reinterpret_cast<const BYTE*>(kText), sizeof kText - 1, 0);
    }
}

}  // namespace sim_board
