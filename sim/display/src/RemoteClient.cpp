// The client side of the remote control, used by velto-sim.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "UnixSocket.h"
#include "sim_display/SimDisplay.h"

namespace sim_display {

std::filesystem::path RemoteSocketPath(const std::filesystem::path& device) {
    return device / "run" / "display" / "remote.sock";
}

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
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    int connectError = errno;
    if (dirFd >= 0) ::close(dirFd);
    if (!connected) {
        if (fd >= 0) ::close(fd);
        *error = "no display is running on " + device.string() + " (" + std::strerror(connectError) + ")";
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line = request + "\n";
    bool ok = WriteAll(fd, line.data(), line.size(), deadline) && ReadLine(fd, &reply->status, 4096, deadline);
    if (ok && reply->status.rfind("ok ", 0) == 0 && request == "screenshot") {
        std::istringstream in(reply->status.substr(3));
        long w = 0, h = 0;
        in >> w >> h;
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
