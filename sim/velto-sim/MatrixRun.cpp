#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DeviceBoard.h"
#include "DeviceFolder.h"
#include "MatrixLeds.h"
#include "MatrixRun.h"
#include "config/DataLoggerInit.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "datastore/StoreData.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/imaging.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "screenlib/Gui.h"
#include "sim_board/BoardFile.h"

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

const wchar_t* const kShellProgram = L"\\NAND Flash\\VeltoShell.exe";

// ---- Setting up the copy ---------------------------------------------------------------------

// The device without what a run left (run/) and without the work folder, should it lie inside.
bool CopyDevice(const fs::path& from, const fs::path& to, const fs::path& work, std::string* error) {
    std::error_code ec, same;
    fs::create_directories(to / "run", ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        if (entry.path().filename() == "run" || fs::equivalent(entry.path(), work, same)) continue;
        std::error_code copied;
        fs::copy(entry.path(), to / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, copied);
        if (copied) {
            ec = copied;
            *error = "cannot copy " + entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    if (ec) *error = "cannot read " + from.string() + ": " + ec.message();
    return !ec;
}

std::string ReadCeFile(const wchar_t* cePath, fs::path* host) {
    if (!platform::MapCePath(cePath, host)) return "";
    return ReadWholeFile(*host);
}

// The value of "key=" on a line of an INI text (first occurrence below `from`), trimmed.
std::string IniValue(const std::string& text, const std::string& key, std::size_t from = 0) {
    std::size_t at = from;
    while ((at = text.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            std::size_t end = text.find_first_of("\r\n", at);
            std::string value = text.substr(at + key.size() + 1, end == std::string::npos ? end : end - at - key.size() - 1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            return value;
        }
        at += key.size();
    }
    return "";
}

// The device parameter file of the product as "Variants.ini" names it.
std::wstring ProductParameterFile(const std::string& product) {
    fs::path host;
    const std::string variants = ReadCeFile(L"\\NAND Flash\\Variants.ini", &host);
    std::size_t at = 0;
    while ((at = variants.find("\nname=" + product, at)) != std::string::npos) {
        const std::size_t end = variants.find_first_of("\r\n", at + 1);
        if (variants.compare(at + 6, end - at - 6, product) == 0) {
            const std::string file = IniValue(variants, "deviceINI", at);
            if (!file.empty()) return L"\\NAND Flash\\" + PLAT_Utf8ToWide(file);
        }
        at = end;
    }
    return L"";
}

bool SetUp(const MatrixScenario& s, std::string* error) {
    std::vector<std::string> settings = {"Firmware.RunSeconds=1", "Firmware.Then=quit"};
    settings.insert(settings.end(), s.board.begin(), s.board.end());
    std::vector<sim_board::BoardSetting> board;
    for (const std::string& text : settings) {
        sim_board::BoardSetting setting;
        if (!sim_board::ParseBoardSetting(text, &setting, error)) return false;
        board.push_back(setting);
    }
    std::vector<std::string> changes;
    if (!sim_board::SetBoardValues(platform::DeviceRoot(), board, &changes, error)) return false;

    fs::path host;
    std::string devConfig = ReadCeFile(L"\\NAND Flash\\Device\\DevConfig.ini", &host);
    if (!s.product.empty()) {
        const std::size_t at = devConfig.find("ProductName=");
        if (at == std::string::npos) {
            *error = "DevConfig.ini names no ProductName";
            return false;
        }
        const std::size_t end = devConfig.find_first_of("\r\n", at);
        devConfig.replace(at, (end == std::string::npos ? devConfig.size() : end) - at, "ProductName=" + s.product);
        std::ofstream(host, std::ios::binary | std::ios::trunc) << devConfig;
        // The stored product record wins over the file; withdrawn, the boot restores it anew.
        std::fstream eeprom(platform::DeviceRoot() / "board-state" / "eeprom-cpu-module.bin",
                            std::ios::binary | std::ios::in | std::ios::out);
        if (eeprom) {
            const char erased[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
            eeprom.seekp(DL_EEPROM_PRODUCT_HEADER);
            eeprom.write(erased, sizeof erased);
        }
    }
    if (!s.parameters.empty()) {
        const std::string product = IniValue(devConfig, "ProductName");
        const std::wstring file = ProductParameterFile(product);
        if (file.empty() || !platform::MapCePath(file.c_str(), &host)) {
            *error = "no parameter file of product '" + product + "' in Variants.ini";
            return false;
        }
        std::ofstream out(host, std::ios::binary | std::ios::app);
        out << "\n";
        for (const std::string& line : s.parameters) out << line << "\n";
    }
    for (const std::vector<std::wstring>& value : s.registry) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (value.size() != 3 || RegCreateKeyExW(HKEY_LOCAL_MACHINE, value[0].c_str(), 0, nullptr, 0, 0, nullptr, &key,
                                                 &disposition) != ERROR_SUCCESS) {
            *error = "cannot open the registry key " + PLAT_WideToUtf8(value.empty() ? L"" : value[0]);
            return false;
        }
        const LONG set = RegSetValueExW(key, value[1].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value[2].c_str()),
                                        static_cast<DWORD>((value[2].size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        if (set != ERROR_SUCCESS) {
            *error = "cannot set the registry value " + PLAT_WideToUtf8(value[1]);
            return false;
        }
    }
    std::error_code ec;
    for (const std::wstring& file : s.removedFiles) {
        if (platform::MapCePath(file.c_str(), &host)) fs::remove(host, ec);
    }
    wchar_t root[MAX_PATH];
    COMMON_GetInternalRootPath(root, MAX_PATH);
    for (const std::wstring& store : s.brokenStores) {
        if (!platform::MapCePath((root + store).c_str(), &host)) continue;
        fs::remove(host / "TOC.dat", ec);
        fs::remove(host / "TOC1.dat", ec);
    }
    return true;
}

// ---- Looking at the device -------------------------------------------------------------------

// g_bNEW_LED_STATUS of the product the booted copy runs as, read as the shell reads it: the
// product record the boot left (restored from "DevConfig.ini" when it was not valid).
bool NewLedStatus() {
    wchar_t product[64] = {};
    if (DL_GetProductName(product, 64) != RET_OK) {
        fs::path host;
        const std::string named = IniValue(ReadCeFile(L"\\NAND Flash\\Device\\DevConfig.ini", &host), "ProductName");
        StringCchCopyW(product, 64, PLAT_Utf8ToWide(named).c_str());
    }
    platform::SetCurrentProgramPath(kShellProgram);
    COMMON_ReadInDeviceGlobalParameters(product);
    return g_bNEW_LED_STATUS;
}

struct StoreCount {
    bool read = false;
    unsigned long pending = 0;
};

// The marked data sets still to delete in each store, read as the tool's `store info` does.
void CountPending(StoreCount counts[3]) {
    const eDL_STORE stores[3] = {DL_STORE_DATALOGGER, DL_STORE_SCREENSHOTS, DL_STORE_DEMODWAVE};
    for (int i = 0; i < 3; ++i) {
        wchar_t root[MAX_PATH];
        DL_GetStoreRoot(stores[i], root);
        CStoreData store(root, DL_GetStoreDesc(stores[i]).pwszExtension, DL_GetStoreCallbacks(stores[i]));
        counts[i] = StoreCount{};
        if (store.Toc() != nullptr && store.VerifyToc() == 0) {
            counts[i].read = true;
            counts[i].pending = store.Toc()->PendingDeletions();
        }
    }
}

// The part of a file a boot added (files that only grow; a replaced file counts whole).
struct LogFile {
    fs::path path;
    std::uintmax_t before = 0;
    std::string Added() const {
        const std::string text = ReadWholeFile(path);
        return text.size() >= before ? text.substr(static_cast<std::size_t>(before)) : text;
    }
};

LogFile Log(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return LogFile{path, ec ? 0 : size};
}

struct Record {
    long tests = -1;
    std::vector<MatrixFailure> failed;
};

std::string RegText(HKEY key, const wchar_t* name) {
    wchar_t text[64] = {};
    DWORD type = REG_NONE, size = sizeof(text) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return "";
    }
    return PLAT_WideToUtf8(text);
}

long RegNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0, type = REG_NONE, size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return -1;
    }
    return static_cast<long>(static_cast<LONG>(value));
}

Record ReadRecord() {
    Record record;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, KEY_READ, &key) != ERROR_SUCCESS) return record;
    record.tests = RegNumber(key, L"NrOfTests");
    RegCloseKey(key);
    for (long n = 0; n < record.tests && n < 6; ++n) {
        const std::wstring path = L"_SelfTest\\Test" + std::to_wstring(n);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        if (RegText(key, L"State") != "OK") {
            record.failed.push_back({RegText(key, L"Name"), RegNumber(key, L"ErrorCode"), RegText(key, L"Step")});
        }
        RegCloseKey(key);
    }
    return record;
}

fs::file_time_type Stamp(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(path, ec);
    return ec ? fs::file_time_type{} : stamp;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string FailureText(const MatrixFailure& f) {
    std::string name = f.name;
    if (!name.empty() && name.back() == ':') name.pop_back();
    return name + " " + std::to_string(f.error) + " " + f.step;
}

const char* LogName(MatrixLog log) {
    switch (log) {
        case MatrixLog::Console: return "console";
        case MatrixLog::Trace: return "Trace.log";
        case MatrixLog::Service: return "Service.log";
        case MatrixLog::Debug: return "run/debug.log";
        case MatrixLog::Commands: return "run/firmware-commands.log";
        case MatrixLog::Power: return "run/power.log";
        case MatrixLog::Explorer: return "run/explorer.log";
        case MatrixLog::Status: return "run/firmware-status.ini";
        case MatrixLog::Board: return "run/board-status.ini";
    }
    return "?";
}

// The last picture of the display, taken while a program other than this one is in front
// and has drawn (a frame that never changed is the blank one before the first paint). Looked
// at every few milliseconds and read only when it changed, so that a screen shown briefly at
// the end (the shutdown screen of a boot without clean-up) is the one kept, run after run.
//
// Beside it the self-test's results as the shell's boot screen showed them: the last picture
// the shell drew while it was in front, until another program (the firmware) first came to
// the front or the shell was told to switch off. Its boot screen is all the shell shows
// before either (its other screens, service and shutdown, need a key or the firmware's end),
// and once the firmware covers the display the boot screen holds its timer and draws no more.
// Its last change, the start message, comes some 50 ms before the firmware's window (time
// scale 0.05, a loaded machine), far more than the few milliseconds between two looks.
struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};

struct Screen {
    Picture last;
    Picture results;
    DWORD shell = 0;            // the shell's process id
    bool resultsShown = false;  // the boot screen has been left: `results` stands
    platform::DeviceFrameStamp seen;
    // When the shell's picture last changed in content (a repaint of the same picture is no change).
    std::chrono::steady_clock::time_point shellChanged{};
    void Take() {
        static const DWORD self = static_cast<DWORD>(::getpid());
        const platform::DeviceFrameStamp now = platform::CurrentDeviceFrame();
        if (now == seen) return;
        seen = now;
        Picture copy;
        const platform::DeviceFrameStamp stamp = platform::ReadDeviceFrame([&](const platform::DisplayFrame& frame) {
            copy.width = frame.width;
            copy.height = frame.height;
            copy.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
            for (int y = 0; y < frame.height; ++y) {
                std::memcpy(copy.pixels.data() + static_cast<std::size_t>(y) * frame.width,
                            frame.pixels + static_cast<std::size_t>(y) * frame.stride,
                            static_cast<std::size_t>(frame.width) * 4);
            }
        });
        if (stamp.slot == 0 || stamp.pid == self) return;
        if (stamp.pid != shell) resultsShown = true;
        if (stamp.changes == 0 || copy.width <= 0 || copy.height <= 0) return;
        if (stamp.pid == shell && !resultsShown) results = copy;
        if (stamp.pid == shell && (copy.width != last.width || copy.height != last.height || copy.pixels != last.pixels)) {
            shellChanged = std::chrono::steady_clock::now();
        }
        last = std::move(copy);
    }
};

// ---- One scenario ----------------------------------------------------------------------------

struct Boot {
    bool started = false;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    bool whileRunningApplied = false;
};

// Starts the shell as `velto-sim boot` does, its console into `console`, and waits for its
// end; meanwhile applies the scenario's changes once the firmware runs and keeps the picture.
Boot BootDevice(const MatrixScenario& s, const MatrixRunSettings& o, const fs::path& console, Screen* screen,
                std::string* error) {
    Boot boot;
    setenv("VELTO_DEVICE", platform::DeviceRoot().c_str(), 1);
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", o.timeScale);
    setenv("VELTO_TIME_SCALE", scale, 1);
    setenv("VELTO_DISPLAY", "headless", 1);

    std::fflush(stdout);
    const int saved = ::dup(1);
    const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved < 0 || out < 0) {
        if (saved >= 0) ::close(saved);
        if (out >= 0) ::close(out);
        *error = "cannot write " + console.string();
        return boot;
    }
    ::dup2(out, 1);
    STARTUPINFOW startup = {};
    startup.cb = 68;
    PROCESS_INFORMATION process = {};
    boot.started = CreateProcessW(kShellProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process) != FALSE;
    const DWORD startError = GetLastError();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(out);
    if (!boot.started) {
        *error = "cannot start " + PLAT_WideToUtf8(kShellProgram) + " (error " + std::to_string(startError) + ")";
        return boot;
    }

    const fs::path status = platform::DeviceRunDir() / "firmware-status.ini";
    const double wait = s.expect.staysOnSeconds > 0 ? std::min(o.timeout, s.expect.staysOnSeconds) : o.timeout;
    const auto begin = std::chrono::steady_clock::now();
    const auto giveUp = begin + std::chrono::milliseconds(static_cast<long>(wait * 1000));
    // A boot that stays on is judged once it has stayed on for its seconds of device time and
    // the shell's picture has stood still for a while (the boot has come to rest), rather than
    // after the whole wait in real time.
    const auto staysOnFor = std::chrono::milliseconds(static_cast<long>(s.expect.staysOnSeconds * o.timeScale * 1000));
    constexpr auto kAtRest = std::chrono::milliseconds(1500);
    auto nextLook = std::chrono::steady_clock::now();
    screen->shell = process.dwProcessId;
    while (!(boot.ended = WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= giveUp) break;
        screen->Take();
        if (s.expect.staysOnSeconds > 0 && now - begin >= staysOnFor &&
            screen->shellChanged != std::chrono::steady_clock::time_point{} && now - screen->shellChanged >= kAtRest) {
            break;
        }
        if (now < nextLook) continue;
        nextLook = now + std::chrono::milliseconds(50);
        if (!s.whileFirmwareRuns.empty() && !boot.whileRunningApplied &&
            ReadWholeFile(status).find("Running = true") != std::string::npos) {
            std::vector<sim_board::BoardSetting> settings;
            for (const std::string& text : s.whileFirmwareRuns) {
                sim_board::BoardSetting setting;
                if (sim_board::ParseBoardSetting(text, &setting, error)) settings.push_back(setting);
            }
            std::vector<std::string> changes;
            boot.whileRunningApplied = sim_board::SetBoardValues(platform::DeviceRoot(), settings, &changes, error);
        }
    }
    if (!boot.ended) {
        screen->resultsShown = true;
        // A firmware still running is switched off as its user would, so that nothing of the
        // scenario outlives it; the shell then gets a moment to end on its own.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, GUI_SWITCH_OFF_EVENT);
        bool firmwareSwitchedOff = false;
        if (event != nullptr) {
            firmwareSwitchedOff = GetLastError() == ERROR_ALREADY_EXISTS && SetEvent(event);
            CloseHandle(event);
        }
        // Without a firmware to switch off nothing would make the shell end.
        if (WaitForSingleObject(process.hProcess, firmwareSwitchedOff ? 5000 : 0) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
        }
    }
    GetExitCodeProcess(process.hProcess, &boot.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return boot;
}

}  // namespace

MatrixResult RunMatrixScenario(const MatrixScenario& s, const MatrixRunSettings& o) {
    const auto begin = std::chrono::steady_clock::now();
    MatrixResult r;
    r.name = s.name;
    const fs::path caseDir = MatrixCaseDir(o, s.name);
    const fs::path device = caseDir / "device";
    std::error_code ec;
    fs::remove_all(caseDir, ec);
    fs::create_directories(caseDir, ec);
    std::string error;
    auto fail = [&](const std::string& why) {
        r.differences.insert(r.differences.begin(), why);
        r.passed = false;
        return r;
    };
    if (ec) return fail("cannot make " + caseDir.string());
    if (!CopyDevice(o.dir, device, o.work, &error)) return fail(error);
    if (!AttachDeviceWithBoard("matrix", device, &error)) return fail(error);

    StoreCount before[3], after[3];
    CountPending(before);
    if (!SetUp(s, &error)) return fail("set-up: " + error);

    fs::path trace, service;
    platform::MapCePath(L"\\NAND Flash\\LogFiles\\Trace.log", &trace);
    platform::MapCePath(L"\\NAND Flash\\LogFiles\\Service.log", &service);
    const fs::path run = platform::DeviceRunDir();
    std::map<MatrixLog, LogFile> logs = {{MatrixLog::Trace, Log(trace)},
                                         {MatrixLog::Service, Log(service)},
                                         {MatrixLog::Debug, Log(run / "debug.log")},
                                         {MatrixLog::Commands, Log(run / "firmware-commands.log")},
                                         {MatrixLog::Power, Log(run / "power.log")},
                                         {MatrixLog::Explorer, Log(run / "explorer.log")},
                                         {MatrixLog::Status, LogFile{run / "firmware-status.ini", 0}},
                                         {MatrixLog::Board, LogFile{run / "board-status.ini", 0}}};
    const LogFile ledTrace = Log(run / "leds.log");
    const fs::file_time_type registryBefore = Stamp(device / "registry.reg");

    Screen screen;
    const Boot boot = BootDevice(s, o, caseDir / "console.txt", &screen, &error);
    if (!boot.started) return fail(error);
    // The desktop a Shell boot starts goes on by itself; it has written its line at once.
    if (!s.expect.texts.empty()) {
        for (int i = 0; i < 200; ++i) {
            bool waiting = false;
            for (const MatrixText& t : s.expect.texts) {
                if (t.log == MatrixLog::Explorer && t.present && logs[t.log].Added().find(t.text) == std::string::npos) {
                    waiting = true;
                }
            }
            if (!waiting) break;
            ::usleep(10000);
        }
    }

    const std::string console = ReadWholeFile(caseDir / "console.txt");
    const std::string traceAdded = logs[MatrixLog::Trace].Added();
    const Record record = Stamp(device / "registry.reg") != registryBefore ? ReadRecord() : Record{};
    CountPending(after);
    // The console counts the starts of any firmware; with the window on it stays silent, and
    // the firmware's own lines count: FirmwareHost's trace line, the test firmware's log.
    // FirmwareHost's command log counts too: the copy starts it empty, where the trace log
    // comes along and may be cut back at its size bound during the boot.
    const int starts = std::max({Count(console, "Starting Firmware  ok"), Count(traceAdded, "FirmwareHost started"),
                                 Count(logs[MatrixLog::Commands].Added(), " DC_Init\n"),
                                 Count(ReadWholeFile(run / "firmware.log"), "start ")});
    const bool off = logs[MatrixLog::Power].Added().find('\n') != std::string::npos;
    const MatrixExpectation& e = s.expect;
    std::vector<std::string>& d = r.differences;

    if (!boot.ended && e.staysOnSeconds <= 0) {
        d.push_back("did not end within " + std::to_string(static_cast<int>(o.timeout)) + " s");
    }
    if (boot.ended && static_cast<int>(boot.exitCode) != e.exitCode) {
        d.push_back("exit code " + std::to_string(boot.exitCode) + ", expected " + std::to_string(e.exitCode));
    }
    // The self-test record.
    if (record.tests < 0) {
        r.selfTest = "no record";
    } else if (record.failed.empty()) {
        r.selfTest = std::to_string(record.tests) + " passed";
    } else {
        r.selfTest.clear();
        for (const MatrixFailure& f : record.failed) r.selfTest += (r.selfTest.empty() ? "" : ", ") + FailureText(f);
    }
    // The console's texts are those of a console boot; with the window the screens say it.
    const bool consoleBoot = console.find("VMX Command Shell") != std::string::npos;
    const int expectedTests =
        !consoleBoot && e.windowTests != MatrixExpectation::kSameAsConsole ? e.windowTests : e.tests;
    if (record.tests != expectedTests) {
        d.push_back("record of " + std::to_string(record.tests) + " tests, expected " + std::to_string(expectedTests));
    }
    std::string expectedFailures, foundFailures;
    for (const MatrixFailure& f : e.failed) expectedFailures += FailureText(f) + ";";
    for (const MatrixFailure& f : record.failed) foundFailures += FailureText(f) + ";";
    if (record.tests >= 0 && expectedFailures != foundFailures) {
        d.push_back("failed tests [" + foundFailures + "], expected [" + expectedFailures + "]");
    }
    for (const MatrixFailure& f : e.failed) {
        const std::string line = "Self Test: " + f.name + "  (Error " + std::to_string(f.error) + ") in Step <" + f.step + ">";
        if (traceAdded.find(line) == std::string::npos) d.push_back("Trace.log lacks \"" + line + "\"");
    }
    // The firmware.
    r.firmware = starts > 0 ? "started" : "not started";
    r.restarts = std::to_string(std::max(0, starts - 1));
    if (starts != e.firmwareStarts) {
        d.push_back("firmware started " + std::to_string(starts) + " times, expected " + std::to_string(e.firmwareStarts));
    }
    if (!s.whileFirmwareRuns.empty() && !boot.whileRunningApplied) d.push_back("the firmware never ran");
    // The clean-up of the marked data sets.
    int marked = 0, cleaned = 0;
    const char* const storeNames[3] = {"data logger", "screenshots", "demodulation"};
    for (int i = 0; i < 3; ++i) {
        if (!before[i].read || before[i].pending == 0) continue;
        ++marked;
        const bool done = after[i].read && after[i].pending == 0;
        cleaned += done ? 1 : 0;
        if (e.stores[i] == MatrixStore::Cleaned && !done) {
            d.push_back(std::string("the ") + storeNames[i] + " store keeps its marked data sets");
        } else if (e.stores[i] == MatrixStore::Kept && after[i].read && after[i].pending != before[i].pending) {
            // (A store that lost its TOC stays unreadable, its list untouched.)
            d.push_back(std::string("the ") + storeNames[i] + " store's marked data sets changed");
        }
    }
    r.cleanup = marked == 0 ? "-" : cleaned == marked ? "yes" : cleaned == 0 ? "no" : "partly";
    r.off = off ? "yes" : "no";
    if (off != e.switchedOff) d.push_back(off ? "switched off" : "not switched off");
    // What the logs must (or must not) hold.
    for (const MatrixText& t : e.texts) {
        if (t.log == MatrixLog::Console && !consoleBoot) continue;
        const std::string text = t.log == MatrixLog::Console ? console : logs[t.log].Added();
        if ((text.find(t.text) != std::string::npos) != t.present) {
            d.push_back(std::string(LogName(t.log)) + (t.present ? " lacks \"" : " holds \"") + t.text + "\"");
        }
    }
    // The status LEDs, change by change.
    LedSequence leds;
    if (!ReadLedSequence(ledTrace.Added(), &leds, &error)) {
        d.push_back(error);
    } else {
        const std::string difference = LedDifference(leds, ExpectedLedSequence(e, NewLedStatus()));
        if (!difference.empty()) d.push_back(difference);
    }
    r.passed = d.empty();

    const std::pair<const Picture*, const char*> pictures[] = {{&screen.last, "screen.png"},
                                                               {&screen.results, "results.png"}};
    for (const auto& [picture, file] : pictures) {
        if (!picture->pixels.empty()) {
            platform::WritePngFile(caseDir / file, picture->pixels.data(), picture->width, picture->height,
                                   picture->width);
        }
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    r.seconds = seconds;
    return r;
}

}  // namespace velto_sim
