// The bus trace: every driver call as one line of <device>/run/board.log, as an engineer
// would watch it on a bus analyser. On when board.ini asks for it ([Trace] Enabled) or the
// environment variable VELTO_BOARD_TRACE is 1 (read once, when the board is made). Lines of
// all programs of the device go to the same file, each written in one piece.
#pragma once

#include <filesystem>
#include <string>

namespace sim_board {

struct DriverCallRecord;

class BusTrace {
public:
    explicit BusTrace(std::filesystem::path file) : m_file(std::move(file)) {}
    ~BusTrace();
    BusTrace(const BusTrace&) = delete;
    BusTrace& operator=(const BusTrace&) = delete;

    void Write(const DriverCallRecord& record);
    const std::filesystem::path& File() const { return m_file; }

private:
    std::filesystem::path m_file;
    int m_fd = -1;
    bool m_failed = false;
};

// True when VELTO_BOARD_TRACE asks for the trace.
bool TraceRequestedByEnvironment();

// Bytes as "AA 19 80".
std::string HexBytes(const unsigned char* data, std::size_t length);

}  // namespace sim_board
