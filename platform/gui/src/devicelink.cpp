// The device-wide side of the window manager: process slots, posting across processes and
// registered window messages. Everything lives in <device>/run/gui/ (owner-only):
//   slot-<n>.lock      held (flock) by the process that owns slot n while it lives
//   slot-<n>.sock      that process's datagram socket for posted messages
//   messages.tbl       registered message names, one "<hex id> <name>" line each
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device_display.h"
#include "link_packet.h"
#include "message_table.h"
#include "platform/device.h"
#include "platform/text.h"
#include "thread_id.h"
#include "window_internal.h"

namespace platform::gui {
namespace {

// Slot numbers run from 1 to 127, and 0 stands for "no slot" in each function here. AcquireSlot
// gives up after 127, and SendToSlot refuses anything above it.
constexpr DWORD kMaxSlot = 127;

// Two halves with separate guards. The slot, its device and the two descriptors change in
// AcquireSlot and ReleaseSlot under the window lock, and a nonzero slot means that both
// descriptors are open. The message cache has its own lock, since RegisterWindowMessageW does not
// take the window lock.
struct Link {
    DWORD slot = 0;
    std::filesystem::path device;  // the device the slot belongs to
    int lockFd = -1;
    int wakeWrite = -1;  // a byte (or closing it) ends the receiver thread

    std::mutex messagesLock;
    std::unordered_map<std::wstring, UINT> messages;  // folded name -> id
    // The device whose table the cached ids came from, empty when none was attached. Ids hold for
    // one device only, so a change of this path empties the cache.
    std::filesystem::path messagesDevice;
    // Used only for names registered without a device. It keeps counting when the cache is
    // emptied, so a local id is not handed out twice.
    UINT nextLocalMessage = kFirstRegisteredMessage;
};

Link& TheLink() {
    static Link* link = new Link;  // the receiver thread may run until the process ends
    return *link;
}

// The result of mkdir is ignored: the folder usually exists already, and any other failure shows
// when the caller opens something in it.
std::filesystem::path GuiRunDir() {
    std::filesystem::path dir = platform::DeviceRunDir() / "gui";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Fills a socket address for `path`. Paths longer than the address allows are reached
// through the folder's descriptor (/proc/self/fd/<n>/<name>); *dirFd then holds it and
// must be closed by the caller.
bool SocketAddress(const std::filesystem::path& path, sockaddr_un* addr, int* dirFd) {
    *dirFd = -1;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::string text = path.string();
    // The address holds 108 bytes on Linux including the terminating null, so a path of 107
    // characters still fits and one of 108 takes the detour through the descriptor.
    if (text.size() >= sizeof(addr->sun_path)) {
        *dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirFd < 0) return false;
        text = "/proc/self/fd/" + std::to_string(*dirFd) + "/" + path.filename().string();
        // *dirFd stays open on this failure too, so callers close it whatever the result.
        if (text.size() >= sizeof(addr->sun_path)) return false;
    }
    std::memcpy(addr->sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Runs on its own thread until woken through `wakeFd`; it owns both descriptors.
void ReceiveLoop(int socketFd, int wakeFd, DWORD slot) {
    // Both kinds of datagram arrive on the one socket, so the buffer must hold the larger.
    std::vector<unsigned char> buffer(std::max(sizeof(Packet), kMaxInputPacket));
    for (;;) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // ReleaseSlot writes a byte and closes the pipe's other end; either one ends the wait
        // here, as POLLIN or POLLHUP. Only this thread closes the two descriptors, so neither
        // number can be reused while poll still watches it.
        if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 || (fds[0].revents & POLLNVAL) != 0) {
            ::close(socketFd);
            ::close(wakeFd);
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) continue;
        // MSG_TRUNC makes recv return the datagram's full length even when it exceeds the buffer,
        // so an oversized one is recognised and dropped instead of being read cut short.
        // MSG_DONTWAIT keeps the thread from hanging here, where it would not notice the wake
        // pipe.
        ssize_t got = ::recv(socketFd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got <= 0 || static_cast<std::size_t>(got) > buffer.size()) continue;
        std::uint32_t magic = 0;
        if (got >= static_cast<ssize_t>(sizeof(magic))) std::memcpy(&magic, buffer.data(), sizeof(magic));
        // The first four bytes tell the two kinds apart. Input is handed on without the window
        // lock held, together with its real length, as the number of events varies.
        if (magic == kInputMagic) {
            HandleInputPacket(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        // Filled only when the size matches exactly; otherwise it stays zeroed and the size test
        // below drops the datagram.
        Packet packet{};
        if (got == static_cast<ssize_t>(sizeof(packet))) std::memcpy(&packet, buffer.data(), sizeof(packet));
        // Anything that is not one well-formed packet for a window of this process, with a
        // message allowed to cross, is dropped.
        if (got != static_cast<ssize_t>(sizeof(packet)) || packet.magic != kPacketMagic ||
            SlotOfHandle(packet.handle) != slot || !MessageMayCrossProcesses(packet.message)) {
            continue;
        }
        // The window may have been destroyed while the message travelled. The lookup and the post
        // share one hold of the lock so that it cannot go away between them; a message without a
        // window is dropped, and its sender is not told.
        std::lock_guard<std::mutex> guard(Gui().lock);
        Window* w = FindWindowLocked(UlongToHwnd(packet.handle));
        if (w != nullptr) {
            PostLocalLocked(w, packet.message, static_cast<WPARAM>(packet.wParam), static_cast<LPARAM>(packet.lParam));
        }
    }
}

// Called with the window lock held, so the receiver (which may be waiting for that lock)
// is told to stop, not waited for.
void ReleaseSlot(Link& link) {
    if (link.wakeWrite >= 0) {
        char byte = 1;
        ssize_t ignored = ::write(link.wakeWrite, &byte, 1);
        (void)ignored;
        ::close(link.wakeWrite);
        link.wakeWrite = -1;
    }
    // Closing the descriptor gives up the flock, so another process can take the slot at once,
    // even if the receiver thread has not ended yet. The new owner binds a fresh socket under the
    // same name.
    if (link.lockFd >= 0) ::close(link.lockFd);
    link.lockFd = -1;
    link.slot = 0;
    link.device.clear();
}

// Takes the lowest slot whose lock is free: with 1 and 2 held by other processes, this one gets 3.
// The link is written only after every step has succeeded, so a failure leaves it without a slot
// and a later call can try again.
bool AcquireSlot(Link& link) {
    std::filesystem::path dir = GuiRunDir();
    for (DWORD n = 1; n <= kMaxSlot; ++n) {
        std::filesystem::path lockPath = dir / ("slot-" + std::to_string(n) + ".lock");
        // The lock, not the file's existence, marks a slot as taken, so the kernel frees it when
        // the owner dies. Lock files are left in place: if they were deleted, two processes could
        // each lock a different file of the same name.
        int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return false;
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            continue;
        }
        // bind fails on a name that already exists, so the old socket file has to go first. That
        // is allowed only because the slot's lock is held by now.
        std::filesystem::path socketPath = dir / ("slot-" + std::to_string(n) + ".sock");
        ::unlink(socketPath.c_str());  // left by an earlier owner of the slot
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        int dirFd = -1;
        bool bound = fd >= 0 && SocketAddress(socketPath, &addr, &dirFd) &&
                     ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (dirFd >= 0) ::close(dirFd);
        int wake[2] = {-1, -1};
        // On failure the lock is closed last, after the socket, so the slot becomes free only when
        // this attempt has let go of it. A socket file left behind is removed by the slot's next
        // owner.
        if (!bound || ::chmod(socketPath.c_str(), 0600) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
            if (fd >= 0) ::close(fd);
            ::close(lockFd);
            return false;
        }
        link.slot = n;
        link.lockFd = lockFd;
        link.wakeWrite = wake[1];
        link.device = platform::DeviceRoot();
        // The thread now owns the socket and the pipe's read end. It gets the slot number by
        // value, because link.slot can change while it is still running.
        std::thread(ReceiveLoop, fd, wake[0], n).detach();
        return true;
    }
    return false;
}

// Looks the name up and appends it if it is new, all under one exclusive flock. If two processes
// register the same name together, the second waits and then finds the first one's line, so both
// get the same id. Returns 0 on failure or when the id range is used up.
UINT RegisterInDeviceTable(const std::wstring& name) {
    std::filesystem::path path = GuiRunDir() / "messages.tbl";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    UINT id = 0;
    if (::flock(fd, LOCK_EX) == 0) {
        std::string content;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<std::size_t>(got));
        MessageTable table = ParseMessageTable(content);
        id = table.Find(name);
        if (id == 0 && table.next <= kLastRegisteredMessage) {
            id = table.next;
            std::string line = FormatMessageLine(id, name);
            // A torn earlier line must not swallow this one.
            if (!content.empty() && content.back() != '\n') line.insert(line.begin(), '\n');
            // A short write counts as failure, so no id is given out that other processes could
            // not read back. The next append starts on a new line if a fragment remains.
            if (::lseek(fd, 0, SEEK_END) < 0 ||
                ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                id = 0;
            }
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return id;
}

}  // namespace

// The slot is taken on first need and then kept. Without a device, or when no slot can be had, the
// result is 0 and the next call tries again. The window lock must be held.
DWORD ProcessSlotLocked() {
    Link& link = TheLink();
    if (link.slot != 0) return link.slot;
    if (!platform::IsDeviceAttached()) return 0;
    return AcquireSlot(link) ? link.slot : 0;
}

// Window handles carry the slot number, so the slot may change only while this process has no
// windows; otherwise existing handles would point at a slot it no longer owns. This only releases:
// the next ProcessSlotLocked takes a slot on the new device.
void RefreshSlotForDeviceLocked() {
    Link& link = TheLink();
    if (link.slot == 0 || !Gui().windows.empty() || !platform::IsDeviceAttached()) return;
    if (link.device != platform::DeviceRoot()) ReleaseSlot(link);
}

// Asked at both ends: PostToOtherProcess uses it to report an error, and ReceiveLoop checks again
// because a datagram need not have come through that function. Below WM_USER only the listed
// messages pass.
bool MessageMayCrossProcesses(UINT message) {
    if (message >= WM_USER) return message <= 0xFFFF;
    switch (message) {
        case WM_NULL:
        case WM_CLOSE:
        case WM_COMMAND:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return true;
        default:
            return false;
    }
}

// True means that the datagram was queued, not that it was handled. A missing socket, a receiver
// that has ended and a full queue all give false, and MSG_DONTWAIT keeps a busy receiver from
// blocking the caller.
bool SendToSlot(DWORD slot, const void* data, std::size_t size) {
    if (slot == 0 || slot > kMaxSlot || !platform::IsDeviceAttached()) return false;
    std::filesystem::path path = GuiRunDir() / ("slot-" + std::to_string(slot) + ".sock");
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    int dirFd = -1;
    bool sent = SocketAddress(path, &addr, &dirFd) &&
                ::sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
                    static_cast<ssize_t>(size);
    if (dirFd >= 0) ::close(dirFd);
    ::close(fd);
    return sent;
}

// Success means only that the packet reached the other program's queue; the window is looked up
// there, later. Each failure sets the last error before returning false.
bool PostToOtherProcess(DWORD handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!MessageMayCrossProcesses(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    DWORD slot = SlotOfHandle(handle);
    if (slot == 0 || !platform::IsDeviceAttached()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::filesystem::path path = GuiRunDir() / ("slot-" + std::to_string(slot) + ".sock");
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    sockaddr_un addr{};
    int dirFd = -1;
    // The parameters travel as 64-bit values. lParam is widened as signed, so -1 arrives as -1.
    Packet packet{
        kPacketMagic, handle, message, 0, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
    bool sent = SocketAddress(path, &addr, &dirFd) &&
                ::sendto(fd, &packet, sizeof(packet), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
                    static_cast<ssize_t>(sizeof(packet));
    if (dirFd >= 0) ::close(dirFd);
    ::close(fd);
    if (!sent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

}  // namespace platform::gui

// Answers from this process's cache when it can, else from the device table, or from a local
// counter without a device. The cache lock is held throughout, so two threads cannot both allocate
// an id for one name.
UINT RegisterWindowMessageW(const wchar_t* name) {
    using namespace platform::gui;
    // A line break would split the name's line in the device table.
    if (name == nullptr || name[0] == L'\0' || std::wcslen(name) > 255 || std::wcspbrk(name, L"\r\n") != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Link& link = TheLink();
    std::wstring folded = FoldMessageName(name);
    std::lock_guard<std::mutex> guard(link.messagesLock);
    bool attached = platform::IsDeviceAttached();
    std::filesystem::path device = attached ? platform::DeviceRoot() : std::filesystem::path();
    if (device != link.messagesDevice) {
        link.messages.clear();
        link.messagesDevice = device;
    }
    auto it = link.messages.find(folded);
    if (it != link.messages.end()) return it->second;
    UINT id = 0;
    if (attached) {
        id = RegisterInDeviceTable(name);
    } else if (link.nextLocalMessage <= kLastRegisteredMessage) {
        id = link.nextLocalMessage++;
    }
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Only successes are remembered, so a name that failed is tried again on the next call.
    link.messages.emplace(folded, id);
    return id;
}
