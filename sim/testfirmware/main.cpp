// "TestFirmware.exe": a firmware program for tests and demonstrations of the shell's firmware
// phase. Each start appends a line to <device>/run/firmware.log,
//     start <n> pid <pid> tick <ms> counter <performance counter> program "<CE path>"
//           selftest <NrOfTests of the registry's self-test record, or -1> command line "<line>"
//           stores <files in the three data stores>
// keeps the number of starts in <device>/run/firmware-starts and ends as
// <device>/run/firmware-exit.txt says: blank-separated words, the n-th for the n-th start
// (the last one repeats; no file: exit code 0):
//     <code>            exit with this code (33 asks the shell for a restart)
//     <code>@<ms>       the same after <ms> milliseconds (scaled by VELTO_TIME_SCALE)
//     crash, kill       end by SIGKILL, as a program killed from outside does
//     segv              end by SIGSEGV, as a program that touches a wrong address does
//     term              receive SIGTERM, catch it and exit with 0
// The end is recorded as "end <n> exit <code>" before the program ends (not for the signals
// that end it).
// Like the firmware, a program that ends with any code but 33 first posts the registered
// message "VeltoShutdown" to the shell window named by the command line's first field (when
// not 0), so the shell shows its shutdown screen.
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/program.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform/winuser.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the firmware reads of the shell's self-test record: the number of tests.
long SelfTestCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, 0, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExW(key, L"NrOfTests", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long>(value) : -1;
}

volatile std::sig_atomic_t g_terminated = 0;
void OnTerminate(int) { g_terminated = 1; }

// The files of the three data stores: the shell's clean-up after the firmware lowers it.
long StoreFiles() {
    long files = 0;
    for (const char* store : {"DataLogger", "ScreenShots", "DemodWave"}) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(platform::DeviceFsRoot() / "NAND Flash" / store, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error)) ++files;
        }
    }
    return files;
}

int WinMain(HINSTANCE, HINSTANCE, wchar_t* commandLine, int) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const DWORD tick = GetTickCount();
    const std::filesystem::path run = platform::DeviceRunDir();

    unsigned long start = std::strtoul(ReadText(run / "firmware-starts").c_str(), nullptr, 10) + 1;
    {
        std::ofstream count(run / "firmware-starts", std::ios::trunc | std::ios::binary);
        count << start << "\n";
    }
    std::ofstream log(run / "firmware.log", std::ios::app | std::ios::binary);
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    log << "start " << start << " pid " << GetCurrentProcessId() << " tick " << tick << " counter "
        << counter.QuadPart << " program \"" << PLAT_WideToUtf8(program) << "\" selftest " << SelfTestCount()
        << " command line \"" << PLAT_WideToUtf8(commandLine != nullptr ? commandLine : L"")
        << "\" stores " << StoreFiles() << "\n";
    log.flush();

    std::vector<std::string> words;
    std::istringstream plan(ReadText(run / "firmware-exit.txt"));
    for (std::string word; plan >> word;) words.push_back(word);
    const std::string word = words.empty() ? "0" : words[start - 1 < words.size() ? start - 1 : words.size() - 1];

    if (word == "crash" || word == "kill" || word == "segv") {
        log.close();
        // Whatever handler a runtime installed, the signal ends the program.
        const int signal = word == "segv" ? SIGSEGV : SIGKILL;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    if (word == "term") {
        std::signal(SIGTERM, &OnTerminate);
        std::raise(SIGTERM);
        while (g_terminated == 0) Sleep(1);
        log << "end " << start << " exit 0 after SIGTERM\n";
        return 0;
    }
    const std::size_t at = word.find('@');
    const int code = std::atoi(word.substr(0, at).c_str());
    if (at != std::string::npos) Sleep(static_cast<DWORD>(std::strtoul(word.c_str() + at + 1, nullptr, 10)));
    const unsigned long window = std::wcstoul(commandLine != nullptr ? commandLine : L"", nullptr, 10);
    if (code != 33 && window != 0) {
        PostMessageW(UlongToHwnd(static_cast<DWORD>(window)), RegisterWindowMessageW(L"VeltoShutdown"), 0, 0);
    }
    log << "end " << start << " exit " << code << "\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, &WinMain); }
