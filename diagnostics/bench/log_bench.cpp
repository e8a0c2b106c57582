// Records per second of WriteLine on the trace log against the same file work done in plain
// system calls, and against the bare platform calls, in one process and in four processes at
// once.
//
//   raw          open(2), lseek to the end, write(2) one preformatted line, close(2), under a
//                robust process-shared pthread mutex in a shared mapping: the anchor
//   floor        the same through the platform: CreateFileW, SetFilePointer, WriteFile,
//                CloseHandle
//   floor+sync   the same under the log's named mutex and with the log's flush: every
//                platform call a record costs, without the log's formatting and conversion
//   log          CLog::WriteLine on a trace log (date-time prefix, named mutex)
//
// Four processes: four copies of this program write at once to one file after a common start
// signal; the time runs from the signal to the end of the last. Their not-shared opens must
// be serialised, so the four-process floor takes the named mutex as well.
//
// The *Alternating benchmarks run the log and the raw anchor in turns in the same run, so
// that load from other work on the machine weighs on both alike; their ratios, and log /
// floor from the runs of their own, are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/Log.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform_testing/TempDevice.h"

extern char** environ;

namespace {

const wchar_t* const kTrace = L"\\NAND Flash\\LogFiles\\Trace.log";
const wchar_t* const kMutex = L"Global_Trace";
const wchar_t* const kGo = L"LogBenchGo";
// What the log writes for WriteLine(L"Error PLL locked BandB 0x%X", 3) with its prefix.
const char kLine[] = "17.03.2022 14:05:09: Error PLL locked BandB 0x3\r\n";
constexpr int kChildRecords = 4000;
constexpr int kProcesses = 4;

std::wstring ReadyName(int index) { return L"LogBenchReady" + std::to_wstring(index); }

enum class Mode { Floor, FloorSync, Log, Raw };

// The raw anchor's mutex: robust and process-shared, in a file of the device's run/ folder
// that every writer process maps.
pthread_mutex_t* MapRawMutex(bool initialise) {
    const std::string path = (platform::DeviceRunDir() / "raw-floor.mutex").string();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(pthread_mutex_t)) != 0) return nullptr;
    void* memory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED) return nullptr;
    auto* mutex = static_cast<pthread_mutex_t*>(memory);
    if (initialise) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    return mutex;
}

std::string RawTracePath() { return (platform::DeviceFsRoot() / "NAND Flash/LogFiles/Trace.log").string(); }

struct Writer {
    Mode mode;
    CLog* log = nullptr;
    HANDLE mutex = nullptr;
    pthread_mutex_t* raw = nullptr;
    std::string rawPath;

    // `shared`: other processes write the file at the same time (and set up the raw mutex).
    Writer(Mode m, bool shared) : mode(m) {
        if (mode == Mode::Raw) {
            raw = MapRawMutex(!shared);
            rawPath = RawTracePath();
            return;
        }
        if (mode == Mode::Log) log = new CLog(kTrace, kMutex, LOGFLAG_DATETIME);
        if (mode != Mode::Floor || shared) mutex = CreateMutexW(nullptr, FALSE, kMutex);
    }
    ~Writer() {
        delete log;
        if (mutex != nullptr) CloseHandle(mutex);
        if (raw != nullptr) munmap(raw, sizeof(pthread_mutex_t));
    }

    bool Ready() const { return mode != Mode::Raw || raw != nullptr; }

    void One() {
        if (mode == Mode::Log) {
            log->WriteLine(L"Error PLL locked BandB 0x%X", 3);
            return;
        }
        if (mode == Mode::Raw) {
            if (pthread_mutex_lock(raw) == EOWNERDEAD) pthread_mutex_consistent(raw);
            int fd = open(rawPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                lseek(fd, 0, SEEK_END);
                ssize_t written = write(fd, kLine, sizeof(kLine) - 1);
                (void)written;
                close(fd);
            }
            pthread_mutex_unlock(raw);
            return;
        }
        if (mutex != nullptr && WaitForSingleObject(mutex, 3000) != WAIT_OBJECT_0) return;
        HANDLE file = CreateFileW(kTrace, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            SetFilePointer(file, 0, nullptr, FILE_END);
            DWORD written = 0;
            WriteFile(file, kLine, sizeof(kLine) - 1, &written, nullptr);
            if (mode == Mode::FloorSync) FlushFileBuffers(file);
            CloseHandle(file);
        }
        if (mutex != nullptr) ReleaseMutex(mutex);
    }
};

const char* ModeName(Mode mode) {
    switch (mode) {
    case Mode::Floor: return "floor";
    case Mode::FloorSync: return "floor+sync";
    case Mode::Raw: return "raw";
    default: return "log";
    }
}

struct BenchDevice : platform_testing::TempDevice {
    BenchDevice() { std::filesystem::create_directories(Host(L"\\NAND Flash\\LogFiles")); }
};

void BM_OneProcess(benchmark::State& state, Mode mode) {
    BenchDevice device;
    Writer writer(mode, false);
    if (!writer.Ready()) {
        state.SkipWithError("the raw mutex could not be mapped");
        return;
    }
    for (auto _ : state) {
        writer.One();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(ModeName(mode));
}

std::string g_self;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The ratio counters of an alternating benchmark: the median of the ratios of neighbouring
// runs, and the ratio of the fastest runs.
void SetRatios(benchmark::State& state, const std::vector<double>& measured, const std::vector<double>& raw) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.size() && i < raw.size(); ++i) ratios.push_back(measured[i] / raw[i]);
    if (ratios.empty()) return;
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_min"] = *std::min_element(measured.begin(), measured.end()) /
                                  *std::min_element(raw.begin(), raw.end());
}

// The log against the raw anchor in one process, in alternating blocks of records (in turn
// the one and the other first) on the same file, so that a load coming and going on the
// machine weighs on both alike. The time shown is the log's.
void BM_OneProcessAlternating(benchmark::State& state) {
    constexpr int kBlock = 2000;
    BenchDevice device;
    Writer raw(Mode::Raw, false);
    Writer log(Mode::Log, false);
    if (!raw.Ready()) {
        state.SkipWithError("the raw mutex could not be mapped");
        return;
    }
    std::vector<double> logTimes, rawTimes;
    for (auto _ : state) {
        const bool rawFirst = logTimes.size() % 2 == 0;
        double rawTime = 0, logTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            Writer& writer = (turn == 0) == rawFirst ? raw : log;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBlock; ++i) writer.One();
            ((&writer == &raw) ? rawTime : logTime) = Seconds(start);
        }
        state.SetIterationTime(logTime);
        logTimes.push_back(logTime);
        rawTimes.push_back(rawTime);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    SetRatios(state, logTimes, rawTimes);
    state.SetLabel("log, raw alternating");
}

// One round of four writer processes on the attached device: the seconds from the start
// signal to the end of the last, or a negative value when a writer failed.
double FourProcessRound(Mode mode) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGo);
    ResetEvent(go);
    HANDLE ready[kProcesses] = {};
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        std::string modeArg = std::to_string(static_cast<int>(mode));
        std::string records = std::to_string(kChildRecords);
        std::string index = std::to_string(p);
        ready[p] = CreateEventW(nullptr, FALSE, FALSE, ReadyName(p).c_str());
        char* argv[] = {g_self.data(), const_cast<char*>("--child"), modeArg.data(), records.data(), index.data(),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, argv, environ) == 0) children.push_back(pid);
    }
    // The children prepare (objects created, mutex opened) and then wait for the signal.
    for (HANDLE event : ready) WaitForSingleObject(event, 30000);
    auto start = std::chrono::steady_clock::now();
    SetEvent(go);
    bool ok = true;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double elapsed = Seconds(start);
    CloseHandle(go);
    for (HANDLE event : ready) CloseHandle(event);
    return ok && children.size() == kProcesses ? elapsed : -1;
}

// Four writer processes on one device; manual time from the start signal to the last end.
void BM_FourProcesses(benchmark::State& state, Mode mode) {
    BenchDevice device;
    pthread_mutex_t* raw = mode == Mode::Raw ? MapRawMutex(true) : nullptr;
    if (mode == Mode::Raw && raw == nullptr) {
        state.SkipWithError("the raw mutex could not be mapped");
        return;
    }
    for (auto _ : state) {
        const double elapsed = FourProcessRound(mode);
        if (elapsed < 0) {
            state.SkipWithError("a writer process failed");
            break;
        }
        state.SetIterationTime(elapsed);
    }
    if (raw != nullptr) munmap(raw, sizeof(pthread_mutex_t));
    state.SetItemsProcessed(state.iterations() * kProcesses * kChildRecords);
    state.SetLabel(ModeName(mode));
}

// The log against the raw anchor in four processes, in alternating rounds (in turn the one
// and the other first) on the same file. The time shown is the log's.
void BM_FourProcessesAlternating(benchmark::State& state) {
    BenchDevice device;
    pthread_mutex_t* raw = MapRawMutex(true);
    if (raw == nullptr) {
        state.SkipWithError("the raw mutex could not be mapped");
        return;
    }
    std::vector<double> logTimes, rawTimes;
    for (auto _ : state) {
        const bool rawFirst = logTimes.size() % 2 == 0;
        const double first = FourProcessRound(rawFirst ? Mode::Raw : Mode::Log);
        const double second = FourProcessRound(rawFirst ? Mode::Log : Mode::Raw);
        if (first < 0 || second < 0) {
            state.SkipWithError("a writer process failed");
            break;
        }
        const double logTime = rawFirst ? second : first;
        state.SetIterationTime(logTime);
        logTimes.push_back(logTime);
        rawTimes.push_back(rawFirst ? first : second);
    }
    munmap(raw, sizeof(pthread_mutex_t));
    state.SetItemsProcessed(state.iterations() * kProcesses * kChildRecords);
    SetRatios(state, logTimes, rawTimes);
    state.SetLabel("log, raw alternating");
}

int RunChild(Mode mode, int records, int index) {
    std::string error;
    if (!platform::AttachDevice("", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Writer writer(mode, true);
    if (!writer.Ready()) return 4;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGo);
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, ReadyName(index).c_str());
    SetEvent(ready);
    CloseHandle(ready);
    if (WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 2;
    for (int i = 0; i < records; ++i) writer.One();
    CloseHandle(go);
    return 0;
}

// Prints the ratios log / floor after the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) m_rates[run.benchmark_name()] = it->second.value;
            auto ratio = run.counters.find("ratio");
            auto fastest = run.counters.find("ratio_min");
            if (ratio != run.counters.end() && fastest != run.counters.end()) {
                m_alternating[run.benchmark_name()] = {ratio->second.value, fastest->second.value};
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The raw anchor is compared in alternation; the platform floors in runs of their own.
        for (const auto& [name, ratios] : m_alternating) {
            std::printf("%-32s a record costs %.2fx the raw (median of neighbouring runs; fastest runs %.2fx)\n",
                        name.substr(0, name.find('/')).c_str(), ratios.first, ratios.second);
        }
        for (const char* scope : {"BM_OneProcess", "BM_FourProcesses"}) {
            const double log = Rate(scope, "log");
            for (const char* floor : {"floor", "floor+sync"}) {
                const double base = Rate(scope, floor);
                if (log > 0 && base > 0) {
                    std::printf("%-18s log %.0f records/s, %-10s %.0f records/s: a record costs %.2fx the %s\n",
                                scope, log, floor, base, base / log, floor);
                }
            }
        }
    }

private:
    double Rate(const std::string& scope, const std::string& mode) const {
        for (const auto& [name, rate] : m_rates) {
            if (name.rfind(scope + "/" + mode + "/", 0) == 0 || name == scope + "/" + mode) return rate;
        }
        return 0;
    }
    std::map<std::string, double> m_rates;
    std::map<std::string, std::pair<double, double>> m_alternating;
};

}  // namespace

int main(int argc, char** argv) {
    g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(static_cast<Mode>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    for (Mode mode : {Mode::Raw, Mode::Floor, Mode::FloorSync, Mode::Log}) {
        benchmark::RegisterBenchmark((std::string("BM_OneProcess/") + ModeName(mode)).c_str(), BM_OneProcess, mode)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("BM_FourProcesses/") + ModeName(mode)).c_str(), BM_FourProcesses,
                                     mode)
            ->UseManualTime()
            ->Iterations(5);
    }
    benchmark::RegisterBenchmark("BM_OneProcessAlternating/log_raw", BM_OneProcessAlternating)
        ->UseManualTime()
        ->Iterations(400);
    benchmark::RegisterBenchmark("BM_FourProcessesAlternating/log_raw", BM_FourProcessesAlternating)
        ->UseManualTime()
        ->Iterations(12);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
