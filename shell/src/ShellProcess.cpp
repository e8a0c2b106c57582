#include <cstring>

#include "shell/Shell.h"

bool SHELL_StartProcess(const wchar_t* programPath, wchar_t* commandLine) {
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof(startup));
    startup.cb = SHELL_STARTUPINFO_SIZE;
    g_piFirmware = PROCESS_INFORMATION{};
    const BOOL created = CreateProcessW(programPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &g_piFirmware);
    // The reason of a failed start is of no use to the shell: it goes on either way.
    (void)GetLastError();
    return created != FALSE;
}
