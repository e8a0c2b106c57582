// Internals of driver routing used by the file layer.
#pragma once

#include "platform/windef.h"

namespace platform::detail {

// CreateFileW on a stream-driver name: a handle to a new instance of the installed
// back-end's driver, or INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenDriverHandle(const wchar_t* name, DWORD access, DWORD share, DWORD flags);

}  // namespace platform::detail
