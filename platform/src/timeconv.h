// Conversions between host time stamps and CE FILETIMEs, shared by the clock and the file
// layer.
#pragma once

#include <cstdint>

#include "platform/time.h"

namespace platform::detail {

// 100 ns units between 1 January 1601 and 1 January 1970.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

inline FILETIME ToFileTime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

inline std::uint64_t FromFileTime(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Seconds and nanoseconds since 1970 (UTC); times before 1601 clamp to 0.
FILETIME UnixToFileTime(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace platform::detail
