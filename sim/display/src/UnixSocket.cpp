/*
 * Builds socket addresses and moves bytes over a descriptor under an absolute deadline. ReadLine
 * goes through ReadExact, which like WriteAll waits in Wait before each transfer, so a peer that
 * delivers in small pieces does not extend the total time.
 */
#include "UnixSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim_display {
namespace {

int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamped to 0 because poll takes a negative time-out as endless. A remainder below 1 ms is
    // cut to 0 as well.
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool Wait(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, MillisLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        // Hang-up and error count as ready, so the send or recv that follows reports the outcome.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

}  // namespace

bool MakeAddress(const std::filesystem::path& path, sockaddr_un* address, int* dirFd) {
    *dirFd = -1;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::string text = path.string();
    // The terminating zero must fit too: Linux's 108-byte sun_path takes 107 characters directly.
    if (text.size() >= sizeof(address->sun_path)) {
        *dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*dirFd < 0) return false;
        text = "/proc/self/fd/" + std::to_string(*dirFd) + "/" + path.filename().string();
        if (text.size() >= sizeof(address->sun_path)) return false;
    }
    std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!Wait(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL makes a closed peer an error return, where SIGPIPE would end the process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExact(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        if (!Wait(fd, POLLIN, deadline)) return false;
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadLine(int fd, std::string* line, std::size_t limit, std::chrono::steady_clock::time_point deadline) {
    line->clear();
    for (;;) {
        char c = 0;
        // Reading single bytes leaves whatever follows the line in the socket for the next read.
        if (!ReadExact(fd, &c, 1, deadline)) return false;
        if (c == '\n') return true;
        // Tested after the line end, so a line of exactly `limit` bytes still passes.
        if (line->size() >= limit) return false;
        line->push_back(c);
    }
}

}  // namespace sim_display
