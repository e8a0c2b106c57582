// The front order of the device's programs and their published front buffers.
#include "device_display.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/device.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// ReadFront checks only this value and the file size, so a change to the FrontFile layout needs a
// new value, or programs built differently would misread each other's entries.
constexpr std::uint32_t kFrontMagic = 0x31544656;  // "VFT1"
constexpr DWORD kSlots = 128;                       // slots 1..127; 0 unused

// The slot is the index into FrontFile::entries, not a field. The pid alone does not identify a
// program because the system reuses pids, so the start time goes with it.
struct FrontEntry {
    std::uint32_t pid;
    std::uint32_t reserved;
    std::uint64_t start;
    std::uint64_t order;  // 0: not in the order; the highest is in front
};
struct FrontFile {
    std::uint32_t magic;
    std::uint32_t reserved;
    // Only raised while the file is locked exclusively, so no two entries get the same order.
    std::uint64_t lastOrder;
    FrontEntry entries[kSlots];
};

std::filesystem::path DisplayDir(const std::filesystem::path& device) { return device / "run" / "display"; }

std::filesystem::path EnsureDisplayDir() {
    std::filesystem::path dir = DisplayDir(platform::DeviceRoot());
    (void)platform::DeviceRunDir();
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// ProcessStartTime gives 0 for a process that is gone, so without the test for a zero start an
// entry with start 0 would pass as alive.
bool Alive(const FrontEntry& e) { return e.pid != 0 && e.start != 0 && ProcessStartTime(e.pid) == e.start; }

// A short, foreign or torn file counts as an empty order.
void ReadFront(int fd, FrontFile* file) {
    // A file just created by O_CREAT yields 0 bytes here and so becomes an empty order; the
    // caller's full-size write then gives it its proper form.
    ssize_t got = ::pread(fd, file, sizeof(*file), 0);
    if (got != static_cast<ssize_t>(sizeof(*file)) || file->magic != kFrontMagic) {
        std::memset(file, 0, sizeof(*file));
        file->magic = kFrontMagic;
    }
}

// Remembers where this process last entered itself, so that the entry can be removed there even
// after the slot or the attached device has changed.
struct FrontState {
    std::mutex lock;
    bool listed = false;
    DWORD slot = 0;
    std::filesystem::path device;
};

FrontState& Front() {
    // Never deleted, so the mutex stays usable for calls made while the process is exiting.
    static FrontState* state = new FrontState;
    return *state;
}

// Enters (at the front when `raise`, else keeping its place) or removes this process's
// entry in the order of `device`; entries of ended processes are dropped on the way.
bool WriteFrontEntry(const std::filesystem::path& device, DWORD slot, bool enter, bool raise) {
    if (slot == 0 || slot >= kSlots) return false;
    std::filesystem::path path = DisplayDir(device) / "front";
    ::mkdir(DisplayDir(device).c_str(), 0700);
    // The lock is taken on the file itself, so the file is rewritten in place. Replacing it by
    // rename would leave programs locking different inodes and losing each other's updates.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = false;
    if (::flock(fd, LOCK_EX) == 0) {
        FrontFile file;
        ReadFront(fd, &file);
        for (FrontEntry& e : file.entries) {
            if (e.order != 0 && !Alive(e)) e = FrontEntry{};
        }
        DeviceProgram self = ThisProgram(slot);
        FrontEntry& e = file.entries[slot];
        // False when the slot still holds another process's entry: entering overwrites that entry,
        // leaving must not touch it.
        bool mine = e.pid == self.pid && e.start == self.start;
        if (enter) {
            // With lastOrder 7 and our order 5, a raise gives us 8 and the front place; without a
            // raise we keep 5. A new entry always starts at the front.
            if (raise || !mine || e.order == 0) e.order = ++file.lastOrder;
            e.pid = self.pid;
            e.start = self.start;
        } else if (mine) {
            e = FrontEntry{};
        }
        ok = ::pwrite(fd, &file, sizeof(file), 0) == static_cast<ssize_t>(sizeof(file));
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return ok;
}

// Takes no lock itself, so the caller must already hold the one that guards the window list.
bool HasVisibleTopLevelLocked() {
    for (const Window* w : Gui().topLevels) {
        if (IsVisibleChain(w)) return true;
    }
    return false;
}

// ---- Published frames ---------------------------------------------------------------------

struct Published {
    // Stays open as long as the mapping, because LockPublishedFrame and UnlockPublishedFrame lock
    // through it.
    int fd = -1;
    void* map = nullptr;
    std::size_t size = 0;
    std::filesystem::path path;
};

Published& Own() {
    static Published* own = new Published;
    return *own;
}

// Holds a single mapping, that of the program last asked for; asking for a different one replaces
// it.
struct Foreign {
    std::mutex lock;
    DeviceProgram program;
    std::filesystem::path device;
    int fd = -1;
    ino_t inode = 0;
    const void* map = nullptr;
    std::size_t size = 0;
};

Foreign& Other() {
    static Foreign* other = new Foreign;
    return *other;
}

void DropForeignLocked(Foreign& f) {
    if (f.map != nullptr) ::munmap(const_cast<void*>(f.map), f.size);
    if (f.fd >= 0) ::close(f.fd);
    f.map = nullptr;
    f.fd = -1;
    f.size = 0;
    f.inode = 0;
    f.program = DeviceProgram{};
}

// The size limits keep the product small (at most 4096 * 4096 * 4 bytes, 64 MiB), and the
// comparison with the file size keeps reads inside the mapping. An 800 x 480 frame needs 1,536,000
// bytes after the header.
bool FrameFits(const FrameHeader& h, std::size_t fileSize) {
    if (h.magic != kFrameMagic || h.width < 16 || h.height < 16 || h.width > 4096 || h.height > 4096) return false;
    return sizeof(FrameHeader) + static_cast<std::size_t>(h.width) * h.height * 4 <= fileSize;
}

// Maps the program's frame file (again, when it was replaced). Lock of `f` held.
bool MapForeignLocked(Foreign& f, const DeviceProgram& program) {
    if (!platform::IsDeviceAttached()) return false;
    std::filesystem::path device = platform::DeviceRoot();
    std::filesystem::path path = DisplayDir(device) / ("frame-" + std::to_string(program.slot) + ".buf");
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        DropForeignLocked(f);
        return false;
    }
    // PublishFrame renames a new file into place, so a changed inode means the mapping shows an
    // abandoned frame. The pid and start time catch a new program in the same slot.
    if (f.map != nullptr && f.inode == st.st_ino && f.device == device && f.program.pid == program.pid &&
        f.program.start == program.start && f.program.slot == program.slot) {
        return true;
    }
    DropForeignLocked(f);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    FrameHeader header{};
    // Everything is checked again on the open descriptor, since the file may have been replaced
    // after the stat above. The pid and start time reject a frame left behind by an earlier owner
    // of the slot.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof(header)) ||
        ::pread(fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
        !FrameFits(header, static_cast<std::size_t>(st.st_size)) || header.pid != program.pid ||
        header.start != program.start) {
        ::close(fd);
        return false;
    }
    // A shared mapping shows the owner's later drawing without being mapped again.
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.map = map;
    f.size = static_cast<std::size_t>(st.st_size);
    f.inode = st.st_ino;
    f.device = device;
    f.program = program;
    return true;
}

}  // namespace

std::uint64_t ProcessStartTime(DWORD pid) {
    if (pid == 0) return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%lu/stat", static_cast<unsigned long>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    // The name in parentheses may hold anything; the fields follow its last ')'. The start
    // time is field 22, the 20th after the name.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return 0;
    ++p;
    // Skips fields 3 to 21 and stops at the space before field 22, which strtoull passes over.
    // Text that ends earlier gives 0.
    for (int field = 0; field < 19; ++field) {
        while (*p == ' ') ++p;
        while (*p != ' ' && *p != '\0') ++p;
        if (*p == '\0') return 0;
    }
    char* end = nullptr;
    unsigned long long start = std::strtoull(p, &end, 10);
    return end == p ? 0 : start + 1;  // +1: never 0 for a live process
}

DeviceProgram ThisProgram(DWORD slot) {
    static const DWORD pid = static_cast<DWORD>(::getpid());
    static const std::uint64_t start = ProcessStartTime(pid);
    return DeviceProgram{slot, pid, start};
}

// Returns a default DeviceProgram when nothing is in front or the order cannot be read.
DeviceProgram FrontProgram() {
    if (!platform::IsDeviceAttached()) return DeviceProgram{};
    std::filesystem::path path = DisplayDir(platform::DeviceRoot()) / "front";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return DeviceProgram{};
    FrontFile file;
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return DeviceProgram{};
    }
    ReadFront(fd, &file);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    DeviceProgram best;
    std::uint64_t bestOrder = 0;
    for (DWORD slot = 1; slot < kSlots; ++slot) {
        const FrontEntry& e = file.entries[slot];
        // Readers do not clean the file, so a program that ended without leaving may still be
        // listed and is passed over here. Order 0 never exceeds the initial bestOrder.
        if (e.order > bestOrder && Alive(e)) {
            bestOrder = e.order;
            best = DeviceProgram{slot, e.pid, e.start};
        }
    }
    return best;
}

// Brings the shared order in line with whether this process has a visible top-level window.
// FrontState's lock is taken inside the caller's window lock, so code holding the former must not
// wait for the latter.
void UpdateFrontOrderLocked(bool raise) {
    if (!platform::IsDeviceAttached()) return;
    bool visible = HasVisibleTopLevelLocked();
    FrontState& s = Front();
    std::lock_guard<std::mutex> guard(s.lock);
    if (visible) {
        DWORD slot = ProcessSlotLocked();
        const std::filesystem::path& device = platform::DeviceRoot();
        bool same = s.listed && s.slot == slot && s.device == device;
        // Already listed in the right place with no raise asked for: the file is left alone.
        if (slot == 0 || (same && !raise)) return;
        if (s.listed && !same) WriteFrontEntry(s.device, s.slot, false, false);
        // A failed write leaves `listed` false, so the next call tries again. A new slot or device
        // always enters at the front.
        s.listed = WriteFrontEntry(device, slot, true, raise || !same);
        s.slot = slot;
        s.device = device;
    } else if (s.listed) {
        WriteFrontEntry(s.device, s.slot, false, false);
        s.listed = false;
    }
}

// Works from the remembered device and slot, so it does not depend on a device still being
// attached.
void LeaveFrontOrder() {
    FrontState& s = Front();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.listed) WriteFrontEntry(s.device, s.slot, false, false);
    s.listed = false;
}

// A process publishes one frame at a time: a second call returns null until UnpublishFrame.
// Readers refuse sizes outside 16 to 4096, and the returned pointer is valid until UnpublishFrame.
FrameHeader* PublishFrame(DWORD slot, int width, int height) {
    Published& own = Own();
    if (own.map != nullptr || slot == 0 || !platform::IsDeviceAttached()) return nullptr;
    std::filesystem::path dir = EnsureDisplayDir();
    std::filesystem::path path = dir / ("frame-" + std::to_string(slot) + ".buf");
    DeviceProgram self = ThisProgram(slot);
    // Built under a name of its own and renamed into place: a reader never sees a file
    // shrink under its mapping.
    std::filesystem::path fresh = path;
    fresh += ".new-" + std::to_string(self.pid);
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    std::size_t size = sizeof(FrameHeader) + static_cast<std::size_t>(width) * height * 4;
    void* map = MAP_FAILED;
    // The file was empty, so the pixels start out as zero bytes.
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
        map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (map == MAP_FAILED) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return nullptr;
    }
    // The header is filled in before the rename, so whoever opens the final name finds it
    // complete.
    auto* header = static_cast<FrameHeader*>(map);
    *header = FrameHeader{kFrameMagic, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                          self.pid, 0, self.start};
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        ::munmap(map, size);
        ::close(fd);
        ::unlink(fresh.c_str());
        return nullptr;
    }
    own.fd = fd;
    own.map = map;
    own.size = size;
    own.path = path;
    return header;
}

void LockPublishedFrame() {
    if (Own().fd >= 0) ::flock(Own().fd, LOCK_EX);
}

void UnlockPublishedFrame() {
    Published& own = Own();
    if (own.fd < 0) return;
    // Counted before the lock is released, so a reader holding the shared lock sees pixels and
    // count that belong together. Each unlock counts, even if nothing was drawn.
    ++static_cast<FrameHeader*>(own.map)->changes;
    ::flock(own.fd, LOCK_UN);
}

void UnpublishFrame() {
    Published& own = Own();
    if (own.map == nullptr) return;
    // Only our own file: the slot may already belong to a successor.
    struct stat mine{}, there{};
    if (::fstat(own.fd, &mine) == 0 && ::stat(own.path.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
        mine.st_dev == there.st_dev) {
        ::unlink(own.path.c_str());
    }
    ::munmap(own.map, own.size);
    ::close(own.fd);
    // The reset lets PublishFrame succeed again, for instance with another size.
    own = Published{};
}

// The reader runs with both the mutex and the file lock held: it must not call this function or
// ProgramFrameChanges, and the owner cannot lock its frame until it returns. The pixel pointer is
// valid only during the call. On false, `changes` is left untouched.
bool ReadProgramFrame(const DeviceProgram& program, const std::function<void(const DisplayFrame&)>& reader,
                      std::uint64_t* changes) {
    Foreign& f = Other();
    std::lock_guard<std::mutex> guard(f.lock);
    if (!MapForeignLocked(f, program) || ::flock(f.fd, LOCK_SH) != 0) return false;
    const auto* header = static_cast<const FrameHeader*>(f.map);
    // The header lies in memory the other process can write, so it is checked again under the lock
    // before its size is used.
    bool fits = FrameFits(*header, f.size);
    if (fits) {
        DisplayFrame frame{reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(f.map) + sizeof(FrameHeader)),
                           static_cast<int>(header->width), static_cast<int>(header->height),
                           static_cast<int>(header->width)};
        reader(frame);
        *changes = header->changes;
    }
    ::flock(f.fd, LOCK_UN);
    return fits;
}

// Fetches the count without touching the pixels; comparing it with the one from ReadProgramFrame
// tells whether the frame must be read again.
bool ProgramFrameChanges(const DeviceProgram& program, std::uint64_t* changes) {
    Foreign& f = Other();
    std::lock_guard<std::mutex> guard(f.lock);
    if (!MapForeignLocked(f, program) || ::flock(f.fd, LOCK_SH) != 0) return false;
    *changes = static_cast<const FrameHeader*>(f.map)->changes;
    ::flock(f.fd, LOCK_UN);
    return true;
}

}  // namespace platform::gui
