// Fuzz target: the first line of "startup.txt", which names the program the shell starts.
// Whatever the file holds, the path is terminated inside MAX_PATH and trimmed at both ends.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include "platform_testing/TempDevice.h"
#include "shell/Shell.h"

namespace {

bool Trimmed(wchar_t c) { return c < 0x80 && (c <= 0x20 || c == 0x7F); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform_testing::TempDevice device;
    device.WriteFile(L"\\Windows\\startup.txt", std::string(reinterpret_cast<const char*>(data), size));
    wchar_t path[MAX_PATH];
    if (!SHELL_ReadStartupFile(L"\\Windows\\startup.txt", path)) __builtin_trap();
    const std::size_t length = wcsnlen(path, MAX_PATH);
    if (length >= MAX_PATH) __builtin_trap();
    if (length > 0 && (Trimmed(path[0]) || Trimmed(path[length - 1]))) __builtin_trap();
    return 0;
}
