/*
 * Starts other programs for the shell, waits for the firmware's end and loads the SD host driver.
 * SHELL_StartFirmware reads a program path from a startup file, starts it with the self-test
 * results on the command line, and tries the next file if that fails. The process handles stay in
 * g_piFirmware, where SHELL_WaitFirmwareEnd finds and closes them.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "diagnostics/Diag.h"
#include "platform/debug.h"
#include "platform/driver.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "shell/Shell.h"

namespace {

bool IsTrimmed(char c) {
    // The character functions are undefined for negative values, which a plain char above 127 can
    // have.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isspace(u) != 0 || std::iscntrl(u) != 0;
}

}  // namespace

// Overwrites g_piFirmware without closing what it held, so earlier handles must be closed before
// the call. After a successful start the caller has to see to the new ones.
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

// Returns true as soon as the file could be opened, even if its first line is empty or cannot be
// converted; path is then an empty string. The buffer needs MAX_PATH characters.
bool SHELL_ReadStartupFile(const wchar_t* cePath, wchar_t* path) {
    path[0] = L'\0';
    std::FILE* file = _wfopen(cePath, L"rt");
    if (file == nullptr) {
        return false;
    }
    char line[SHELL_STARTUP_LINE_BYTES] = {};
    if (std::fgets(line, SHELL_STARTUP_LINE_BYTES, file) == nullptr) {
        line[0] = '\0';
    }
    std::fclose(file);

    std::size_t end = std::strlen(line);
    while (end > 0 && IsTrimmed(line[end - 1])) --end;
    line[end] = '\0';
    std::size_t begin = 0;
    while (line[begin] != '\0' && IsTrimmed(line[begin])) ++begin;

    // At most 259 bytes give at most 259 characters in a single-byte code page.
    const std::size_t converted = PLAT_mbstowcs(path, line + begin, MAX_PATH);
    if (converted == static_cast<std::size_t>(-1)) {
        path[0] = L'\0';
    } else {
        path[converted < MAX_PATH ? converted : MAX_PATH - 1] = L'\0';
    }
    return true;
}

bool SHELL_StartFirmware(const wchar_t* resultText, const wchar_t* recordText) {
    wchar_t commandLine[SHELL_FIRMWARE_CMDLINE_CHARS];
    // The window handle as a decimal number, then both results: handle 4660 with the texts "0" and
    // "1" gives " 4660,0,1". Without a window the first number is 0.
    StringCchPrintfW(commandLine, SHELL_FIRMWARE_CMDLINE_CHARS, L" %lu,%s,%s",
                     static_cast<unsigned long>(HandleToUlong(g_hMainWnd.load())), resultText, recordText);

    const wchar_t* const places[] = {SHELL_STARTUP_FILE_AUTOSTART, SHELL_STARTUP_FILE_WINDOWS};
    for (const wchar_t* place : places) {
        // A device booted for its application ignores the network's auto-start.
        if (place == SHELL_STARTUP_FILE_AUTOSTART && g_eAppMode == APPMODE_APPLICATION) continue;
        wchar_t program[MAX_PATH];
        if (!SHELL_ReadStartupFile(place, program)) continue;
        if (SHELL_StartProcess(program, commandLine)) return true;
    }
    return false;
}

// Blocks until the firmware ends. True means it asked for a restart, and both sequences then
// evaluate, store and start again.
bool SHELL_WaitFirmwareEnd() {
    if (g_piFirmware.hProcess == nullptr) {
        return false;
    }
    WaitForSingleObject(g_piFirmware.hProcess, INFINITE);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(g_piFirmware.hProcess, &exitCode);
    // The firmware is over: its handles are of no further use.
    CloseHandle(g_piFirmware.hProcess);
    if (g_piFirmware.hThread != nullptr) CloseHandle(g_piFirmware.hThread);
    g_piFirmware.hProcess = nullptr;
    g_piFirmware.hThread = nullptr;
    return exitCode == SHELL_FIRMWARE_RESTART;
}

void SHELL_LoadSdHostDriver() {
    OutputDebugStringW(L"*** Start loading driver\r\n");
    HANDLE driver = ActivateDeviceEx(SHELL_SD_HOST_DRIVER_KEY, nullptr, 0, nullptr);
    wchar_t line[96];
    if (driver == nullptr || driver == INVALID_HANDLE_VALUE) {
        StringCchPrintfW(line, 96, L"*** loading failed: LastError = %d\r\n", static_cast<int>(GetLastError()));
    } else {
        StringCchPrintfW(line, 96, L"*** loading sucessful:  Handle = 0x%08X\r\n",
                         static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(driver)));
    }
    OutputDebugStringW(line);
    OutputDebugStringW(L"*** Stop loading driver\r\n");
}
