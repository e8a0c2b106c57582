// velto-sim boot DIR [--timeout SECONDS] [--screenshots FOLDER]: boots a device by starting
// its shell.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"
#include "StageShots.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "sim_board/SimulatedBoard.h"

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: velto-sim boot DIR [--timeout SECONDS] [--screenshots FOLDER]\n"
    "\n"
    "Boots the simulated device in DIR as the operating system does: starts\n"
    "\"\\NAND Flash\\VeltoShell.exe\" with VELTO_DEVICE=DIR and passes its console output\n"
    "through. When the shell ends, prints its exit code, whether the device was switched off\n"
    "(run/power.log got a line during this boot), the self-test result as the registry record\n"
    "\"_SelfTest\" holds it for the firmware (all passed, or each failed test with its error\n"
    "code and step) and the last lines of the trace log, found where the shell opens it (the\n"
    "log directory of the product's global parameters).\n"
    "\n"
    "  --timeout SECONDS     kill the shell if it still runs after SECONDS, report, exit 1\n"
    "  --screenshots FOLDER  write a picture of each stage of the display to FOLDER\n"
    "                        (NN-<seconds>.png: a new screen, the results, a message; not\n"
    "                        every step of a progress bar) and list them at the end\n"
    "\n"
    "Exit status: 0 when the shell ran to its end: exit code 0 (whatever the self-test found)\n"
    "or 2 (run mode Shell). 1 when it did not: it could not be started, ended with any other\n"
    "exit code (it could not attach its device or board, or it crashed: a shell killed by a\n"
    "signal reads 128 + the signal) or was killed at the time-out; one line on standard\n"
    "error says which. 2 on a usage error.\n";

const wchar_t* const kShellProgram = L"\\NAND Flash\\VeltoShell.exe";
constexpr std::size_t kTraceLines = 10;
// The CPU module EEPROM hangs on bus 2 at address 0x52.
constexpr int kEepromBus = 2;
constexpr std::uint8_t kEepromAddress = 0x52;
// One million seconds are 1e9 ms, which still fits a 32-bit DWORD and stays below INFINITE.
constexpr double kMaxTimeoutSeconds = 1e6;
// The exit codes of a shell that ran to its end: 0 after every boot (a failed self-test is the
// device working), 2 in run mode Shell. Any other code is a shell that never got going or
// died.
constexpr DWORD kShellEnded = 0;
constexpr DWORD kShellModeEnded = 2;
// A process killed by a signal reads 128 + the signal (up to the real-time signals).
constexpr DWORD kFirstSignalCode = 129;
constexpr DWORD kLastSignalCode = 128 + 64;

// Code 139 reads as signal 11, since 139 - 128 = 11; a code outside 129 to 192, such as 1, is
// given without a signal.
std::string AbnormalEnd(DWORD exitCode) {
    std::string text = "VeltoShell ended abnormally with exit code " + std::to_string(exitCode);
    if (exitCode >= kFirstSignalCode && exitCode <= kLastSignalCode) {
        text += " (killed by signal " + std::to_string(exitCode - 128) + ")";
    }
    return text;
}

// Counts line ends, so a last line without one is not included. Run compares the count from before
// the boot with the one after it.
std::size_t CountLines(const fs::path& path) {
    std::size_t lines = 0;
    for (char c : ReadWholeFile(path)) {
        if (c == '\n') ++lines;
    }
    return lines;
}

// The product name the shell read from the CPU module EEPROM: the stored record's when it is
// valid and the chip answers, else empty (which selects the product "unknown"). Read from
// the image, so that no driver call of the tool lands in the board's trace.
std::wstring ProductNameAsTheShellRead() {
    std::string error;
    std::unique_ptr<sim_board::SimulatedBoard> board = sim_board::SimulatedBoard::FromDevice(platform::DeviceRoot(), &error);
    if (!board) return L"";
    const sim_board::BoardConfig config = board->Config();
    // A chip or driver that is absent or set to fail gives no name, even if the image file holds a
    // valid record.
    if (!config.cpuEeprom.chip.present || config.cpuEeprom.chip.fails || !config.i2c[1].driver.present ||
        config.i2c[1].driver.fails) {
        return L"";
    }
    bool ok = false;
    const fs::path image = board->EepromFilePath(kEepromBus, kEepromAddress);
    const std::string bytes = image.empty() ? std::string() : ReadWholeFile(image, &ok);
    sDL_EEPROM_CONTENTS contents;
    // An unreadable image is passed with length 0, so the decoder gets no bytes and eProduct
    // decides as for any other content.
    DL_DecodeEepromImage(reinterpret_cast<const BYTE*>(bytes.data()), ok ? bytes.size() : 0, &contents);
    return contents.eProduct == RET_OK ? std::wstring(contents.sProduct.wszProductName) : std::wstring();
}

// The trace log where the shell opens it: the directory the product's global parameters name
// below their root ("\NAND Flash\" + "LogFiles" by default).
std::wstring TraceLogPath() {
    // The order matters: the program path becomes the shell's first, then the parameters are read
    // for the product, and only then are the root and the directory name used.
    platform::SetCurrentProgramPath(kShellProgram);
    COMMON_ReadInDeviceGlobalParameters(ProductNameAsTheShellRead().c_str());
    wchar_t root[MAX_PATH];
    COMMON_GetRootPath(root, MAX_PATH);
    return std::wstring(root) + g_wstrDL_LogFiles_DIRNAME + L"\\Trace.log";
}

// The last lines of the trace log, converted from the device's code page for the terminal.
void PrintTraceTail() {
    const std::wstring traceLog = TraceLogPath();
    fs::path host;
    bool readable = false;
    std::string text;
    // A path that cannot be mapped leaves readable false and ends in the same "none" message as a
    // file that cannot be read.
    if (platform::MapCePath(traceLog.c_str(), &host)) {
        text = ReadWholeFile(host, &readable);
    }
    const std::string name = PLAT_WideToUtf8(traceLog);
    if (!readable) {
        std::printf("  trace log %s: none\n", name.c_str());
        return;
    }
    std::deque<std::string> tail;
    std::string line;
    // The index runs one past the end to pick up a last line without a line end. "a\nb" and
    // "a\nb\n" both give two lines: at the end an empty rest is not added.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i < text.size() || !line.empty()) {
                tail.push_back(line);
                // Dropping the oldest line at once keeps no more than kTraceLines in memory,
                // however long the log is.
                if (tail.size() > kTraceLines) tail.pop_front();
            }
            line.clear();
        } else if (text[i] != '\r') {
            // Each byte is converted by itself, which relies on a code page with one byte per
            // character.
            line += PLAT_WideToUtf8(std::wstring(1, PLAT_AnsiToWideChar(static_cast<unsigned char>(text[i]))));
        }
    }
    std::printf("  trace log %s (last %zu line%s):\n", name.c_str(), tail.size(), tail.size() == 1 ? "" : "s");
    for (const std::string& l : tail) {
        std::printf("    %s\n", l.c_str());
    }
}

// One value of the self-test record; empty (or -1) when missing.
std::string RecordText(HKEY key, const wchar_t* name) {
    wchar_t text[64] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(text);
    // A value too long for the buffer makes the query fail and so reads as missing, as does one of
    // another type.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return "";
    }
    return PLAT_WideToUtf8(text);
}

long RecordNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return -1;
    }
    // The value passes through the signed 32-bit type, so a stored 0xFFFFFFFF becomes -1 and not
    // 4294967295 where long has 64 bits.
    return static_cast<long>(static_cast<LONG>(value));
}

// The self-test result as the firmware finds it: the executed tests of "_SelfTest".
void PrintSelfTestRecord(bool writtenThisBoot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("  self-test: no record\n");
        return;
    }
    const long count = RecordNumber(key, L"NrOfTests");
    RegCloseKey(key);
    std::string failed;
    // A missing count is -1 and skips the loop. At most the keys Test0 to Test5 are read, and a
    // number without a key is passed over.
    for (long n = 0; n < count && n < 6; ++n) {
        const std::wstring path = L"_SelfTest\\Test" + std::to_wstring(n);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        // Any state but "OK" counts as failed, also one that is missing or not a string.
        if (RecordText(key, L"State") != "OK") {
            failed += "\n    " + RecordText(key, L"Name") + " error " + std::to_string(RecordNumber(key, L"ErrorCode")) +
                      " in step \"" + RecordText(key, L"Step") + "\" (blink code " +
                      std::to_string(RecordNumber(key, L"BlinkCode")) + ")";
        }
        RegCloseKey(key);
    }
    const char* when = writtenThisBoot ? "" : " (not written by this boot)";
    if (count < 0) {
        std::printf("  self-test: no record%s\n", when);
    } else if (failed.empty()) {
        std::printf("  self-test: all %ld tests passed%s\n", count, when);
    } else {
        std::printf("  self-test: failed%s:%s\n", when, failed.c_str());
    }
}

// Run takes this before and after the boot; a difference means that the registry file was written
// in between. A file that cannot be examined gives the default time, so one that first appears
// during the boot also counts as a change.
fs::file_time_type RegistryStamp() {
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(platform::DeviceRoot() / "registry.reg", ec);
    return ec ? fs::file_time_type{} : stamp;
}

// Declared ahead because kBoot needs the address of Run, and Run passes kBoot to its usage errors.
int Run(const std::vector<std::string>& args);

const Command kBoot = {"boot", "boot a device: start its shell and report how it ended", kUsage, &Run};

// Checks the arguments, attaches the device, notes the state of the power log and registry, then
// starts the shell and waits for it. The report compares the state afterwards with those notes. It
// is printed in full before the exit status is decided, so a boot that timed out or crashed still
// shows what it left behind.
int Run(const std::vector<std::string>& args) {
    std::string dirArg;
    // A negative value stands for no time-out; the check below rejects such a number from the
    // command line.
    double timeout = -1;
    std::string shotsArg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--screenshots") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError(kBoot, "--screenshots needs a folder");
            shotsArg = args[++i];
            continue;
        }
        if (args[i] == "--timeout") {
            if (i + 1 >= args.size()) return UsageError(kBoot, "--timeout needs a number of seconds");
            value = args[++i];
        } else if (args[i].rfind("--timeout=", 0) == 0) {
            // Ten is the length of "--timeout=". Both spellings of the option meet in the
            // conversion at the end of the loop, which the other arguments skip with continue.
            value = args[i].substr(10);
        } else if (!args[i].empty() && args[i][0] == '-') {
            return UsageError(kBoot, "unknown option '" + args[i] + "'");
        } else if (dirArg.empty()) {
            dirArg = args[i];
            continue;
        } else {
            return UsageError(kBoot, "too many arguments");
        }
        char* end = nullptr;
        timeout = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so "5s" fails on *end. An empty value
        // would pass that test and is checked separately. Writing !(timeout > 0) also turns away
        // NaN, and the upper limit turns away "inf".
        if (value.empty() || *end != '\0' || !(timeout > 0) || timeout > kMaxTimeoutSeconds) {
            return UsageError(kBoot, "--timeout needs a positive number of seconds, not '" + value + "'");
        }
    }
    if (dirArg.empty()) {
        return UsageError(kBoot, "DIR is missing");
    }

    std::error_code ec;
    const fs::path dir = fs::absolute(dirArg, ec);
    std::string error;
    // Comes before the path mapping and the device folders used below, which refer to the attached
    // device.
    if (!platform::AttachDevice(dir, &error)) {
        return Fail("boot", error);
    }
    fs::path shellHost;
    if (!platform::MapCePath(kShellProgram, &shellHost) || !fs::exists(shellHost, ec)) {
        return Fail("boot", "the device has no " + PLAT_WideToUtf8(kShellProgram) +
                                " (create devices with velto-sim new)");
    }
    // The shell and everything it starts find the device through the environment.
    setenv("VELTO_DEVICE", platform::DeviceRoot().c_str(), 1);
    const fs::path powerLog = platform::DeviceRunDir() / "power.log";
    // Both notes must be taken before the shell starts, or its own writes would be missed in the
    // comparison.
    const std::size_t powerLinesBefore = CountLines(powerLog);
    const fs::file_time_type registryBefore = RegistryStamp();

    // The shell writes to the same output; text still buffered here would otherwise appear after
    // the shell's.
    std::fflush(stdout);
    STARTUPINFOW startup = {};
    startup.cb = 68;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(kShellProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return Fail("boot", "cannot start " + PLAT_WideToUtf8(kShellProgram) + " (error " +
                                std::to_string(GetLastError()) + ")");
    }
    // The object exists without the option too, but its thread runs only after Start, so the "."
    // is then never used as a folder.
    StageShots shots(platform::DeviceRoot(), fs::absolute(shotsArg.empty() ? "." : shotsArg, ec));
    if (!shotsArg.empty() && !shots.Start(&error)) {
        // The shell is already running, so it is ended before the command gives up.
        TerminateProcess(process.hProcess, 1);
        return Fail("boot", error);
    }
    // 2.5 seconds become 2500 ms; without the option the wait has no limit.
    const DWORD waitMs = timeout > 0 ? static_cast<DWORD>(timeout * 1000.0) : INFINITE;
    const bool ended = WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        // Termination need not be complete when the call returns. The wait lets the process go
        // before its exit code and files are read, but for ten seconds at most.
        WaitForSingleObject(process.hProcess, 10000);
    }
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::fflush(stdout);
    if (ended) {
        std::printf("\nvelto-sim boot: VeltoShell ended with exit code %lu\n", static_cast<unsigned long>(exitCode));
    } else {
        std::printf("\nvelto-sim boot: VeltoShell still running after %g s: killed\n", timeout);
    }
    std::printf("  switched off: %s\n", CountLines(powerLog) > powerLinesBefore ? "yes" : "no");
    PrintSelfTestRecord(RegistryStamp() != registryBefore);
    PrintTraceTail();
    if (!shotsArg.empty()) {
        // Pictures are taken until this call, which joins the thread; only then is the list
        // complete.
        const std::vector<fs::path> written = shots.Stop();
        std::printf("  screenshots of each stage (%zu) in %s:\n", written.size(),
                    written.empty() ? shotsArg.c_str() : written.front().parent_path().c_str());
        for (const fs::path& file : written) std::printf("    %s\n", file.filename().c_str());
    }
    std::fflush(stdout);
    // Tested before the exit code, because a killed shell's code comes from the kill and says
    // nothing about how the shell fared.
    if (!ended) {
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%g", timeout);
        return Fail("boot", std::string("time-out after ") + seconds + " s");
    }
    if (exitCode != kShellEnded && exitCode != kShellModeEnded) {
        return Fail("boot", AbnormalEnd(exitCode));
    }
    return kExitOk;
}

VELTO_SIM_COMMAND(kBoot);

}  // namespace
}  // namespace velto_sim
