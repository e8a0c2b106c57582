/*
 * Serves text requests on a Unix socket and carries them out on the program in front. Start claims
 * the socket path and launches a thread running Serve, which takes one client at a time: it reads
 * a line, passes it to HandleRequest, writes the status and then any pixels. HandleRequest knows
 * nothing of sockets; it answers through the reply callback and the payload string. Stop wakes the
 * thread through a pipe and joins it before the descriptors are closed.
 */
#include "RemoteControl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "UnixSocket.h"
#include "platform/display.h"
#include "sim_display/SimDisplay.h"

namespace sim_display {
namespace {

constexpr std::size_t kMaxRequest = 4096;
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kReplyTime = std::chrono::seconds(10);

// Six characters at most keep the value within an int. A minus sign is accepted, so a click at -5
// parses here and is refused later as outside the display.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty() || text.size() > 6) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

std::string ResultText(platform::InputResult result, const std::string& where) {
    switch (result) {
        case platform::InputResult::Delivered:
            return "ok";
        case platform::InputResult::NoKeyboardTarget:
            return "error no window takes keyboard input";
        case platform::InputResult::NoWindowAt:
            return "error no window at " + where;
        case platform::InputResult::NotReached:
            break;
    }
    return "error the program in front of the display cannot be reached";
}

// Both screenshot and ping use this, so their sizes come from the same source; without pixels the
// payload stays untouched.
std::string Screenshot(bool withPixels, std::string* payload) {
    int w = 0, h = 0;
    platform::ReadDeviceFrame([&](const platform::DisplayFrame& f) {
        w = f.width;
        h = f.height;
        if (!withPixels) return;
        payload->resize(static_cast<std::size_t>(w) * h * 4);
        // Rows are copied one by one because the stride, counted in pixels, may exceed the width.
        // With a width of 300 and a stride of 320, each row gives 1200 bytes and the last 20
        // pixels are dropped, so the client gets W*H*4 bytes without gaps.
        for (int y = 0; y < h; ++y) {
            std::memcpy(payload->data() + static_cast<std::size_t>(y) * w * 4,
                        f.pixels + static_cast<std::size_t>(y) * f.stride, static_cast<std::size_t>(w) * 4);
        }
    });
    return "ok " + std::to_string(w) + " " + std::to_string(h);
}

}  // namespace

void HandleRequest(const std::string& request, const std::function<void(const std::string&)>& reply,
                   std::string* payload) {
    std::istringstream in(request);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return reply("error empty request");
    const std::string& verb = words[0];
    // The status goes out from inside SendDeviceInput's callback, not after the call returns; this
    // is what gives keys and touches their early answer.
    auto deliver = [&](const std::vector<platform::DeviceInput>& input, const std::string& where) {
        platform::SendDeviceInput(input, [&](platform::InputResult r) { reply(ResultText(r, where)); });
    };
    if (verb == "key") {
        if (words.size() < 2) return reply("error key needs at least one key name");
        std::vector<platform::DeviceInput> input;
        // All names are parsed before anything is sent, so an unknown name late in the list means
        // that none of the keys is pressed.
        for (std::size_t i = 1; i < words.size(); ++i) {
            KeyAction action;
            if (!ParseKeyName(words[i], &action)) return reply("error unknown key '" + words[i] + "'");
            AppendKeyInput(action, &input);
        }
        // The limit counts events, not names: an ordinary key adds two, a knob turn one.
        if (input.size() > platform::kMaxDeviceInput) return reply("error too many keys in one request");
        return deliver(input, "");
    }
    if (verb == "click") {
        int x = 0, y = 0;
        if (words.size() != 3 || !ParseInt(words[1], &x) || !ParseInt(words[2], &y)) {
            return reply("error click needs X Y");
        }
        // The size is read anew for each click, since the program in front may have changed. If no
        // frame is delivered, it stays 0 x 0 and every point is refused.
        int w = 0, h = 0;
        platform::ReadDeviceFrame([&](const platform::DisplayFrame& f) {
            w = f.width;
            h = f.height;
        });
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return reply("error " + words[1] + "," + words[2] + " is outside the display");
        }
        return deliver({platform::DeviceInput::Touch(x, y)}, words[1] + "," + words[2]);
    }
    if (verb == "screenshot" || verb == "ping") return reply(Screenshot(verb == "screenshot", payload));
    reply("error unknown request '" + verb + "'");
}

RemoteControl::~RemoteControl() { Stop(); }

bool RemoteControl::Start(const std::filesystem::path& socketPath) {
    // A second Start while serving keeps the present socket and ignores the new path.
    if (m_listen >= 0) return true;
    // The socket's folder is owner-only, so nobody else can reach it even in the moment
    // between bind and chmod.
    std::error_code ec;
    std::filesystem::create_directories(socketPath.parent_path(), ec);
    if (::chmod(socketPath.parent_path().c_str(), 0700) != 0) {
        std::fprintf(stderr, "velto display: cannot make %s private\n", socketPath.parent_path().c_str());
        return false;
    }
    sockaddr_un address{};
    int dirFd = -1;
    if (!MakeAddress(socketPath, &address, &dirFd)) {
        std::fprintf(stderr, "velto display: socket path %s is too long\n", socketPath.c_str());
        return false;
    }
    // A socket file whose server answers belongs to a live display of this device.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful connect is the test for a live server; a socket file left by a program that
    // ended refuses the connection and may be replaced.
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
        if (dirFd >= 0) ::close(dirFd);
        std::fprintf(stderr, "velto display: %s is served by another program; no remote control here\n",
                     socketPath.c_str());
        return false;
    }
    ::unlink(socketPath.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails on a path that already exists, hence the unlink before it. The address is last
    // used here, so dirFd can be closed next.
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (dirFd >= 0) ::close(dirFd);
    // The file's mode is set before listen, so no connection is accepted under wider rights.
    if (!bound || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "velto display: cannot serve %s: %s\n", socketPath.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_path = socketPath;
    // m_listen also marks the server as running, for Start and Stop; it is set before the thread
    // that polls it begins.
    m_listen = fd;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void RemoteControl::Stop() {
    // Makes Stop harmless before Start, after a failed Start and when called twice, as the
    // destructor does after an explicit Stop.
    if (m_listen < 0) return;
    char byte = 1;
    ssize_t ignored = ::write(m_wake[1], &byte, 1);
    (void)ignored;
    // Serve uses all three descriptors, so they are closed only after the join. A request in
    // progress is finished first, and Stop waits for it.
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = -1;
    m_wake[0] = m_wake[1] = -1;
    ::unlink(m_path.c_str());
}

void RemoteControl::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is looked at before the listener, so Stop wins over clients still waiting.
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        // Clients are served in turn, so this limit keeps a silent one from blocking the others
        // for good. It is closed without an answer.
        if (ReadLine(client, &request, kMaxRequest, std::chrono::steady_clock::now() + kRequestTime)) {
            std::string payload;
            bool answered = false;
            // The reply time starts once the request has been read and is shared by status and
            // pixels.
            auto deadline = std::chrono::steady_clock::now() + kReplyTime;
            HandleRequest(
                request,
                [&](const std::string& status) {
                    std::string line = status + "\n";
                    answered = WriteAll(client, line.data(), line.size(), deadline);
                },
                &payload);
            // Pixels go out only after a complete status line, since the client takes their length
            // from its W and H.
            if (answered && !payload.empty()) WriteAll(client, payload.data(), payload.size(), deadline);
        }
        ::close(client);
    }
}

}  // namespace sim_display
