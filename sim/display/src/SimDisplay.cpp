/*
 * Provides the display back-end that decides whether this program shows the device, and reads its
 * options from the environment and command line. InstallDisplay registers a SimDisplayBackend; its
 * Open either opens a window directly or competes for the device's lock file. The winner opens the
 * window and starts the remote control, while a loser retries in the Standby thread until it wins
 * or Close stops it. m_lock guards m_stop, m_holdFd and m_window, which are shared between the
 * caller and that thread.
 */
#include "sim_display/SimDisplay.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "RemoteControl.h"
#include "SdlWindow.h"
#include "platform/device.h"
#include "platform/display.h"

namespace sim_display {
namespace {

// On an attached device one program at a time is the device's display: it holds
// <device>/run/display/display.lock, opens the SDL window (when its options ask for one)
// and serves the remote control; both show and reach the program in front. The others wait
// and the first to get the lock takes over when the holder ends.
class SimDisplayBackend final : public platform::DisplayBackend {
public:
    explicit SimDisplayBackend(const DisplayOptions& options) : m_options(options) {}

    bool Open(int width, int height) override {
        m_width = width;
        m_height = height;
        // Without remote control or an attached device there is nothing to share, so the window
        // opens without the lock.
        if (!m_options.remoteControl || !platform::IsDeviceAttached()) {
            OpenWindow();
            return true;
        }
        m_device = platform::DeviceRoot();
        // The sizes and m_device are set before this thread starts, so it can read them without
        // m_lock. Failing to get the lock is no error: Open still returns true.
        if (!TryToHold()) m_standby = std::thread([this] { Standby(); });
        return true;
    }

    void FrameChanged(const RECT&) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_window) m_window->Invalidate();
    }

    void Close() override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        // The standby thread may be in the middle of taking over, so it is joined before the
        // remote control and window it could create are torn down.
        if (m_standby.joinable()) m_standby.join();
        m_remote.Stop();
        std::unique_ptr<SdlWindow> window;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Moved out under the lock but destroyed outside it: the destructor joins the window's
            // thread, and FrameChanged need not wait for that.
            window = std::move(m_window);
        }
        window.reset();
        // The next program of the device may take the display now.
        std::lock_guard<std::mutex> guard(m_lock);
        // Closing the descriptor releases the lock. It comes last because a successor that still
        // found this program's socket answering would run without remote control.
        if (m_holdFd >= 0) ::close(m_holdFd);
        m_holdFd = -1;
    }

    bool WindowOpen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_window != nullptr;
    }

    bool Holding() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_holdFd >= 0;
    }

private:
    void OpenWindow() {
        auto set = [](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr && *value != '\0';
        };
        // Auto wants a window only when a desktop variable is set and not empty; Sdl tries in any
        // case.
        bool wantSdl = m_options.mode == Mode::Sdl || (m_options.mode == Mode::Auto && (set("DISPLAY") || set("WAYLAND_DISPLAY")));
        if (!wantSdl) return;
        std::string title = "Velto display";
        if (platform::IsDeviceAttached()) title += " - " + platform::DeviceRoot().filename().string();
        std::string error;
        std::unique_ptr<SdlWindow> window = SdlWindow::Open(m_width, m_height, m_options.scale, title, &error);
        if (!window) std::fprintf(stderr, "velto display: no window (%s); running headless\n", error.c_str());
        // The window is opened before m_lock is taken, so a slow start does not block
        // FrameChanged. On failure a null pointer is stored and the program runs on without a
        // window.
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = std::move(window);
    }

    // True when this program is (now) the device's display.
    bool TryToHold() {
        std::filesystem::path dir = m_device / "run" / "display";
        ::mkdir(dir.c_str(), 0700);
        std::filesystem::path lockPath = dir / "display.lock";
        // O_CLOEXEC keeps programs started from here from inheriting the descriptor and with it
        // the lock. O_NOFOLLOW refuses a symbolic link in place of the lock file.
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        // The kernel drops a flock when its last descriptor closes, even after a crash, so the
        // file left behind does not block the next program.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_holdFd = fd;
        }
        OpenWindow();
        // The result is not used: if the socket cannot be served, this program still holds the
        // display.
        m_remote.Start(RemoteSocketPath(m_device));
        return true;
    }

    void Standby() {
        std::unique_lock<std::mutex> lk(m_lock);
        while (!m_stop) {
            // Tries again about every 25 ms, since nothing signals that another process has
            // released the lock; Close cuts the wait short.
            m_wake.wait_for(lk, std::chrono::milliseconds(25));
            if (m_stop) return;
            // TryToHold and OpenWindow lock m_lock themselves, so calling them with it held would
            // deadlock.
            lk.unlock();
            bool holding = TryToHold();
            lk.lock();
            if (holding) return;
        }
    }

    DisplayOptions m_options;
    int m_width = 0;
    int m_height = 0;
    std::filesystem::path m_device;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_standby;
    int m_holdFd = -1;
    std::unique_ptr<SdlWindow> m_window;
    RemoteControl m_remote;
};

// Lives until the process ends: the display may be in use until then.
SimDisplayBackend* g_backend = nullptr;

Mode ParseMode(const char* text, Mode fallback) {
    if (text == nullptr) return fallback;
    if (std::strcmp(text, "sdl") == 0) return Mode::Sdl;
    if (std::strcmp(text, "headless") == 0) return Mode::Headless;
    if (std::strcmp(text, "auto") == 0) return Mode::Auto;
    // Any other text, an empty value included, is reported and the fallback used.
    std::fprintf(stderr, "velto display: VELTO_DISPLAY=%s is not sdl, headless or auto\n", text);
    return fallback;
}

int ParseScale(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The whole text must be a number: "3" is taken, while "2x", "0" and "9" leave the fallback.
    if (end == text || *end != '\0' || v < 1 || v > 8) {
        std::fprintf(stderr, "velto display: scale '%s' is not 1..8\n", text);
        return fallback;
    }
    return static_cast<int>(v);
}

}  // namespace

DisplayOptions OptionsFromEnvironment() {
    DisplayOptions options;
    options.mode = ParseMode(std::getenv("VELTO_DISPLAY"), Mode::Auto);
    options.scale = ParseScale(std::getenv("VELTO_DISPLAY_SCALE"), 1);
    return options;
}

// Starts from the environment, so command line options override it and later ones override earlier
// ones. Recognised options are removed: "prog --sdl a --scale 2 b" becomes "prog a b" with *argc
// 3. A --scale without a value stays in place for the caller.
DisplayOptions OptionsFromCommandLine(int* argc, char** argv) {
    DisplayOptions options = OptionsFromEnvironment();
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.mode = Mode::Headless;
        } else if (std::strcmp(argv[i], "--sdl") == 0) {
            options.mode = Mode::Sdl;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < *argc) {
            options.scale = ParseScale(argv[++i], options.scale);
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    // Keeps the rule that argv ends with a null pointer after the list has shrunk.
    argv[kept] = nullptr;
    return options;
}

bool InstallDisplay(const DisplayOptions& options) {
    if (platform::DisplayIsUp()) return false;
    auto* backend = new SimDisplayBackend(options);
    // The platform gets a bare pointer while ownership stays here: a refused back-end is deleted
    // at once, an accepted one is kept in g_backend. The old one is deleted only after the new one
    // is installed.
    if (!platform::InstallDisplayBackend(backend)) {
        delete backend;
        return false;
    }
    // A previous back-end was closed with its display (or never opened).
    delete g_backend;
    g_backend = backend;
    return true;
}

bool SdlWindowOpen() { return g_backend != nullptr && g_backend->WindowOpen(); }

bool HoldsDeviceDisplay() { return g_backend != nullptr && g_backend->Holding(); }

// Call this before other threads are started: a new thread inherits the signal mask, and one
// started earlier could still take the signal in the default way.
void CloseOnInterrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    // The set is captured by value because the detached thread outlives this function.
    std::thread([set] {
        for (int count = 0;; ++count) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            // The first signal asks for an orderly close; a second one, or a request that is
            // refused, ends the process without cleanup. The exit code follows the shell's custom:
            // 130 for SIGINT (2), 143 for SIGTERM (15).
            if (count > 0 || !platform::RequestClose()) std::_Exit(128 + signal);
        }
    }).detach();
}

}  // namespace sim_display
