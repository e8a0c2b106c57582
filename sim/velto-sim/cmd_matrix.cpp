// velto-sim matrix DIR: boots copies of a device under every condition a technician meets
// and checks each against what the device must then show.
//
// One scenario runs in one velto-sim process (`--only NAME --work WORK`): it copies the
// device, changes the copy, boots it and judges what stayed on it. The matrix itself starts
// those processes, --jobs at a time, and gathers their results from the work folder, so the
// commands of --list do exactly what the local run does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

#include "Command.h"
#include "DeviceBoard.h"
#include "DeviceFolder.h"
#include "MatrixScenarios.h"
#include "MatrixSheet.h"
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

extern char** environ;

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: velto-sim matrix DIR [--jobs N] [--only NAME...] [--work WORK] [--sheet FILE.png]\n"
    "                            [--time-scale X] [--timeout SECONDS]\n"
    "       velto-sim matrix DIR --list [--only NAME...] [--work WORK] [--time-scale X]\n"
    "       velto-sim matrix DIR --collect [--only NAME...] [--work WORK] [--sheet FILE.png]\n"
    "       velto-sim matrix --scenarios\n"
    "\n"
    "Boots a copy of the device in DIR once per scenario (a healthy boot, each self-test\n"
    "failure, no main battery, firmware restarts, the battery running down, Debug mode, Shell\n"
    "mode with ActiveSync, a KLB analyser without SD card), N at a time, and checks each\n"
    "against what the device must show: console, the registry's self-test record, the trace,\n"
    "service and debug logs, the firmware's command log, run/power.log and the stores. Prints\n"
    "one row per scenario (self-test entries, firmware started, restarts, clean-up of the\n"
    "marked data sets, switched off, PASS or FAIL with the first difference) and writes a\n"
    "contact sheet of the final screen of each (the console's verdict where no program drew\n"
    "one). The firmware's user switches off one second after it runs (board.ini [Firmware]).\n"
    "\n"
    "  --jobs N          scenarios running at once (default 4)\n"
    "  --only NAME...    these scenarios only (velto-sim matrix --scenarios lists them)\n"
    "  --work WORK       where the device copies and results go (default DIR.matrix beside\n"
    "                    DIR); WORK/NAME/ holds the copy (device/), console.txt, result.ini\n"
    "                    and screen.png, and is replaced by the next run of NAME\n"
    "  --sheet FILE      the contact sheet (default WORK/contact-sheet.png)\n"
    "  --time-scale X    VELTO_TIME_SCALE of the booted programs (default 0.05)\n"
    "  --timeout S       a boot still running after S seconds is killed and fails (default 120)\n"
    "  --list            print one self-contained command per scenario, for GNU parallel or a\n"
    "                    batch system; each prints its row and exits 1 when it differs\n"
    "  --collect         run nothing: print the table and the sheet of the results in WORK\n"
    "\n"
    "With exactly one --only NAME and --work, that scenario runs in this process and its row\n"
    "is the only output (what --list prints).\n"
    "\n"
    "Exit status: 0 when every scenario is as expected, 1 when any differs or cannot run, 2 on\n"
    "a usage error.\n";

constexpr double kDefaultTimeScale = 0.05;
constexpr double kDefaultTimeout = 120;
constexpr int kDefaultJobs = 4;
constexpr int kMaxJobs = 64;

const wchar_t* const kShellProgram = L"\\NAND Flash\\VeltoShell.exe";

struct Options {
    fs::path dir;
    fs::path work;
    fs::path sheet;
    std::vector<std::string> only;
    int jobs = kDefaultJobs;
    double timeScale = kDefaultTimeScale;
    double timeout = kDefaultTimeout;
    bool list = false;
    bool collect = false;
    bool scenarios = false;
    bool timeScaleGiven = false;
    bool workGiven = false;
};

int Run(const std::vector<std::string>& args);
const Command kMatrix = {"matrix", "boot copies of a device under every scenario and check each", kUsage, &Run};

// ---- The result of one scenario --------------------------------------------------------------

// What a boot left, in the words of the row, and how it differs from the expectation.
struct Result {
    std::string name;
    bool passed = false;
    std::string selfTest = "-";
    std::string firmware = "-";
    std::string restarts = "-";
    std::string cleanup = "-";
    std::string off = "-";
    std::string seconds = "-";
    std::vector<std::string> differences;
};

const char* const kHeader = "%-21s %-40s %-12s %-8s %-8s %-4s %s\n";

std::string Row(const Result& r) {
    char line[512];
    std::string verdict = r.passed ? "PASS" : "FAIL";
    if (!r.passed && !r.differences.empty()) verdict += ": " + r.differences.front();
    std::snprintf(line, sizeof line, kHeader, r.name.c_str(), r.selfTest.c_str(), r.firmware.c_str(),
                  r.restarts.c_str(), r.cleanup.c_str(), r.off.c_str(), verdict.c_str());
    return line;
}

fs::path CaseDir(const Options& o, const std::string& name) { return o.work / name; }

// result.ini: one "key=value" per line, differences repeated.
bool WriteResult(const fs::path& file, const Result& r) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "name=" << r.name << "\nverdict=" << (r.passed ? "PASS" : "FAIL") << "\nselftest=" << r.selfTest
        << "\nfirmware=" << r.firmware << "\nrestarts=" << r.restarts << "\ncleanup=" << r.cleanup << "\noff=" << r.off
        << "\nseconds=" << r.seconds << "\n";
    for (const std::string& d : r.differences) out << "difference=" << d << "\n";
    return static_cast<bool>(out);
}

bool ReadResult(const fs::path& file, Result* r) {
    bool ok = false;
    const std::string text = ReadWholeFile(file, &ok);
    if (!ok) return false;
    std::map<std::string, std::string*> fields = {{"name", &r->name},         {"selftest", &r->selfTest},
                                                  {"firmware", &r->firmware}, {"restarts", &r->restarts},
                                                  {"cleanup", &r->cleanup},   {"off", &r->off},
                                                  {"seconds", &r->seconds}};
    std::size_t start = 0;
    bool verdict = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "verdict") {
            verdict = true;
            r->passed = value == "PASS";
        } else if (key == "difference") {
            r->differences.push_back(value);
        } else if (auto it = fields.find(key); it != fields.end()) {
            *it->second = value;
        }
    }
    return verdict;
}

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
    }
    return "?";
}

// The last picture of the display, taken while a program other than this one is in front
// and has drawn (a frame that never changed is the blank one before the first paint).
struct Screen {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    void Take() {
        static const DWORD self = static_cast<DWORD>(::getpid());
        std::vector<std::uint32_t> copy;
        int w = 0, h = 0;
        const platform::DeviceFrameStamp stamp = platform::ReadDeviceFrame([&](const platform::DisplayFrame& frame) {
            w = frame.width;
            h = frame.height;
            copy.resize(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y) {
                std::memcpy(copy.data() + static_cast<std::size_t>(y) * w,
                            frame.pixels + static_cast<std::size_t>(y) * frame.stride, static_cast<std::size_t>(w) * 4);
            }
        });
        if (stamp.slot != 0 && stamp.pid != self && stamp.changes > 0 && w > 0 && h > 0) {
            pixels = std::move(copy);
            width = w;
            height = h;
        }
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
Boot BootDevice(const MatrixScenario& s, const Options& o, const fs::path& console, Screen* screen,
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
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(wait * 1000));
    while (!(boot.ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)) {
        if (std::chrono::steady_clock::now() >= giveUp) break;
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
        screen->Take();
    }
    if (!boot.ended) {
        // A firmware still running is switched off as its user would, so that nothing of the
        // scenario outlives it; the shell then gets a moment to end on its own.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, GUI_SWITCH_OFF_EVENT);
        if (event != nullptr) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) SetEvent(event);
            CloseHandle(event);
        }
        if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
        }
    }
    GetExitCodeProcess(process.hProcess, &boot.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return boot;
}

const MatrixScenario* FindScenario(const std::string& name) {
    for (const MatrixScenario& s : MatrixScenarios()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

Result RunScenario(const MatrixScenario& s, const Options& o) {
    const auto begin = std::chrono::steady_clock::now();
    Result r;
    r.name = s.name;
    const fs::path caseDir = CaseDir(o, s.name);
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
                                         {MatrixLog::Status, LogFile{run / "firmware-status.ini", 0}}};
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
    const int starts = std::max({Count(console, "Starting Firmware  ok"), Count(traceAdded, "FirmwareHost started"),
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
    if (record.tests != e.tests) {
        d.push_back("record of " + std::to_string(record.tests) + " tests, expected " + std::to_string(e.tests));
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
    // The console's texts are those of a console boot; with the window the screens say it.
    const bool consoleBoot = console.find("VMX Command Shell") != std::string::npos;
    for (const MatrixText& t : e.texts) {
        if (t.log == MatrixLog::Console && !consoleBoot) continue;
        const std::string text = t.log == MatrixLog::Console ? console : logs[t.log].Added();
        if ((text.find(t.text) != std::string::npos) != t.present) {
            d.push_back(std::string(LogName(t.log)) + (t.present ? " lacks \"" : " holds \"") + t.text + "\"");
        }
    }
    r.passed = d.empty();

    if (!screen.pixels.empty()) {
        platform::WritePngFile(caseDir / "screen.png", screen.pixels.data(), screen.width, screen.height, screen.width);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    r.seconds = seconds;
    return r;
}

int RunOne(const MatrixScenario& s, const Options& o) {
    Result r = RunScenario(s, o);
    std::error_code ec;
    fs::create_directories(CaseDir(o, s.name), ec);
    WriteResult(CaseDir(o, s.name) / "result.ini", r);
    std::fputs(Row(r).c_str(), stdout);
    return r.passed ? kExitOk : kExitFailure;
}

// ---- The matrix ------------------------------------------------------------------------------

// A shell word for the listed commands.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<std::string> ScenarioCommand(const Options& o, const std::string& name) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", o.timeScale);
    char timeout[32];
    std::snprintf(timeout, sizeof timeout, "%g", o.timeout);
    return {(ToolDir() / "velto-sim").string(),
            "matrix",
            o.dir.string(),
            "--only",
            name,
            "--work",
            o.work.string(),
            "--time-scale",
            scale,
            "--timeout",
            timeout};
}

// Starts one scenario's process, its output into WORK/NAME.out; 0 when it cannot start.
pid_t Spawn(const Options& o, const std::string& name) {
    std::vector<std::string> args = ScenarioCommand(o, name);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (o.work / (name + ".out")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

std::vector<std::string> ConsoleVerdict(const fs::path& console) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : ReadWholeFile(console) + "\n") {
        if (c == '\n' || c == '\r') {
            while (!line.empty() && line.front() == ' ') line.erase(line.begin());
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The end of the console tells how the boot ended.
    if (lines.size() > 7) lines.erase(lines.begin(), lines.end() - 7);
    if (lines.empty()) lines.push_back("(no console output)");
    return lines;
}

int Collect(const Options& o, const std::vector<const MatrixScenario*>& chosen, double wallSeconds) {
    std::printf(kHeader, "scenario", "self-test", "firmware", "restarts", "clean-up", "off", "result");
    std::vector<MatrixTile> tiles;
    int passed = 0;
    for (const MatrixScenario* s : chosen) {
        Result r;
        if (!ReadResult(CaseDir(o, s->name) / "result.ini", &r)) {
            r = Result{};
            r.differences = {"no result (see " + (o.work / (s->name + ".out")).string() + ")"};
        }
        r.name = s->name;
        passed += r.passed ? 1 : 0;
        std::fputs(Row(r).c_str(), stdout);
        MatrixTile tile;
        tile.name = s->name;
        tile.passed = r.passed;
        tile.screen = CaseDir(o, s->name) / "screen.png";
        tile.lines = ConsoleVerdict(CaseDir(o, s->name) / "console.txt");
        tiles.push_back(tile);
    }
    std::printf("\n%d of %zu scenarios as expected", passed, chosen.size());
    if (wallSeconds >= 0) std::printf(" (%.1f s, %d jobs)", wallSeconds, o.jobs);
    std::printf("; results in %s\n", o.work.string().c_str());
    std::string error;
    if (WriteMatrixSheet(o.sheet, tiles, &error)) {
        std::printf("contact sheet: %s\n", o.sheet.string().c_str());
    } else {
        std::fprintf(stderr, "velto-sim matrix: contact sheet: %s\n", error.c_str());
    }
    std::fflush(stdout);
    return passed == static_cast<int>(chosen.size()) ? kExitOk : kExitFailure;
}

int RunMatrix(const Options& o, const std::vector<const MatrixScenario*>& chosen) {
    const auto begin = std::chrono::steady_clock::now();
    std::map<pid_t, std::string> running;
    std::size_t next = 0;
    while (next < chosen.size() || !running.empty()) {
        while (next < chosen.size() && static_cast<int>(running.size()) < o.jobs) {
            const std::string& name = chosen[next++]->name;
            std::error_code ec;
            fs::remove(CaseDir(o, name) / "result.ini", ec);
            const pid_t pid = Spawn(o, name);
            if (pid == 0) {
                std::fprintf(stderr, "velto-sim matrix: cannot start the scenario %s\n", name.c_str());
                continue;
            }
            running[pid] = name;
        }
        if (running.empty()) continue;
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended > 0) {
            running.erase(ended);
        } else if (errno != EINTR) {
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return Collect(o, chosen, wall);
}

// ---- Arguments -------------------------------------------------------------------------------

bool ParseNumber(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

int Run(const std::vector<std::string>& args) {
    Options o;
    std::string dirArg, workArg, sheetArg;
    bool inOnly = false;
    bool onlyGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        double number = 0;
        if (a == "--only") {
            inOnly = onlyGiven = true;
            continue;
        }
        if (!a.empty() && a[0] == '-') inOnly = false;
        if (a == "--jobs") {
            if (!value(&v) || !ParseNumber(v, 1, kMaxJobs, &number) || number != static_cast<int>(number)) {
                return UsageError(kMatrix, "--jobs needs a whole number from 1 to 64");
            }
            o.jobs = static_cast<int>(number);
        } else if (a == "--time-scale") {
            if (!value(&v) || !ParseNumber(v, 0, 10, &o.timeScale)) {
                return UsageError(kMatrix, "--time-scale needs a number from 0 to 10");
            }
            o.timeScaleGiven = true;
        } else if (a == "--timeout") {
            if (!value(&v) || !ParseNumber(v, 0.1, 1e6, &o.timeout)) {
                return UsageError(kMatrix, "--timeout needs a positive number of seconds");
            }
        } else if (a == "--work") {
            if (!value(&workArg) || workArg.empty()) return UsageError(kMatrix, "--work needs a folder");
        } else if (a == "--sheet") {
            if (!value(&sheetArg) || sheetArg.empty()) return UsageError(kMatrix, "--sheet needs a file name");
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--collect") {
            o.collect = true;
        } else if (a == "--scenarios") {
            o.scenarios = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(kMatrix, "unknown option '" + a + "'");
        } else if (inOnly) {
            if (FindScenario(a) == nullptr) return UsageError(kMatrix, "no scenario '" + a + "' (see --scenarios)");
            if (std::find(o.only.begin(), o.only.end(), a) == o.only.end()) o.only.push_back(a);
        } else if (dirArg.empty()) {
            dirArg = a;
        } else {
            return UsageError(kMatrix, "too many arguments: '" + a + "'");
        }
    }
    if (o.scenarios) {
        for (const MatrixScenario& s : MatrixScenarios()) std::printf("%-21s %s\n", s.name.c_str(), s.title.c_str());
        return kExitOk;
    }
    if (onlyGiven && o.only.empty()) return UsageError(kMatrix, "--only needs at least one scenario");
    if (dirArg.empty()) return UsageError(kMatrix, "DIR is missing");
    if (o.list && o.collect) return UsageError(kMatrix, "--list and --collect exclude each other");
    std::error_code ec;
    o.dir = fs::absolute(dirArg, ec).lexically_normal();
    if (o.dir.has_filename() == false) o.dir = o.dir.parent_path();
    o.workGiven = !workArg.empty();
    o.work = o.workGiven ? fs::absolute(workArg, ec).lexically_normal() : fs::path(o.dir.string() + ".matrix");
    o.sheet = sheetArg.empty() ? o.work / "contact-sheet.png" : fs::absolute(sheetArg, ec);
    platform::PictureFileFormat format;
    if (!platform::PictureFileFormatOf(o.sheet, &format)) {
        return UsageError(kMatrix, o.sheet.string() + " does not end in .png, .jpg, .jpeg or .bmp");
    }
    if (!fs::is_regular_file(o.dir / "registry.reg", ec) || !fs::is_regular_file(o.dir / "board.ini", ec)) {
        return Fail("matrix", "'" + o.dir.string() + "' is not a device (create devices with velto-sim new)");
    }
    if (!fs::exists(o.dir / "fs" / "NAND Flash" / "VeltoShell.exe", ec)) {
        return Fail("matrix", "the device has no \\NAND Flash\\VeltoShell.exe (create devices with velto-sim new)");
    }

    std::vector<const MatrixScenario*> chosen;
    for (const MatrixScenario& s : MatrixScenarios()) {
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), s.name) != o.only.end()) chosen.push_back(&s);
    }
    if (o.list) {
        for (const MatrixScenario* s : chosen) {
            std::string line;
            for (const std::string& word : ScenarioCommand(o, s->name)) line += (line.empty() ? "" : " ") + Quote(word);
            std::printf("%s\n", line.c_str());
        }
        return kExitOk;
    }
    fs::create_directories(o.work, ec);
    if (ec) return Fail("matrix", "cannot make the work folder " + o.work.string() + ": " + ec.message());
    if (o.collect) return Collect(o, chosen, -1);
    if (o.only.size() == 1 && o.workGiven) return RunOne(*chosen.front(), o);
    return RunMatrix(o, chosen);
}

VELTO_SIM_COMMAND(kMatrix);

}  // namespace
}  // namespace velto_sim
