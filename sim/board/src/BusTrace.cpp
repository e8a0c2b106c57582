#include "BusTrace.h"

#include "platform/device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "sim_board/SimulatedBoard.h"

namespace sim_board {

bool TraceRequestedByEnvironment() {
    const char* value = std::getenv("VELTO_BOARD_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string HexBytes(const unsigned char* data, std::size_t length) {
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", data[i]);
        text += part;
    }
    return text;
}

BusTrace::~BusTrace() {
    if (m_fd >= 0) ::close(m_fd);
}

void BusTrace::Write(const DriverCallRecord& record) {
    if (m_failed) return;
    if (m_fd < 0) {
        std::error_code ec;
        std::filesystem::create_directories(m_file.parent_path(), ec);
        // <device>/run/board.log, opened below the device folder: no link leads it out.
        m_fd = platform::OpenBelowDevice(m_file.parent_path().parent_path(), m_file, O_WRONLY | O_CREAT | O_APPEND);
        if (m_fd < 0) {
            // The trace is an aid; a board whose log cannot be written keeps working.
            m_failed = true;
            return;
        }
    }
    // Milliseconds of the host's monotonic clock, so that the lines of the shell and of
    // the firmware compare.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "%lld pid %d %-4s ", ms, static_cast<int>(::getpid()), record.driver.c_str());
    line = head;
    // I2C transfers show as bus traffic; every other control call names its code first.
    if (record.code != 0 && !(record.bus != 0 && !record.messages.empty())) {
        char code[16];
        std::snprintf(code, sizeof code, "[0x%06X] ", record.code);
        line += code;
    }
    line += record.request;
    line += " -> ";
    line += record.answer;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace sim_board
