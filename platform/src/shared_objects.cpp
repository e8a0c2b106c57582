#include "shared_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <string>
#include <iterator>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace platform::detail {
namespace {

long Futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, timeout, nullptr, 0);
}

timespec ToTimespec(std::chrono::nanoseconds duration) {
    timespec result;
    result.tv_sec = static_cast<time_t>(duration.count() / 1000000000);
    result.tv_nsec = static_cast<long>(duration.count() % 1000000000);
    return result;
}

// The lock word of a robust mutex holds its owner's kernel thread id (glibc and the kernel
// agree on this layout; the kernel clears the id and sets FUTEX_OWNER_DIED when the owner
// dies), which tells ownership without touching the lock.
unsigned LockWord(pthread_mutex_t* mutex) {
    return static_cast<unsigned>(__atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE));
}

WaitResult MapLockResult(int result) {
    switch (result) {
    case 0:
        return WaitResult::Signalled;
    case EOWNERDEAD:
        return WaitResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::Timeout;
    default:
        // EAGAIN (recursion too deep) or a damaged mutex.
        SetLastError(ERROR_GEN_FAILURE);
        return WaitResult::Failed;
    }
}

int Consistent(pthread_mutex_t* mutex, int result) {
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
    }
    return result;
}

}  // namespace

// ---- Events -------------------------------------------------------------------------------

void EventInit(EventState* event, bool manualReset, bool initialState) {
    event->manualReset.store(manualReset ? 1 : 0);
    event->signalled.store(initialState ? 1 : 0);
    event->sequence.fetch_add(1);
    event->pulses.store(0);
    event->waiters.store(0);
}

namespace {
void WakeAll(EventState* event) {
    event->sequence.fetch_add(1);
    if (event->waiters.load() != 0) {
        Futex(&event->sequence, FUTEX_WAKE, INT_MAX, nullptr);
    }
}
}  // namespace

void EventSet(EventState* event) {
    event->signalled.store(1);
    WakeAll(event);
}

void EventReset(EventState* event) { event->signalled.store(0); }

void EventPulse(EventState* event) {
    if (event->manualReset.load() != 0) {
        // Releases whoever waits now and leaves the event reset.
        event->signalled.store(0);
        event->pulses.fetch_add(1);
        WakeAll(event);
    } else if (event->waiters.load() != 0) {
        // One waiter consumes the signal.
        event->signalled.store(1);
        WakeAll(event);
    }
}

bool EventTryConsume(EventState* event) {
    if (event->manualReset.load() != 0) {
        return event->signalled.load() != 0;
    }
    std::uint32_t expected = 1;
    return event->signalled.compare_exchange_strong(expected, 0);
}

WaitResult EventWait(EventState* event, const Deadline& deadline) {
    if (EventTryConsume(event)) {
        return WaitResult::Signalled;
    }
    if (deadline.Passed()) {
        return WaitResult::Timeout;
    }
    event->waiters.fetch_add(1);
    const std::uint32_t pulses = event->pulses.load();
    WaitResult result = WaitResult::Timeout;
    for (;;) {
        // Read the sequence before looking at the state: a change after the look bumps it,
        // and the futex then refuses to sleep.
        std::uint32_t sequence = event->sequence.load();
        if (EventTryConsume(event) || event->pulses.load() != pulses) {
            result = WaitResult::Signalled;
            break;
        }
        if (deadline.Passed()) {
            break;
        }
        timespec remaining;
        const timespec* timeout = nullptr;
        if (!deadline.Infinite()) {
            remaining = ToTimespec(deadline.Remaining());
            timeout = &remaining;
        }
        Futex(&event->sequence, FUTEX_WAIT, sequence, timeout);
    }
    event->waiters.fetch_sub(1);
    return result;
}

// ---- Robust mutexes -----------------------------------------------------------------------

void RobustMutexInit(pthread_mutex_t* mutex, bool processShared) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setpshared(&attributes, processShared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

WaitResult RobustMutexTryLock(pthread_mutex_t* mutex) {
    return MapLockResult(Consistent(mutex, pthread_mutex_trylock(mutex)));
}

#if defined(__SANITIZE_THREAD__)
#define VELTO_POLL_TIMED_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTO_POLL_TIMED_LOCKS 1
#endif
#endif

// A sleeper is woken by the unlock, or by the kernel when the owner dies; a waiter woken that
// way which dies before it takes the mutex takes the wake-up with it, and the others would
// sleep on until their deadline. So nobody sleeps longer than this at a time, and a mutex
// that came free unseen is taken at the next look.
constexpr auto kLockSlice = std::chrono::milliseconds(10);

WaitResult RobustMutexLock(pthread_mutex_t* mutex, const Deadline& deadline) {
#ifdef VELTO_POLL_TIMED_LOCKS
    // The thread sanitizer loses track of a mutex that a timed lock takes over from a dead
    // owner, so its builds try and nap instead; the outcome is the same.
    auto nap = std::chrono::microseconds(50);
    for (;;) {
        WaitResult result = RobustMutexTryLock(mutex);
        if (result != WaitResult::Timeout || deadline.Passed()) {
            return result;
        }
        std::chrono::nanoseconds sleep = nap;
        if (!deadline.Infinite()) sleep = std::min<std::chrono::nanoseconds>(nap, deadline.Remaining());
        std::this_thread::sleep_for(sleep);
        nap = std::min(nap * 2, std::chrono::microseconds(2000));
    }
#else
    // A free mutex costs no clock reading.
    WaitResult first = RobustMutexTryLock(mutex);
    if (first != WaitResult::Timeout) {
        return first;
    }
    for (;;) {
        if (deadline.Passed()) {
            return RobustMutexTryLock(mutex);
        }
        // The timed lock counts on the wall clock; the steady deadline decides, so a clock
        // step cannot cut the wait short.
        std::chrono::nanoseconds slice = kLockSlice;
        if (!deadline.Infinite()) slice = std::min<std::chrono::nanoseconds>(slice, deadline.Remaining());
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        timespec remaining = ToTimespec(slice);
        until.tv_sec += remaining.tv_sec;
        until.tv_nsec += remaining.tv_nsec;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        int result = Consistent(mutex, pthread_mutex_timedlock(mutex, &until));
        if (result != ETIMEDOUT) {
            return MapLockResult(result);
        }
    }
#endif
}

bool RobustMutexOwnedByCaller(pthread_mutex_t* mutex) {
    return (LockWord(mutex) & FUTEX_TID_MASK) == GetCurrentThreadId();
}

bool RobustMutexUnlock(pthread_mutex_t* mutex) {
    // Checked first: an unlock by a stranger is refused by glibc too, but the thread
    // sanitizer would report it as a misuse.
    if (!RobustMutexOwnedByCaller(mutex)) {
        return false;
    }
    return pthread_mutex_unlock(mutex) == 0;
}

bool RobustMutexRetire(pthread_mutex_t* mutex) {
    while (RobustMutexOwnedByCaller(mutex)) {
        if (pthread_mutex_unlock(mutex) != 0) {
            break;
        }
    }
    return (LockWord(mutex) & FUTEX_TID_MASK) == 0;
}

// ---- The table of named objects ------------------------------------------------------------

namespace {

constexpr std::uint32_t kMagic = 0x4A424F4Bu;
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kCapacity = 256;
// Processes of one device that use named objects at the same time.
constexpr std::uint32_t kProcessSlots = 64;

struct Entry {
    std::uint32_t kind;  // NamedKind
    // Open handles, counted per process slot: a process that ends closes none of its handles,
    // and its counts are dropped once its slot is found abandoned.
    std::uint16_t references[kProcessSlots];
    wchar_t name[MAX_PATH + 1];
    pthread_mutex_t mutex;
    EventState event;
};

// The access and sharing of one open file handle (CE share modes). Kept here rather than as
// host file locks, so that an open costs no host call for them.
constexpr std::uint32_t kShareRecords = 1024;

struct ShareRecord {
    std::uint64_t key;  // the file (ShareKey of its path below fs/); 0: free
    std::int32_t pid;   // the process holding the handle
    std::uint16_t slot;  // and its process slot
    std::uint8_t access;  // kShareRead | kShareWrite
    std::uint8_t share;
};

struct Layout {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t capacity;
    std::uint32_t entrySize;
    std::uint32_t used;  // entries [0, used) have held an object
    pthread_mutex_t tableLock;
    Entry entries[kCapacity];
    pthread_mutex_t shareLock;
    std::uint32_t sharesUsed;  // records [0, sharesUsed) have held a handle
    ShareRecord shares[kShareRecords];
};

void InitLayout(Layout* layout) {
    layout->version = kVersion;
    layout->capacity = kCapacity;
    layout->entrySize = sizeof(Entry);
    layout->used = 0;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&layout->tableLock, &attributes);
    pthread_mutex_init(&layout->shareLock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    layout->sharesUsed = 0;
    layout->magic = kMagic;
}

bool LayoutMatches(const Layout* layout) {
    return layout->magic == kMagic && layout->version == kVersion && layout->capacity == kCapacity &&
           layout->entrySize == sizeof(Entry);
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A process that dies inside the table lock leaves at most one half-made entry, which is
// only ever visible once its kind is written, so the lock is simply taken over.
class TableLock {
public:
    explicit TableLock(Layout* layout) : m_layout(layout) {
        Consistent(&layout->tableLock, pthread_mutex_lock(&layout->tableLock));
    }
    ~TableLock() { pthread_mutex_unlock(&m_layout->tableLock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    Layout* m_layout;
};

class ShareLock {
public:
    explicit ShareLock(Layout* layout) : m_layout(layout) {
        Consistent(&layout->shareLock, pthread_mutex_lock(&layout->shareLock));
    }
    ~ShareLock() { pthread_mutex_unlock(&m_layout->shareLock); }
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

private:
    Layout* m_layout;
};

}  // namespace

// The table's files are opened below the device folder: a link in run/ cannot lead them out.

// A process's view of a table. Each process of the device holds an open-file-description
// lock on one byte of run/kernel.procs, its slot; the kernel drops the lock when the process
// ends, which tells the others that its handles are gone.
class SharedRegion {
public:
    SharedRegion(Layout* layout, int fd, int slotsFd, std::uint32_t slot)
        : m_layout(layout), m_fd(fd), m_slotsFd(slotsFd), m_slot(slot), m_pid(::getpid()) {}
    // The mapping outlives the region on purpose: a thread may still own one of its
    // mutexes, and the C library links owned robust mutexes through their memory.
    ~SharedRegion() {
        if (m_slotsFd >= 0) {
            ::close(m_slotsFd);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    Layout* layout() const { return m_layout; }
    std::uint32_t Slot() const { return m_slot; }
    pid_t Pid() const { return m_pid; }

    bool SlotAlive(std::uint32_t slot) const {
        if (slot == m_slot) {
            return true;
        }
        if (m_slotsFd < 0) {
            return false;  // the process-only table has one user
        }
        struct flock probe = SlotLock(slot);
        if (::fcntl(m_slotsFd, F_OFD_GETLK, &probe) != 0) {
            return true;  // cannot tell: keep its handles
        }
        return probe.l_type != F_UNLCK;
    }

    static struct flock SlotLock(std::uint32_t slot) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 1 + static_cast<off_t>(slot);
        lock.l_len = 1;
        return lock;
    }

private:
    Layout* m_layout;
    int m_fd;
    int m_slotsFd;
    std::uint32_t m_slot;
    pid_t m_pid;  // the process the region was attached for
};

namespace {

std::shared_ptr<SharedRegion> CreatePrivateRegion() {
    void* memory = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* layout = static_cast<Layout*>(memory);
    InitLayout(layout);
    return std::make_shared<SharedRegion>(layout, -1, -1, 0);
}

void FlockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// With the creation lock held: takes a free process slot; the counts a dead earlier holder
// of that slot left are dropped.
std::shared_ptr<SharedRegion> ClaimProcessSlot(const std::filesystem::path& runDir, Layout* layout, int fd) {
    int slotsFd = platform::OpenBelowDevice(platform::DeviceRoot(), runDir / "kernel.procs", O_RDWR | O_CREAT);
    if (slotsFd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    for (std::uint32_t slot = 0; slot < kProcessSlots; ++slot) {
        struct flock lock = SharedRegion::SlotLock(slot);
        if (::fcntl(slotsFd, F_OFD_SETLK, &lock) == 0) {
            {
                TableLock table(layout);
                for (Entry& entry : layout->entries) {
                    entry.references[slot] = 0;
                }
            }
            {
                // Handles an earlier holder of the slot left open when it ended.
                ShareLock shares(layout);
                for (std::uint32_t i = 0; i < std::min(layout->sharesUsed, kShareRecords); ++i) {
                    if (layout->shares[i].slot == slot) layout->shares[i].key = 0;
                }
            }
            return std::make_shared<SharedRegion>(layout, fd, slotsFd, slot);
        }
    }
    ::close(slotsFd);
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
}

std::shared_ptr<SharedRegion> AttachDeviceRegion(const std::filesystem::path& runDir) {
    int lockFd = platform::OpenBelowDevice(platform::DeviceRoot(), runDir / "kernel.lock", O_RDWR | O_CREAT);
    if (lockFd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    FlockRetrying(lockFd, LOCK_EX);
    std::shared_ptr<SharedRegion> region;
    int fd = platform::OpenBelowDevice(platform::DeviceRoot(), runDir / "kernel.shm", O_RDWR | O_CREAT);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
    } else {
        // Every user holds a shared lock; getting the exclusive one means nobody uses the
        // table any more, whatever an earlier run left in it.
        bool fresh = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        bool sized = true;
        if (fresh) {
            sized = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, sizeof(Layout)) == 0;
        } else {
            FlockRetrying(fd, LOCK_SH);
            struct stat info;
            sized = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == sizeof(Layout);
        }
        void* memory = MAP_FAILED;
        if (sized) {
            memory = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (memory == MAP_FAILED) {
            SetLastError(sized ? ErrorFromErrno(errno) : ERROR_GEN_FAILURE);
            ::close(fd);
        } else {
            auto* layout = static_cast<Layout*>(memory);
            if (fresh) {
                InitLayout(layout);
                FlockRetrying(fd, LOCK_SH);
            }
            if (LayoutMatches(layout)) {
                region = ClaimProcessSlot(runDir, layout, fd);
                if (!region) {
                    ::munmap(memory, sizeof(Layout));
                    ::close(fd);
                }
            } else {
                // Left by a program of another build that is still running.
                ::munmap(memory, sizeof(Layout));
                ::close(fd);
                SetLastError(ERROR_GEN_FAILURE);
            }
        }
    }
    ::close(lockFd);
    return region;
}

struct RegionCache {
    std::mutex lock;
    std::filesystem::path root;
    std::shared_ptr<SharedRegion> device;
    std::shared_ptr<SharedRegion> processOnly;
};

// A child of fork shares its parent's process slot and pid in the cached region; it attaches
// anew for a slot of its own.
std::atomic<bool> g_forked{false};
void NoteFork() { g_forked.store(true); }

RegionCache& Cache() {
    static RegionCache* cache = [] {
        pthread_atfork(nullptr, nullptr, &NoteFork);
        return new RegionCache;
    }();
    return *cache;
}

std::shared_ptr<SharedRegion> CurrentRegion() {
    RegionCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (g_forked.exchange(false)) {
        cache.device.reset();
    }
    if (!platform::IsDeviceAttached()) {
        if (!cache.processOnly) {
            cache.processOnly = CreatePrivateRegion();
        }
        return cache.processOnly;
    }
    const std::filesystem::path& root = platform::DeviceRoot();
    if (cache.device && cache.root.native() == root.native()) {  // a path compare walks components
        return cache.device;
    }
    std::shared_ptr<SharedRegion> region = AttachDeviceRegion(platform::DeviceRunDir());
    if (region) {
        cache.device = region;
        cache.root = root;
    }
    return region;
}

// With the table lock held: the entry holding `name`, or null.
// The file is shared with other processes, so its counts and names are not trusted to stay
// within their bounds.
Entry* FindEntry(Layout* layout, const wchar_t* name) {
    for (std::uint32_t i = 0; i < std::min(layout->used, kCapacity); ++i) {
        Entry& entry = layout->entries[i];
        if (entry.kind != static_cast<std::uint32_t>(NamedKind::Free) &&
            std::wcsncmp(entry.name, name, MAX_PATH + 1) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// With the table lock held: whether any running process holds a handle to the entry. The
// counts of processes that have ended are dropped on the way.
bool HasHandles(const SharedRegion& region, Entry* entry) {
    bool any = false;
    for (std::uint32_t slot = 0; slot < kProcessSlots; ++slot) {
        if (entry->references[slot] == 0) {
            continue;
        }
        if (region.SlotAlive(slot)) {
            any = true;
        } else {
            entry->references[slot] = 0;
        }
    }
    return any;
}

// With the table lock held: a slot for a new name. Mutex slots are never recycled, since an
// owned robust mutex may still be linked into its owner's list.
Entry* AllocateEntry(const SharedRegion& region, NamedKind kind, const wchar_t* name) {
    Layout* layout = region.layout();
    Entry* entry = nullptr;
    if (layout->used < kCapacity) {
        entry = &layout->entries[layout->used++];
    } else {
        for (std::uint32_t i = 0; i < kCapacity && entry == nullptr; ++i) {
            Entry& candidate = layout->entries[i];
            if (candidate.kind == static_cast<std::uint32_t>(NamedKind::Event) && !HasHandles(region, &candidate)) {
                entry = &candidate;
            }
        }
    }
    if (entry == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    entry->kind = static_cast<std::uint32_t>(NamedKind::Free);
    std::wcsncpy(entry->name, name, MAX_PATH);
    entry->name[MAX_PATH] = L'\0';
    std::fill(std::begin(entry->references), std::end(entry->references), 0);
    if (kind == NamedKind::Mutex) {
        RobustMutexInit(&entry->mutex, true);
    }
    return entry;
}

// A mutex nobody holds a handle to that was abandoned starts over unowned, as a fresh
// object of that name would.
void ReviveMutex(pthread_mutex_t* mutex) {
    unsigned word = LockWord(mutex);
    if ((word & FUTEX_TID_MASK) == 0 && (word & FUTEX_OWNER_DIED) != 0 &&
        RobustMutexTryLock(mutex) != WaitResult::Timeout) {
        pthread_mutex_unlock(mutex);
    }
}

template <class Init, class Revive>
std::unique_ptr<NamedSlot> OpenNamed(NamedKind kind, const wchar_t* name, bool* existed, Init init,
                                     Revive revive) {
    std::shared_ptr<SharedRegion> region = CurrentRegion();
    if (!region) {
        return nullptr;
    }
    Layout* layout = region->layout();
    TableLock lock(layout);
    Entry* entry = FindEntry(layout, name);
    if (entry != nullptr && entry->kind != static_cast<std::uint32_t>(kind)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (entry == nullptr) {
        entry = AllocateEntry(*region, kind, name);
        if (entry == nullptr) {
            return nullptr;
        }
        init(entry);
        entry->kind = static_cast<std::uint32_t>(kind);
        *existed = false;
    } else {
        *existed = HasHandles(*region, entry);
        if (!*existed) {
            revive(entry);
        }
    }
    std::uint16_t& mine = entry->references[region->Slot()];
    if (mine == UINT16_MAX) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    ++mine;
    return std::make_unique<NamedSlot>(region, static_cast<std::uint32_t>(entry - layout->entries));
}

}  // namespace

NamedSlot::NamedSlot(std::shared_ptr<SharedRegion> region, std::uint32_t index)
    : m_region(std::move(region)), m_index(index) {}

NamedSlot::~NamedSlot() {
    Layout* layout = m_region->layout();
    TableLock lock(layout);
    std::uint16_t& mine = layout->entries[m_index].references[m_region->Slot()];
    if (mine > 0) {
        --mine;
    }
}

pthread_mutex_t* NamedSlot::Mutex() const { return &m_region->layout()->entries[m_index].mutex; }

EventState* NamedSlot::Event() const { return &m_region->layout()->entries[m_index].event; }

std::unique_ptr<NamedSlot> OpenNamedMutex(const wchar_t* name, bool initialOwner, bool* existed) {
    auto take = [initialOwner](Entry* entry) {
        if (initialOwner) {
            RobustMutexTryLock(&entry->mutex);
        }
    };
    return OpenNamed(
        NamedKind::Mutex, name, existed, take, [&take](Entry* entry) {
            ReviveMutex(&entry->mutex);
            take(entry);
        });
}

std::unique_ptr<NamedSlot> OpenNamedEvent(const wchar_t* name, bool manualReset, bool initialState,
                                          bool* existed) {
    auto init = [=](Entry* entry) { EventInit(&entry->event, manualReset, initialState); };
    return OpenNamed(NamedKind::Event, name, existed, init, init);
}

// ---- Share modes of open files --------------------------------------------------------------

namespace {

constexpr std::uint8_t kShareRead = 1;
constexpr std::uint8_t kShareWrite = 2;

std::uint8_t Bits(DWORD readFlag, DWORD writeFlag, DWORD value) {
    return static_cast<std::uint8_t>(((value & readFlag) ? kShareRead : 0) | ((value & writeFlag) ? kShareWrite : 0));
}

enum class Holder { Running, PartlyLeaving, Leaving, Gone };

bool ReadSmallFile(const char* path, char* buffer, std::size_t size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n <= 0) return false;
    buffer[n] = '\0';
    return true;
}

// What the process `pid` is doing, from its threads' /proc entries: Leaving once every thread
// is on its way out (the kernel closes its files only after it has handed on its robust
// mutexes, so the next owner of a log's mutex can meet the dead owner's open).
Holder HolderOf(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* threads = ::opendir(task.c_str());
    if (threads == nullptr) {
        return Holder::Gone;
    }
    bool running = false;
    bool leaving = false;
    while (dirent* entry = ::readdir(threads)) {
        if (entry->d_name[0] == '.') continue;
        const std::string thread = task + "/" + entry->d_name;
        char text[4096];
        if (!ReadSmallFile((thread + "/stat").c_str(), text, sizeof(text))) continue;
        // "pid (name) state ppid pgrp session tty tpgid flags ...": the name may hold anything.
        const char* rest = std::strrchr(text, ')');
        char state = 0;
        unsigned long flags = 0;
        if (rest == nullptr || std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) continue;
        constexpr unsigned long kExiting = 0x4;  // PF_EXITING
        bool going = state == 'Z' || state == 'X' || (flags & kExiting) != 0;
        // A thread that has not yet run since the process was killed still has the kill
        // pending, while another thread of it may be gone already.
        if (!going && ReadSmallFile((thread + "/status").c_str(), text, sizeof(text))) {
            for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
                const char* at = std::strstr(text, field);
                unsigned long long pending = 0;
                if (at != nullptr && std::sscanf(at + std::strlen(field), " %llx", &pending) == 1 &&
                    (pending & (1ull << (SIGKILL - 1))) != 0) {
                    going = true;
                }
            }
        }
        (going ? leaving : running) = true;
    }
    ::closedir(threads);
    if (running) return leaving ? Holder::PartlyLeaving : Holder::Running;
    return leaving ? Holder::Leaving : Holder::Gone;
}

enum class Hold { Held, Passing, Released };

// Whether a record's process still holds its handle. Passing: some of its threads are on
// their way out and the rest will follow in a moment (a process being killed).
Hold RecordHold(const SharedRegion& region, const ShareRecord& record) {
    if (record.pid == region.Pid()) return Hold::Held;
    if (!region.SlotAlive(record.slot)) return Hold::Released;
    switch (HolderOf(record.pid)) {
    case Holder::Running:
        return Hold::Held;
    case Holder::PartlyLeaving:
        return Hold::Passing;
    case Holder::Leaving:
    case Holder::Gone:
        break;
    }
    return Hold::Released;
}

bool Conflicts(const ShareRecord& held, std::uint8_t access, std::uint8_t share) {
    return (access & ~held.share) != 0 || (held.access & ~share) != 0;
}

}  // namespace

std::uint64_t ShareKey(std::string_view relativePath) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : relativePath) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

ShareClaim::ShareClaim(std::shared_ptr<SharedRegion> region, std::uint32_t index)
    : m_region(std::move(region)), m_index(index) {}

ShareClaim::~ShareClaim() {
    Layout* layout = m_region->layout();
    ShareLock lock(layout);
    layout->shares[m_index].key = 0;
}

std::unique_ptr<ShareClaim> ClaimShare(std::uint64_t key, DWORD access, DWORD share, bool* refused) {
    *refused = false;
    const std::uint8_t wants = Bits(GENERIC_READ, GENERIC_WRITE, access);
    const std::uint8_t allows = Bits(FILE_SHARE_READ, FILE_SHARE_WRITE, share);
    if (wants == 0 && allows == (kShareRead | kShareWrite)) {
        return nullptr;  // such an open neither is in anybody's way nor minds anybody
    }
    std::shared_ptr<SharedRegion> region = CurrentRegion();
    if (!region) {
        return nullptr;  // no table (run/ cannot be written): sharing is not enforced
    }
    Layout* layout = region->layout();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        bool conflict = false;
        bool passing = false;
        std::uint32_t free = kShareRecords;
        {
            ShareLock lock(layout);
            const std::uint32_t used = std::min(layout->sharesUsed, kShareRecords);
            for (std::uint32_t i = 0; i < used; ++i) {
                ShareRecord& record = layout->shares[i];
                if (record.key == 0) {
                    if (free == kShareRecords) free = i;
                    continue;
                }
                if (record.key != key || !Conflicts(record, wants, allows)) continue;
                const Hold hold = RecordHold(*region, record);
                if (hold == Hold::Released) {
                    record.key = 0;  // its process has ended, or is ending, without closing it
                    if (free == kShareRecords) free = i;
                    continue;
                }
                conflict = true;
                passing = hold == Hold::Passing;
                break;
            }
            if (!conflict && free == kShareRecords && used < kShareRecords) {
                free = layout->sharesUsed++;
            }
            if (!conflict && free == kShareRecords) {
                // Full: take back the records of processes that ended without closing.
                for (std::uint32_t i = 0; i < used && free == kShareRecords; ++i) {
                    const ShareRecord& record = layout->shares[i];
                    if (record.pid != region->Pid() && !region->SlotAlive(record.slot)) free = i;
                }
            }
            if (!conflict && free < kShareRecords) {
                ShareRecord& mine = layout->shares[free];
                mine.pid = region->Pid();
                mine.slot = static_cast<std::uint16_t>(region->Slot());
                mine.access = wants;
                mine.share = allows;
                mine.key = key;
                return std::make_unique<ShareClaim>(region, free);
            }
        }
        if (!conflict) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            *refused = true;
            return nullptr;
        }
        // A conflict with a process on its way out (some threads gone, the rest going) is
        // waited out; any other is a sharing violation.
        if (!passing || std::chrono::steady_clock::now() >= until) {
            SetLastError(ERROR_SHARING_VIOLATION);
            *refused = true;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool ShareHeld(std::uint64_t key) {
    std::shared_ptr<SharedRegion> region = CurrentRegion();
    if (!region) return false;
    Layout* layout = region->layout();
    ShareLock lock(layout);
    for (std::uint32_t i = 0; i < std::min(layout->sharesUsed, kShareRecords); ++i) {
        const ShareRecord& record = layout->shares[i];
        if (record.key == key && RecordHold(*region, record) != Hold::Released) return true;
    }
    return false;
}

}  // namespace platform::detail
