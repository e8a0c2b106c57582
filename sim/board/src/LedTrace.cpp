/*
 * Keeps a shared text log of LED writes and recovers the LED levels from its end. TakeOver reads
 * the last line back, unless the power log shows a switch-off since then; Write appends one line
 * per pin change and opens the file on first use. Both work on the path that File returns, and
 * TakeOver depends on the exact wording that Write prints.
 */
#include "LedTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/device.h"

namespace sim_board {
namespace {

// The program's name as the device knows it ("VeltoShell.exe"), else the host's.
std::string ProgramName() {
    const char* ce = std::getenv("VELTO_CE_PROGRAM");
    std::string name = ce != nullptr ? ce : "";
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) name = program_invocation_short_name;
    for (char& c : name) {
        // Blanks become underscores so that the name stays a single field in the space-separated
        // line.
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = '_';
    }
    // The cap keeps a long program name from overflowing the line buffer in Write, which would
    // drop the line.
    return name.substr(0, 64);
}

bool ModifiedNs(const std::filesystem::path& file, long long* ns) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    *ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

std::filesystem::path LedTrace::File(const std::filesystem::path& deviceRoot) { return deviceRoot / "run" / "leds.log"; }

LedTrace::~LedTrace() {
    if (m_fd >= 0) ::close(m_fd);
}

bool LedTrace::TakeOver(bool* red, bool* green) {
    const std::filesystem::path file = File(m_root);
    long long traced = 0, switchedOff = 0;
    if (!ModifiedNs(file, &traced)) return false;
    // Equal times count as switched off. If power.log cannot be examined, the trace is used.
    if (ModifiedNs(m_root / "run" / "power.log", &switchedOff) && switchedOff >= traced) return false;
    const int fd = platform::OpenBelowDevice(m_root, file, O_RDONLY);
    if (fd < 0) return false;
    // The last line is short; its end is enough.
    char tail[256];
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Lines from Write have at most 191 characters, so the final 255 bytes hold the whole last
    // line.
    const off_t from = size > static_cast<off_t>(sizeof tail - 1) ? size - static_cast<off_t>(sizeof tail - 1) : 0;
    ssize_t n = size > 0 ? ::pread(fd, tail, sizeof tail - 1, from) : 0;
    ::close(fd);
    if (n <= 0) return false;
    tail[n] = '\0';
    // The closing newline must go first, or strrchr would find it and leave an empty last line.
    if (tail[n - 1] == '\n') tail[--n] = '\0';
    const char* line = std::strrchr(tail, '\n');
    line = line != nullptr ? line + 1 : tail;
    const char* state = std::strstr(line, "-> LED_SR=");
    unsigned r = 0, g = 0;
    // Both levels must be present and be 0 or 1. The outputs are assigned only after this check,
    // so a false result leaves them unchanged.
    if (state == nullptr || std::sscanf(state, "-> LED_SR=%1u LED_SG=%1u", &r, &g) != 2 || r > 1 || g > 1) return false;
    *red = r != 0;
    *green = g != 0;
    return true;
}

void LedTrace::Write(const char* pin, bool level, bool red, bool green) {
    // After one failed open, later calls return at once instead of trying again.
    if (m_failed) return;
    if (m_fd < 0) {
        const std::filesystem::path file = File(m_root);
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        m_fd = platform::OpenBelowDevice(m_root, file, O_WRONLY | O_CREAT | O_APPEND);
        if (m_fd < 0) {
            // An aid for the user: the LEDs work without it.
            m_failed = true;
            return;
        }
    }
    static const std::string program = ProgramName();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    char line[192];
    const int length = std::snprintf(line, sizeof line, "%lld pid %d %s %s=%d -> LED_SR=%d LED_SG=%d\n", ms,
                                     static_cast<int>(::getpid()), program.c_str(), pin, level ? 1 : 0, red ? 1 : 0,
                                     green ? 1 : 0);
    // A line that did not fit was cut short and lacks its newline; it is dropped, as it would run
    // into the next one.
    if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
    // One write per line: O_APPEND keeps the lines of several programs whole.
    ssize_t written;
    do {
        written = ::write(m_fd, line, static_cast<std::size_t>(length));
    } while (written < 0 && errno == EINTR);
}

}  // namespace sim_board
