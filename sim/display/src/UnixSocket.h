// Local stream sockets of the remote control.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace sim_display {

// The address of `path`. Paths longer than an address holds are reached through the
// folder's descriptor (/proc/self/fd/<n>/<name>); *dirFd then holds it and the caller closes
// it after bind or connect.
bool MakeAddress(const std::filesystem::path& path, sockaddr_un* address, int* dirFd);

// Writes all bytes / reads exactly `size` bytes or up to a line end, each within the
// deadline. False on error, end of stream or time-out.
bool WriteAll(int fd, const void* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
bool ReadExact(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
// Reads one line (without its "\n") of at most `limit` bytes.
bool ReadLine(int fd, std::string* line, std::size_t limit, std::chrono::steady_clock::time_point deadline);

}  // namespace sim_display
