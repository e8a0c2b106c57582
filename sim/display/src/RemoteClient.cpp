// The client side of the remote control, used by velto-sim.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "UnixSocket.h"
#include "sim_display/SimDisplay.h"

namespace sim_display {
namespace {

// True when run/display holds at least one file named frame-*.buf. A folder that is missing or
// cannot be opened sets ec and yields an empty loop, which counts as none.
bool ProgramsPublishPictures(const std::filesystem::path& device) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(device / "run" / "display", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".buf") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::filesystem::path RemoteSocketPath(const std::filesystem::path& device) {
    return device / "run" / "display" / "remote.sock";
}

// True means the exchange was complete, not that the request succeeded: a status of "error ..."
// also returns true, so callers must look at reply->status.
bool SendRemoteCommand(const std::filesystem::path& device, const std::string& request, RemoteReply* reply,
                       std::string* error) {
    *reply = RemoteReply{};
    std::filesystem::path path = RemoteSocketPath(device);
    sockaddr_un address{};
    int dirFd = -1;
    if (!MakeAddress(path, &address, &dirFd)) {
        *error = "cannot address " + path.string();
        return false;
    }
    int fd = -1;
    bool connected = false;
    int connectError = 0;
    // While the display passes from a program that ended to the next one there is a moment
    // without a server; a device with programs that publish a picture gets a short wait.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (;;) {
        // Each try takes a new socket, because the state of a socket after a failed connect is
        // unspecified.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        connectError = errno;
        // Waiting helps only while the socket file is missing (ENOENT) or has no listener
        // (ECONNREFUSED); another error ends the loop at once.
        if (connected || (connectError != ENOENT && connectError != ECONNREFUSED) ||
            std::chrono::steady_clock::now() >= giveUp || !ProgramsPublishPictures(device)) {
            break;
        }
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (dirFd >= 0) ::close(dirFd);
    if (!connected) {
        if (fd >= 0) ::close(fd);
        *error = "no display is running on " + device.string() + " (" + std::strerror(connectError) + ")";
        return false;
    }
    // One deadline covers the request, the status line and the pixels together, so a slow answer
    // cannot add up to more than these ten seconds of waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line = request + "\n";
    bool ok = WriteAll(fd, line.data(), line.size(), deadline) && ReadLine(fd, &reply->status, 4096, deadline);
    // Pixels follow only a successful screenshot; a ping has the same status form but nothing
    // after it.
    if (ok && reply->status.rfind("ok ", 0) == 0 && request == "screenshot") {
        std::istringstream in(reply->status.substr(3));
        long w = 0, h = 0;
        in >> w >> h;
        // The size is checked before memory is reserved for it: "ok 320 240" makes 307200 bytes,
        // the largest accepted size 64 MiB, and "ok 0 0" counts as an incomplete answer.
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            ok = false;
        } else {
            reply->payload.resize(static_cast<std::size_t>(w) * h * 4);
            ok = ReadExact(fd, reply->payload.data(), reply->payload.size(), deadline);
        }
    }
    ::close(fd);
    if (!ok) {
        *error = "the display did not answer completely";
        return false;
    }
    return true;
}

}  // namespace sim_display
