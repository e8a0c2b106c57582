#include "platform/debug.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/device.h"
#include "platform/text.h"
#include "platform/time.h"

namespace {

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the debug outputs never fail their caller
        done += static_cast<std::size_t>(n);
    }
}

// One write of the whole text with O_APPEND, so that lines of several processes never
// interleave inside a call. False when there is no device to write to.
bool AppendToRunFile(const char* name, const std::string& text) {
    if (!platform::IsDeviceAttached()) {
        return false;
    }
    std::string path = (platform::DeviceRunDir() / name).string();
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    WriteAll(fd, text);
    close(fd);
    return true;
}

bool CopyDebugToStderr() {
    static const bool copy = [] {
        const char* value = std::getenv("VELTO_DEBUG_STDERR");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return copy;
}

void WriteConsole(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::atomic<platform::KeyEventSink> g_keySink{nullptr};

}  // namespace

void platform::SetKeyEventSink(KeyEventSink sink) { g_keySink.store(sink); }

void OutputDebugStringW(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return;
    }
    std::string utf8 = PLAT_WideToUtf8(text);
    // Without a device the text would be lost; standard error is the nearest debugger.
    if (!AppendToRunFile("debug.log", utf8) || CopyDebugToStderr()) {
        WriteAll(STDERR_FILENO, utf8);
    }
}

void PLAT_ConsoleWrite(const wchar_t* text) {
    if (text != nullptr) {
        WriteConsole(PLAT_WideToUtf8(text));
    }
}

void PLAT_ConsolePrintf(const wchar_t* format, ...) {
    if (format == nullptr) {
        return;
    }
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    bool truncated = false;
    std::size_t n = PLAT_FormatW(line, sizeof(line) / sizeof(line[0]), format, args, &truncated);
    va_end(args);
    if (!truncated) {
        WriteConsole(PLAT_WideToUtf8(std::wstring_view(line, n)));
        return;
    }
    // A long line: format again at its full length rather than cut it.
    std::wstring whole(4 * sizeof(line) / sizeof(line[0]), L'\0');
    for (;;) {
        va_start(args, format);
        n = PLAT_FormatW(whole.data(), whole.size(), format, args, &truncated);
        va_end(args);
        if (!truncated || whole.size() >= (std::size_t(1) << 22)) break;
        whole.resize(whole.size() * 2);
    }
    WriteConsole(PLAT_WideToUtf8(std::wstring_view(whole.data(), n)));
}

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, DWORD_PTR) {
    using platform::KeyEventSink;
    char line[96];
    std::snprintf(line, sizeof(line), "%lu %02X %s%s%s\n", static_cast<unsigned long>(GetTickCount()),
                  static_cast<unsigned>(virtualKey), (flags & KEYEVENTF_KEYUP) ? "up" : "down",
                  (flags & KEYEVENTF_EXTENDEDKEY) ? " extended" : "", (flags & KEYEVENTF_SILENT) ? " silent" : "");
    AppendToRunFile("keys.log", line);

    if (virtualKey == VK_OFF && !(flags & KEYEVENTF_KEYUP)) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char power[96];
        std::snprintf(power, sizeof(power), "power-off %04u-%02u-%02u %02u:%02u:%02u.%03u pid %ld\n", now.wYear,
                      now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                      static_cast<long>(getpid()));
        AppendToRunFile("power.log", power);
    }
    // VK_OFF switches the device off; it is no key for a window.
    KeyEventSink sink = g_keySink.load();
    if (virtualKey != VK_OFF && sink != nullptr) sink(virtualKey, scanCode, flags);
}
