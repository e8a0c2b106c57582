// Host thread and process numbers, the same the platform's GetCurrentThreadId and
// GetCurrentProcessId report.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/windef.h"

namespace platform::gui {

inline DWORD CurrentThreadId() {
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

inline DWORD CurrentProcessId() { return static_cast<DWORD>(::getpid()); }

}  // namespace platform::gui
